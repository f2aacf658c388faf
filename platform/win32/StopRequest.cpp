#include "platform/StopRequest.h"

#include <atomic>

#include "platform/win32/WindowsHeaders.h"

namespace mp::platform {
namespace {

std::atomic<bool> requested{false};
std::atomic<bool> handled{false};

// Runs on a thread of the system's own; the process ends when it returns, so for a close it waits
// (bounded, below the system's own limit of about five seconds) for the loop to finish.
BOOL WINAPI onConsoleEvent(DWORD event) {
    if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT)
        return FALSE;
    requested.store(true);
    for (int waited = 0; waited < 4000 && !handled.load(); waited += 20)
        Sleep(20);
    return TRUE;
}

}  // namespace

bool watchStopRequests() { return SetConsoleCtrlHandler(&onConsoleEvent, TRUE) != 0; }

bool stopRequested() { return requested.load(); }

void stopHandled() { handled.store(true); }

}  // namespace mp::platform
