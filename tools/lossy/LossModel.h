#pragma once
// The chances a lossy link draws for every datagram it carries, from a seeded generator of its
// own so a run can be repeated exactly.
#include <cstdint>

namespace mp::lossy {

constexpr uint32_t maxDelayMs = 5000;      // base delay and jitter alike
constexpr uint32_t maxOutageMs = 600000;   // one "outage" line

struct LossSettings {
    double loss = 0;        // chance that a datagram is dropped
    uint32_t delayMs = 0;   // base delay
    uint32_t jitterMs = 0;  // each delay is the base ± up to this (uniform), never below zero
    double duplicate = 0;   // chance that a datagram is sent twice
    double reorder = 0;     // chance that a datagram is held back behind the next one of its way
};

// splitmix64: small, fast, and every seed (zero included) gives a full-period stream.
struct Rng {
    uint64_t state = 0;
};
uint64_t nextRandom(Rng& rng);
// Uniform in [0, 1).
double unitRandom(Rng& rng);
// True with probability p (never for 0, always for 1).
bool chance(Rng& rng, double p);

// What becomes of one datagram. Every datagram draws the same five numbers in the same order,
// so the fate of the n-th datagram depends on the seed and n only.
struct Fate {
    bool drop = false;
    uint32_t delayMs = 0;
    bool duplicate = false;
    uint32_t duplicateDelayMs = 0;  // the copy's own delay
    bool reorder = false;
};
Fate drawFate(const LossSettings& settings, Rng& rng);

}  // namespace mp::lossy
