/*
 * Converts between UTF-8 and UTF-16 into caller buffers, rejecting malformed input, surrogates
 * encoded in UTF-8, unpaired surrogates in UTF-16 and output that does not fit with its
 * terminating NUL. On any failure written is 0 and out, when usable, holds an empty string; on
 * success out is NUL-terminated and written counts units without the NUL.
 */
#include "platform/Text.h"

#include <cstdint>

namespace mp::platform {

namespace {

// Decodes one UTF-8 sequence at text[at]; 0xFFFFFFFF when it is malformed, overlong, a surrogate or
// beyond U+10FFFF. Advances at past the sequence.
constexpr uint32_t invalidCodePoint = 0xFFFFFFFFu;

uint32_t decodeUtf8(const char* text, size_t length, size_t& at) {
    uint8_t lead = uint8_t(text[at]);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    size_t extra;
    uint32_t codePoint;
    uint32_t smallest;
    // The lead byte's high bits give the count of continuation bytes and the smallest value that
    // length may encode, so overlong forms are caught below.
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        codePoint = lead & 0x1F;
        smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        codePoint = lead & 0x0F;
        smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        codePoint = lead & 0x07;
        smallest = 0x10000;
    } else {
        return invalidCodePoint;
    }
    // Counts bytes left after the lead: at 3 in a length of 5 leaves 1, too few for the 2
    // continuation bytes of a 3-byte sequence.
    if (length - at - 1 < extra)
        return invalidCodePoint;
    for (size_t i = 1; i <= extra; ++i) {
        uint8_t next = uint8_t(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return invalidCodePoint;
        codePoint = codePoint << 6 | (next & 0x3F);
    }
    if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return invalidCodePoint;
    at += extra + 1;
    return codePoint;
}

}  // namespace

bool utf8ToUtf16(const char* text, size_t length, char16_t* out, size_t capacity, size_t& written) {
    written = 0;
    // Without room for at least the NUL nothing is written at all.
    if (capacity == 0 || out == nullptr)
        return false;
    out[0] = 0;
    if (text == nullptr && length != 0)
        return false;
    size_t used = 0;
    size_t at = 0;
    while (at < length) {
        uint32_t codePoint = decodeUtf8(text, length, at);
        if (codePoint == invalidCodePoint) {
            out[0] = 0;
            return false;
        }
        size_t units = codePoint >= 0x10000 ? 2 : 1;
        // Room for these units and the terminating NUL.
        if (capacity - used <= units) {
            out[0] = 0;
            return false;
        }
        if (units == 1) {
            out[used++] = char16_t(codePoint);
        } else {
            // Surrogate pair: U+1F600 less 0x10000 is 0xF600, giving 0xD83D then 0xDE00.
            codePoint -= 0x10000;
            out[used++] = char16_t(0xD800 + (codePoint >> 10));
            out[used++] = char16_t(0xDC00 + (codePoint & 0x3FF));
        }
    }
    out[used] = 0;
    written = used;
    return true;
}

bool utf16ToUtf8(const char16_t* text, size_t length, char* out, size_t capacity, size_t& written) {
    written = 0;
    if (capacity == 0 || out == nullptr)
        return false;
    out[0] = 0;
    if (text == nullptr && length != 0)
        return false;
    size_t used = 0;
    for (size_t at = 0; at < length; ++at) {
        uint32_t codePoint = text[at];
        // A low surrogate is only valid right after a high one, where it is consumed together with
        // it.
        if (codePoint >= 0xDC00 && codePoint <= 0xDFFF) {
            out[0] = 0;
            return false;
        }
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
            if (at + 1 >= length || text[at + 1] < 0xDC00 || text[at + 1] > 0xDFFF) {
                out[0] = 0;
                return false;
            }
            // The pair is recombined: 0xD83D, 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (uint32_t(text[at + 1]) - 0xDC00);
            ++at;
        }
        // e.g. U+00E9 needs 2 bytes, encoded as 0xC3 0xA9.
        size_t bytes = codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
        if (capacity - used <= bytes) {
            out[0] = 0;
            return false;
        }
        if (bytes == 1) {
            out[used++] = char(codePoint);
        } else if (bytes == 2) {
            out[used++] = char(0xC0 | codePoint >> 6);
            out[used++] = char(0x80 | (codePoint & 0x3F));
        } else if (bytes == 3) {
            out[used++] = char(0xE0 | codePoint >> 12);
            out[used++] = char(0x80 | (codePoint >> 6 & 0x3F));
            out[used++] = char(0x80 | (codePoint & 0x3F));
        } else {
            out[used++] = char(0xF0 | codePoint >> 18);
            out[used++] = char(0x80 | (codePoint >> 12 & 0x3F));
            out[used++] = char(0x80 | (codePoint >> 6 & 0x3F));
            out[used++] = char(0x80 | (codePoint & 0x3F));
        }
    }
    out[used] = 0;
    written = used;
    return true;
}

}  // namespace mp::platform
