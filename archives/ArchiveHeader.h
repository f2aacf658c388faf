#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "archives/ArchiveChecks.h"

// Reading helpers and the header and relocation-table rules common to model and texture archives.
namespace krvassets::detail {

inline uint32_t readU32(const uint8_t* data, uint64_t offset) {
    uint32_t value;
    std::memcpy(&value, data + offset, 4);
    return value;  // archives are little-endian, like every target of this code
}

// The length bytes starting at offset lie below dataEnd.
inline bool fits(Archive archive, uint64_t offset, uint64_t length) {
    return offset + length <= archive.dataEnd;
}

// A NUL-terminated, non-empty run of printable ASCII that ends within limit bytes.
bool printableName(const uint8_t* text, size_t limit);

// Checks magic, version, sizes and the relocation table. On success archive views the data
// region and relocations holds the entry count.
bool CheckHeader(const uint8_t* data, size_t size, const char (&magic)[5], uint32_t minimumDataEnd,
                 Archive& archive, uint32_t& relocations);

}  // namespace krvassets::detail
