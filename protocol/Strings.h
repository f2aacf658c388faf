#pragma once
// Fixed text arrays: each holds a NUL-terminated string whose terminator lies inside the array.
#include <cstddef>

namespace mp {

// Index of the first NUL within size bytes, or size when there is none.
size_t boundedLength(const char* text, size_t size);
// Whether the NUL falls inside the array.
bool terminated(const char* text, size_t size);

// Character rules; each also requires the text to be terminated within size.
// printable: 1..size-1 bytes in 32..125 except '%'.
bool printableText(const char* text, size_t size);
// chat: 1..size-1 bytes, none of 1..31, '%', '~', 127, and valid UTF-8. size is at most 144.
bool chatText(const char* text, size_t size);
// effect: 1..size-1 of letters, digits, '_', '-'.
bool effectText(const char* text, size_t size);
// prop: 1..size-1 of letters, digits, '_', '(', ')', '-'.
bool propText(const char* text, size_t size);
// skin (avatar model name): empty, or 5..39 of letters, digits, '-', '.', '_', not starting with
// '.', without "..", ending in ".mdl" in any case.
bool skinText(const char* text, size_t size);

// Copies text (at most textSize bytes, stopping at NUL) into out, cut to size - 1 bytes, and
// zeroes every byte after it.
void copyText(char* out, size_t size, const char* text, size_t textSize);
template <size_t N, size_t M>
void copyText(char (&out)[N], const char (&text)[M]) {
    copyText(out, N, text, M);
}

// Equal up to the first NUL or size bytes, with A-Z and a-z taken as the same.
bool sameTextIgnoringCase(const char* a, const char* b, size_t size);

}  // namespace mp
