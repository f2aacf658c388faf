#pragma once
#include <cstddef>

namespace mp::platform {

// Strict conversions: invalid input fails instead of being replaced. Output is NUL-terminated;
// written counts units without the NUL. Fails when the result (with its NUL) does not fit.
bool utf8ToUtf16(const char* text, size_t length, char16_t* out, size_t capacity, size_t& written);
bool utf16ToUtf8(const char16_t* text, size_t length, char* out, size_t capacity, size_t& written);

}  // namespace mp::platform
