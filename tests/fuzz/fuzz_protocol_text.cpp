// The text rules and the bounded copy over arbitrary bytes and array widths.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "protocol/Strings.h"
#include "protocol/Validators.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool hasByte(const char* text, size_t length, char c) { return std::memchr(text, c, length) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mp;
    if (size == 0) return 0;
    // The first byte picks the array width; the rest is the array, exactly that wide.
    const size_t width = 1 + data[0] % chatTextSize;
    // The array is zeroed and always chatTextSize wide, so input shorter than width leaves
    // trailing zeros, and reads up to width stay inside the array.
    char field[chatTextSize] = {};
    std::memcpy(field, data + 1, size - 1 < width ? size - 1 : width);
    const char* text = field;
    // Counted only within width, so it equals width when no zero byte appears.
    const size_t length = boundedLength(text, width);

    // Every text rule that accepts implies a non-empty string terminated inside width.
    if (printableText(text, width)) require(length >= 1 && length < width && !hasByte(text, length, '%'));
    if (chatText(text, width))
        require(length >= 1 && length < width && !hasByte(text, length, '~') && !hasByte(text, length, '\n'));
    if (effectText(text, width)) require(length >= 1 && length < width && !hasByte(text, length, '.'));
    if (propText(text, width)) require(length >= 1 && length < width && !hasByte(text, length, ' '));
    if (skinText(text, width)) {
        require(length < width);
        // Skin text may be empty; otherwise it needs at least five characters, no leading '.', and
        // no "..".
        require(length == 0 || (length >= 5 && text[0] != '.' && std::strstr(text, "..") == nullptr));
    }

    // Eight characters plus a terminator. Copying a 20-character text must give its first 8
    // characters with small[8] == 0.
    char small[9];
    copyText(small, sizeof small, text, width);
    require(small[8] == 0 && std::strlen(small) == (length < 8 ? length : 8));
    require(std::strncmp(small, text, std::strlen(small)) == 0);

    (void)sameTextIgnoringCase(text, small, width < sizeof small ? width : sizeof small);
    return 0;
}
