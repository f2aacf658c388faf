/*
 * Starts a windowless child process and tracks it through its process handle, carried as a
 * ChildHandle; processEnded and terminateProcess act on it and closeProcess releases it, with
 * noChild and 0 both treated as no process.
 */
#include "platform/Child.h"

#include "platform/win32/WindowsHeaders.h"

namespace mp::platform {

static_assert(sizeof(HANDLE) == sizeof(ChildHandle), "a process handle travels as a ChildHandle");

ChildHandle launchProcess(const std::filesystem::path& application, const char16_t* commandLine,
                          const std::filesystem::path& folder) {
    // The system may write into the command line it is given.
    wchar_t line[1024];
    size_t units = 0;
    while (commandLine[units]) {
        // Commands longer than 1023 units, leaving no room for the NUL, fail instead of being cut.
        if (units + 1 >= sizeof(line) / sizeof(line[0])) return noChild;
        line[units] = wchar_t(commandLine[units]);
        ++units;
    }
    line[units] = 0;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(application.c_str(), line, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        folder.c_str(), &startup, &info))
        return noChild;
    // Only the process handle is kept; the thread handle is closed at once.
    CloseHandle(info.hThread);
    return reinterpret_cast<ChildHandle>(info.hProcess);
}

bool processEnded(ChildHandle child) {
    if (child == noChild || child == 0) return true;
    // A wait failure also counts as ended; only WAIT_TIMEOUT means still running.
    return WaitForSingleObject(reinterpret_cast<HANDLE>(child), 0) != WAIT_TIMEOUT;
}

bool terminateProcess(ChildHandle child, uint32_t exitCode) {
    if (child == noChild || child == 0) return false;
    return TerminateProcess(reinterpret_cast<HANDLE>(child), exitCode) != 0;
}

void closeProcess(ChildHandle child) {
    if (child != noChild && child != 0) CloseHandle(reinterpret_cast<HANDLE>(child));
}

}  // namespace mp::platform
