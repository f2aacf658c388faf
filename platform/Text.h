#pragma once
#include <cstddef>
#include <string_view>

namespace mp::platform {

// Strict conversions: invalid input fails instead of being replaced. Output is NUL-terminated;
// written counts units without the NUL. Fails when the result (with its NUL) does not fit.
bool utf8ToUtf16(const char* text, size_t length, char16_t* out, size_t capacity, size_t& written);
bool utf16ToUtf8(const char16_t* text, size_t length, char* out, size_t capacity, size_t& written);

// ASCII case: only A-Z fold to a-z; every other unit, of any width, stands for itself.
template <class Char>
constexpr Char asciiLower(Char c) {
    return c >= 'A' && c <= 'Z' ? Char(c - 'A' + 'a') : c;
}

// The same length and the same units, A-Z and a-z taken as the same (a wide name against a
// narrow one compares each narrow byte as the unit of that value).
template <class Char>
constexpr bool sameIgnoringCase(std::basic_string_view<Char> a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != Char(static_cast<unsigned char>(asciiLower(b[i])))) return false;
    return true;
}
constexpr bool sameIgnoringCase(std::string_view a, std::string_view b) { return sameIgnoringCase<char>(a, b); }

}  // namespace mp::platform
