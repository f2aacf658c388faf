#include "server/TickHealth.h"

#include <atomic>

#include "server/Tick.h"

namespace mp {

namespace {

constexpr uint64_t allowedLatenessMs = 1000;

// Written by the main loop only; relaxed is enough, as nothing else is published with it.
std::atomic<uint64_t> lastTick{0};
std::atomic<bool> ticked{false};

}  // namespace

void markTick(uint64_t now) {
    lastTick.store(now, std::memory_order_relaxed);
    ticked.store(true, std::memory_order_release);
}

uint64_t lastTickAt() { return ticked.load(std::memory_order_acquire) ? lastTick.load(std::memory_order_relaxed) : 0; }

bool tickOnTime(uint64_t now) {
    if (!ticked.load(std::memory_order_acquire))
        return false;
    const uint64_t last = lastTick.load(std::memory_order_relaxed);
    return now <= last || now - last <= tickPeriodMs + allowedLatenessMs;
}

}  // namespace mp
