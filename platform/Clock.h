#pragma once
#include <cstdint>

namespace mp::platform {

// Milliseconds of the system's monotonic 64-bit tick counter; the only clock the system reads.
uint64_t tickCount();
void sleepMs(uint32_t milliseconds);

// Moves this process's clock forward (a simulated game jumping its clock; nothing else uses it).
void skipClock(uint64_t milliseconds);

}  // namespace mp::platform
