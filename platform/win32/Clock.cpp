#include "platform/Clock.h"

#include "platform/win32/WindowsHeaders.h"

namespace mp::platform {

uint64_t tickCount() { return GetTickCount64(); }

void sleepMs(uint32_t milliseconds) {
    // The largest count would be INFINITE to the system: a sleep that never ends.
    Sleep(milliseconds == INFINITE ? INFINITE - 1 : milliseconds);
}

}  // namespace mp::platform
