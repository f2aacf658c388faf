#include "platform/ConsoleInput.h"

#include <cstring>

#include "platform/win32/WindowsHeaders.h"

namespace mp::platform {
namespace {

// A console or pipe read can only wait, so a reader thread waits in it and parks what arrives
// here; the caller takes it under the lock without ever waiting on the input itself.
constexpr size_t ringSize = 4096;
char ring[ringSize];
size_t ringStart = 0, ringUsed = 0;
bool inputEnded = false;
bool consoleOpen = false;
SRWLOCK ringLock = SRWLOCK_INIT;
HANDLE input = nullptr;

DWORD WINAPI readInput(void*) {
    char chunk[512];
    for (;;) {
        DWORD got = 0;
        const BOOL ok = ReadFile(input, chunk, sizeof chunk, &got, nullptr);
        if (!ok || got == 0)
            break;
        size_t placed = 0;
        while (placed < got) {
            AcquireSRWLockExclusive(&ringLock);
            while (placed < got && ringUsed < ringSize) {
                ring[(ringStart + ringUsed) % ringSize] = chunk[placed++];
                ++ringUsed;
            }
            ReleaseSRWLockExclusive(&ringLock);
            if (placed < got)
                Sleep(10);  // the room takes its console input every few milliseconds
        }
    }
    AcquireSRWLockExclusive(&ringLock);
    inputEnded = true;
    ReleaseSRWLockExclusive(&ringLock);
    return 0;
}

}  // namespace

bool openConsoleInput() {
    input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE)
        return false;
    const DWORD type = GetFileType(input);
    DWORD mode = 0;
    // The null device is a character device too, but not a console.
    const bool terminal = type == FILE_TYPE_CHAR && GetConsoleMode(input, &mode) != 0;
    if (!terminal && type != FILE_TYPE_PIPE)
        return false;
    HANDLE thread = CreateThread(nullptr, 64 * 1024, &readInput, nullptr, 0, nullptr);
    if (thread == nullptr)
        return false;
    CloseHandle(thread);
    consoleOpen = true;
    return true;
}

long readConsoleInput(char* buffer, size_t capacity) {
    if (!consoleOpen)
        return -1;
    AcquireSRWLockExclusive(&ringLock);
    size_t taken = 0;
    while (taken < capacity && ringUsed > 0) {
        buffer[taken++] = ring[ringStart];
        ringStart = (ringStart + 1) % ringSize;
        --ringUsed;
    }
    const bool ended = inputEnded && ringUsed == 0 && taken == 0;
    ReleaseSRWLockExclusive(&ringLock);
    if (ended) {
        consoleOpen = false;
        return -1;
    }
    return long(taken);
}

}  // namespace mp::platform
