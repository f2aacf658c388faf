#pragma once
// Shared by the fuzz targets whose input is a run of records [flags][length: 2 bytes][bytes].
#include <cstddef>
#include <cstdint>

namespace fuzz {

struct Record {
    uint8_t flags;
    const uint8_t* bytes;
    size_t length;  // cut to what the input still holds
};

// The record at at, advancing at past it; false when fewer than three bytes are left.
inline bool nextRecord(const uint8_t* data, size_t size, size_t& at, Record& out) {
    if (size < 3 || at > size - 3)
        return false;
    out.flags = data[at];
    size_t length = size_t(data[at + 1]) | size_t(data[at + 2]) << 8;
    at += 3;
    if (length > size - at)
        length = size - at;
    out.bytes = data + at;
    out.length = length;
    at += length;
    return true;
}

inline volatile uint8_t sink;

// Reads every byte handed out, so the sanitizers see each read and nothing is optimised away.
inline void touch(const void* data, size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum = uint8_t(sum + bytes[i]);
    sink = sum;
}

}  // namespace fuzz
