/*
 * Implements the fixed-array text checks and copies declared in Strings.h on top of boundedLength,
 * which finds the terminator with memchr without reading past size. Each character rule goes
 * through ruledLength, which rejects empty or unterminated text before testing any byte. chatText
 * adds a UTF-8 conversion through platform::utf8ToUtf16. skinText has its own loop because it
 * allows the empty string.
 */
#include "protocol/Strings.h"

#include <cstring>

#include "platform/Text.h"
#include "protocol/Records.h"

namespace mp {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Length of a terminated, non-empty text whose every byte passes allowed; 0 when it fails.
template <class Allowed>
size_t ruledLength(const char* text, size_t size, Allowed allowed) {
    const size_t length = boundedLength(text, size);
    // length == size means there is no NUL inside the array; both that and an empty string give 0,
    // which callers read as failure.
    if (length == 0 || length >= size) return 0;
    for (size_t i = 0; i < length; ++i)
        if (!allowed(text[i])) return 0;
    return length;
}

}  // namespace

size_t boundedLength(const char* text, size_t size) {
    const void* nul = std::memchr(text, 0, size);
    return nul ? size_t(static_cast<const char*>(nul) - text) : size;
}

bool terminated(const char* text, size_t size) {
    return boundedLength(text, size) < size;
}

bool printableText(const char* text, size_t size) {
    return ruledLength(text, size, [](char c) {
        const unsigned char b = static_cast<unsigned char>(c);
        // Stopping at 125 makes '~' (126) and 127 fail, along with '%' and control bytes.
        return b >= 32 && b <= 125 && b != '%';
    }) != 0;
}

bool chatText(const char* text, size_t size) {
    if (size > chatTextSize) return false;
    const size_t length = ruledLength(text, size, [](char c) {
        const unsigned char b = static_cast<unsigned char>(c);
        return b >= 32 && b != '%' && b != '~' && b != 127;
    });
    if (length == 0) return false;
    // Since size is at most 144 and the NUL lies inside, length is at most 143, and UTF-8 never
    // yields more UTF-16 units than bytes, so 144 units suffice.
    char16_t wide[chatTextSize];
    size_t written = 0;
    return platform::utf8ToUtf16(text, length, wide, chatTextSize, written) && written >= 1;
}

bool effectText(const char* text, size_t size) {
    return ruledLength(text, size, [](char c) { return isDigit(c) || isLetter(c) || c == '_' || c == '-'; }) != 0;
}

bool propText(const char* text, size_t size) {
    return ruledLength(text, size, [](char c) {
        return isDigit(c) || isLetter(c) || c == '_' || c == '(' || c == ')' || c == '-';
    }) != 0;
}

bool skinText(const char* text, size_t size) {
    const size_t length = boundedLength(text, size);
    if (length >= size) return false;
    if (length == 0) return true;
    // 5 is the shortest length holding one byte before ".mdl", as in "a.mdl"; the tail read below
    // needs at least 4.
    if (length < 5 || length > 39) return false;
    if (text[0] == '.') return false;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (!(isDigit(c) || isLetter(c) || c == '-' || c == '.' || c == '_')) return false;
        if (c == '.' && i + 1 < length && text[i + 1] == '.') return false;
    }
    const char* tail = text + length - 4;
    return platform::sameIgnoringCase(std::string_view(tail, 4), ".mdl");
}

void copyText(char* out, size_t size, const char* text, size_t textSize) {
    if (size == 0) return;
    // A null text gives length 0, so out ends up all zero.
    size_t length = text ? boundedLength(text, textSize) : 0;
    // Keeps one byte for the terminator: with size 24 and a 30-byte text, 23 bytes are copied and
    // bytes 23 onward zeroed.
    if (length > size - 1) length = size - 1;
    if (length) std::memcpy(out, text, length);
    std::memset(out + length, 0, size - length);
}

bool sameTextIgnoringCase(const char* a, const char* b, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (platform::asciiLower(a[i]) != platform::asciiLower(b[i])) return false;
        // Stops at the first shared NUL; if neither string ends within size bytes, they count as
        // equal after all size bytes match.
        if (a[i] == 0) return true;
    }
    return true;
}

}  // namespace mp
