/*
 * Seeded draws for the lossy link. nextRandom advances a splitmix64 state, and unitRandom and
 * chance turn its output into probabilities. drawFate spends exactly five draws per datagram, even
 * for a dropped one.
 */
#include "tools/lossy/LossModel.h"

namespace mp::lossy {
namespace {

// The delay is uniform in base ± jitter and clamped at zero. For example, base 20 with jitter 30
// gives span 61, offsets -30..30 and delays -10..50, where negatives become 0.
uint32_t drawDelay(const LossSettings& settings, Rng& rng) {
    const uint64_t span = uint64_t(settings.jitterMs) * 2 + 1;
    const int64_t offset = int64_t(nextRandom(rng) % span) - int64_t(settings.jitterMs);
    const int64_t delay = int64_t(settings.delayMs) + offset;
    return delay < 0 ? 0 : uint32_t(delay);
}

}  // namespace

uint64_t nextRandom(Rng& rng) {
    uint64_t z = (rng.state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The top 53 bits, scaled by 2^-53, give a double strictly below 1.
double unitRandom(Rng& rng) { return double(nextRandom(rng) >> 11) * 0x1.0p-53; }

bool chance(Rng& rng, double p) { return unitRandom(rng) < p; }

Fate drawFate(const LossSettings& settings, Rng& rng) {
    Fate fate;
    fate.drop = chance(rng, settings.loss);
    fate.delayMs = drawDelay(settings, rng);
    fate.duplicate = chance(rng, settings.duplicate);
    fate.duplicateDelayMs = drawDelay(settings, rng);
    fate.reorder = chance(rng, settings.reorder);
    return fate;
}

}  // namespace mp::lossy
