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

}  // namespace mp
