#include "platform/Clock.h"

#include <atomic>

#include "platform/win32/WindowsHeaders.h"

namespace mp::platform {

namespace {
std::atomic<uint64_t> skipped{0};
}

uint64_t tickCount() { return GetTickCount64() + skipped.load(std::memory_order_relaxed); }

void skipClock(uint64_t milliseconds) { skipped.fetch_add(milliseconds, std::memory_order_relaxed); }

void sleepMs(uint32_t milliseconds) {
    // The largest count would be INFINITE to the system: a sleep that never ends.
    Sleep(milliseconds == INFINITE ? INFINITE - 1 : milliseconds);
}

}  // namespace mp::platform
