#include "platform/Process.h"

#include "platform/win32/WindowsHeaders.h"

#include <psapi.h>

namespace mp::platform {

namespace {

static_assert(sizeof(HANDLE) == sizeof(ProcessWatch), "a process handle travels as a ProcessWatch");

HANDLE native(ProcessWatch watch) { return reinterpret_cast<HANDLE>(watch); }

bool holdsHandle(ProcessWatch watch) { return watch != noProcessWatch && watch != 0; }

}  // namespace

uint32_t currentProcessId() { return uint32_t(GetCurrentProcessId()); }

bool currentProcessUsage(ProcessUsage& out) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return false;
    auto ticks = [](const FILETIME& t) { return uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime; };
    out.cpuSeconds = double(ticks(kernel) + ticks(user)) / 1e7;  // 100 ns units
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory))
        return false;
    out.residentBytes = uint64_t(memory.WorkingSetSize);
    return true;
}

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
