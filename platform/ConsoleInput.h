#pragma once
// Standard input as an operator's console, read without ever blocking the caller.
#include <cstddef>

namespace mp::platform {

// Takes standard input as the console when it is a terminal or a pipe; false otherwise (a file,
// the null device, or no input at all), and then nothing is ever read from it.
bool openConsoleInput();
// Copies what has arrived into buffer without waiting: the byte count (0 when nothing is waiting),
// or -1 once the input has ended or failed; after -1 the console is closed for good.
long readConsoleInput(char* buffer, size_t capacity);

}  // namespace mp::platform
