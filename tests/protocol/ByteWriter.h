/*
 * Appends little-endian values to a zero-initialised 1200-byte buffer through chained calls, so
 * tests can build exact wire images without using the packed records. length is both the write
 * position and the datagram length. Callers must keep the total within the 1200 bytes.
 */
#pragma once
// Builds datagrams byte by byte, little-endian, independent of the packed records.
#include <cstddef>
#include <cstdint>
#include <cstring>

struct ByteWriter {
    uint8_t data[1200] = {};
    size_t length = 0;

    ByteWriter& u8(uint8_t v) {
        data[length++] = v;
        return *this;
    }
    // The low byte is written first at every width, so u32 and u64 come out little-endian by
    // composition.
    ByteWriter& u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
    ByteWriter& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
    ByteWriter& u64(uint64_t v) { return u32(uint32_t(v)).u32(uint32_t(v >> 32)); }
    ByteWriter& f32(float v) {
        uint32_t bits;
        // Copying the float through memcpy writes its exact bit pattern without breaking aliasing
        // rules.
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    ByteWriter& bytes(const void* p, size_t n) {
        std::memcpy(data + length, p, n);
        length += n;
        return *this;
    }
    // A fixed text array of width n: the text, then zeros.
    ByteWriter& text(const char* s, size_t n) {
        const size_t used = std::strlen(s);
        // Copies at most n bytes, so a text of n or more characters has no terminating zero.
        // Shorter text leaves the rest of the width as the buffer's initial zeros; zeros()
        // likewise relies on those bytes never having been written.
        std::memcpy(data + length, s, used < n ? used : n);
        length += n;
        return *this;
    }
    ByteWriter& zeros(size_t n) {
        length += n;
        return *this;
    }
    // The header is 8 bytes: the 4-byte magic, a 16-bit version that defaults to 23, and a 16-bit
    // kind.
    ByteWriter& header(uint16_t kind, uint16_t version = 23) { return bytes("KRVP", 4).u16(version).u16(kind); }

    template <class T>
    T as() const {
        // Reads sizeof(T) bytes from the start of the buffer, whatever length has reached.
        T value;
        std::memcpy(&value, data, sizeof value);
        return value;
    }
};
