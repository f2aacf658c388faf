#include "platform/Process.h"

#include "platform/win32/WindowsHeaders.h"

namespace mp::platform {

namespace {

static_assert(sizeof(HANDLE) == sizeof(ProcessWatch), "a process handle travels as a ProcessWatch");

HANDLE native(ProcessWatch watch) { return reinterpret_cast<HANDLE>(watch); }

bool holdsHandle(ProcessWatch watch) { return watch != noProcessWatch && watch != 0; }

}  // namespace

uint32_t currentProcessId() { return uint32_t(GetCurrentProcessId()); }

ProcessWatch watchProcess(uint32_t processId) {
    // Id 0 is the idle process, never a game.
    if (processId == 0)
        return noProcessWatch;
    // Synchronize access alone: enough to notice the end, nothing more.
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(processId));
    if (process == nullptr)
        return noProcessWatch;
    return reinterpret_cast<ProcessWatch>(process);
}

bool processRunning(ProcessWatch watch) {
    if (!holdsHandle(watch))
        return false;
    // Anything but a time-out, a failed wait included, counts as the end.
    return WaitForSingleObject(native(watch), 0) == WAIT_TIMEOUT;
}

void closeProcessWatch(ProcessWatch watch) {
    if (holdsHandle(watch))
        CloseHandle(native(watch));
}

}  // namespace mp::platform
