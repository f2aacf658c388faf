#include "platform/ConsoleInput.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace mp::platform {
namespace {

bool consoleOpen = false;

}  // namespace

bool openConsoleInput() {
    struct stat status{};
    if (fstat(STDIN_FILENO, &status) != 0)
        return false;
    const bool terminal = S_ISCHR(status.st_mode) && isatty(STDIN_FILENO) == 1;
    if (!terminal && !S_ISFIFO(status.st_mode) && !S_ISSOCK(status.st_mode))
        return false;
    // A room started in the background of a shell must not be stopped for reading its terminal:
    // the read fails instead, and the console simply waits for the room to come to the front.
    if (terminal)
        signal(SIGTTIN, SIG_IGN);
    consoleOpen = true;
    return true;
}

long readConsoleInput(char* buffer, size_t capacity) {
    if (!consoleOpen)
        return -1;
    if (capacity == 0)
        return 0;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) <= 0)
        return 0;
    // Readable (or hung up): one read returns what is there without waiting.
    const ssize_t got = read(STDIN_FILENO, buffer, capacity);
    if (got > 0)
        return long(got);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EIO))
        return 0;
    consoleOpen = false;
    return -1;
}

}  // namespace mp::platform
