#pragma once
#include <cstdint>

namespace mp::platform {

// Milliseconds of the system's monotonic 64-bit tick counter; the only clock the system reads.
uint64_t tickCount();
void sleepMs(uint32_t milliseconds);

// Moves this process's clock forward (a simulated game jumping its clock; nothing else uses it).
void skipClock(uint64_t milliseconds);

// From now on this process's clock moves only by skipClock: a measurement of the work of each
// frame steps the clock itself, so the frames' own speed cannot change what they do.
void holdClock();

}  // namespace mp::platform
