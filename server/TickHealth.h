#pragma once
// When the room's tick last ran, for readers on other threads (the web side's health check).
#include <cstdint>

namespace mp {

// Called by tick() with its own time.
void markTick(uint64_t now);
// The time of the last tick; 0 before the first.
uint64_t lastTickAt();
// True while the last tick is at most one second late: the next one was due one tick period after
// it. False before the first tick.
bool tickOnTime(uint64_t now);

// Ticks run since start, and those that began more than one tick period after they were due.
// Main loop only.
struct TickCounts {
    uint64_t ticks;
    uint64_t late;
};
TickCounts tickCounts();

}  // namespace mp
