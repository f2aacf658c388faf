#include "platform/Clock.h"

#include <atomic>

#include "platform/win32/WindowsHeaders.h"

namespace mp::platform {

namespace {
std::atomic<uint64_t> skipped{0};
std::atomic<uint64_t> heldAt{0};  // 0: the clock runs
}  // namespace

uint64_t tickCount() {
    const uint64_t held = heldAt.load(std::memory_order_relaxed);
    return (held ? held : GetTickCount64()) + skipped.load(std::memory_order_relaxed);
}

void skipClock(uint64_t milliseconds) { skipped.fetch_add(milliseconds, std::memory_order_relaxed); }

void holdClock() {
    uint64_t none = 0;
    heldAt.compare_exchange_strong(none, GetTickCount64() | 1u, std::memory_order_relaxed);
}

void sleepMs(uint32_t milliseconds) {
    // The largest count would be INFINITE to the system: a sleep that never ends.
    Sleep(milliseconds == INFINITE ? INFINITE - 1 : milliseconds);
}

}  // namespace mp::platform
