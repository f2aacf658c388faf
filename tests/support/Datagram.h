/*
 * Builds test datagrams in a zeroed 1200-byte buffer whose first eight bytes hold the text KRVP, a
 * version and a kind. Chained setters write values in host byte order at the given offsets, and
 * offset plus size must stay within the buffer. size reports length_, and readAt copies a value
 * back out of received bytes.
 */
#pragma once
// Datagrams written byte by byte at the offsets of the wire layout, independent of the records.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mp::test {

class Datagram {
public:
    Datagram(uint16_t kind, size_t length, uint16_t version = 23) : length_(length) {
        std::memset(bytes_, 0, sizeof bytes_);
        std::memcpy(bytes_, "KRVP", 4);
        u16(4, version);
        u16(6, kind);
    }
    Datagram& u8(size_t at, uint8_t v) { return put(at, &v, 1); }
    Datagram& u16(size_t at, uint16_t v) { return put(at, &v, 2); }
    Datagram& i16(size_t at, int16_t v) { return put(at, &v, 2); }
    Datagram& u32(size_t at, uint32_t v) { return put(at, &v, 4); }
    Datagram& u64(size_t at, uint64_t v) { return put(at, &v, 8); }
    Datagram& f32(size_t at, float v) { return put(at, &v, 4); }
    Datagram& vec(size_t at, float x, float y, float z) { return f32(at, x).f32(at + 4, y).f32(at + 8, z); }
    // Writes the characters only; a terminator comes from the zeroed buffer if nothing was written
    // there.
    Datagram& text(size_t at, const char* s) { return put(at, s, std::strlen(s)); }
    Datagram& fill(size_t at, uint8_t v, size_t n) {
        std::memset(bytes_ + at, v, n);
        return *this;
    }
    Datagram& put(size_t at, const void* data, size_t n) {
        std::memcpy(bytes_ + at, data, n);
        return *this;
    }
    const uint8_t* data() const { return bytes_; }
    uint8_t* data() { return bytes_; }
    size_t size() const { return length_; }
    // Bytes past the new length keep their values, so shrinking and then growing brings them back.
    void resize(size_t length) { length_ = length; }

private:
    uint8_t bytes_[1200];
    size_t length_;
};

// The little-endian value at offset of a captured datagram.
template <class T>
T readAt(const uint8_t* data, size_t at) {
    // memcpy reads at any alignment.
    T value;
    std::memcpy(&value, data + at, sizeof value);
    return value;
}

}  // namespace mp::test
