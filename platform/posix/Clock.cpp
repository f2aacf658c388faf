/*
 * A millisecond clock that can be frozen and pushed forward. tickCount gives either the monotonic
 * system time or the moment holdClock froze it, plus the sum of every skipClock amount.
 */
#include "platform/Clock.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace mp::platform {

namespace {
std::atomic<uint64_t> skipped{0};
std::atomic<uint64_t> heldAt{0};  // 0: the clock runs

uint64_t systemTicks() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
}
}  // namespace

uint64_t tickCount() {
    const uint64_t held = heldAt.load(std::memory_order_relaxed);
    return (held ? held : systemTicks()) + skipped.load(std::memory_order_relaxed);
}

void skipClock(uint64_t milliseconds) { skipped.fetch_add(milliseconds, std::memory_order_relaxed); }

void holdClock() {
    uint64_t none = 0;
    // Only the first hold takes effect. Setting the low bit keeps a held time from being 0, since
    // 0 means the clock runs.
    heldAt.compare_exchange_strong(none, systemTicks() | 1u, std::memory_order_relaxed);
}

void sleepMs(uint32_t milliseconds) {
    timespec remaining{time_t(milliseconds / 1000u), long(milliseconds % 1000u) * 1000000L};
    // After a signal interrupts the sleep, it resumes with the time that remains.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

}  // namespace mp::platform
