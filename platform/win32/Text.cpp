/*
 * Converts between UTF-8 and UTF-16 with the system converters, refusing invalid sequences instead
 * of replacing them. Both directions reserve one unit of capacity for a terminating NUL and always
 * write it when the buffer is usable. On failure they leave written at 0 and out empty.
 */
#include "platform/Text.h"

#include "platform/win32/WindowsHeaders.h"

namespace mp::platform {

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 units are wide characters here");

constexpr size_t largestCount = 0x7FFFFFFFu;

// The count the converter may write: one less than capacity, to keep space for the NUL, and capped
// at the largest int. Example: capacity 10 gives 9.
int room(size_t capacity) { return capacity - 1 > largestCount ? int(largestCount) : int(capacity - 1); }

}  // namespace

bool utf8ToUtf16(const char* text, size_t length, char16_t* out, size_t capacity, size_t& written) {
    written = 0;
    if (out == nullptr || capacity == 0)
        return false;
    out[0] = 0;
    if (length == 0)
        return true;
    // A zero output size would ask the system for the needed size instead of converting.
    if (text == nullptr || length > largestCount || capacity == 1)
        return false;
    int got = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, int(length), reinterpret_cast<wchar_t*>(out),
                                  room(capacity));
    // Zero covers both invalid input and an output too small for the whole text; in either case
    // out is reset to empty.
    if (got <= 0) {
        out[0] = 0;
        return false;
    }
    // got is at most capacity - 1, so the terminator stays inside the buffer.
    out[got] = 0;
    written = size_t(got);
    return true;
}

bool utf16ToUtf8(const char16_t* text, size_t length, char* out, size_t capacity, size_t& written) {
    written = 0;
    if (out == nullptr || capacity == 0)
        return false;
    out[0] = 0;
    if (length == 0)
        return true;
    if (text == nullptr || length > largestCount || capacity == 1)
        return false;
    int got = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, reinterpret_cast<const wchar_t*>(text), int(length),
                                  out, room(capacity), nullptr, nullptr);
    if (got <= 0) {
        out[0] = 0;
        return false;
    }
    out[got] = 0;
    written = size_t(got);
    return true;
}

}  // namespace mp::platform
