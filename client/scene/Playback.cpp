// The playback clock: remote motion is shown about 110 ms behind the server's clock, running at
// local speed and corrected by at most 15 % toward that target.
#include <cmath>

#include "client/scene/SceneState.h"

namespace mp {

uint32_t playbackTick = 0;

namespace {

struct Playback {
    uint64_t lastStep;  // 0 never
    uint32_t tick;
    double fraction;
} playback;

constexpr uint64_t maxAge = 250;
constexpr uint32_t delay = 110;
constexpr uint64_t restartAfter = 501;

}  // namespace

void resetPlayback() {
    playback = Playback{};
    playbackTick = 0;
}

void advancePlayback(uint32_t serverTime, uint64_t lastHeard, uint64_t now) {
    const uint64_t age = now > lastHeard ? (now - lastHeard < maxAge ? now - lastHeard : maxAge) : 0;
    const uint32_t target = serverTime + uint32_t(age) - delay;
    if (playback.lastStep == 0 || now < playback.lastStep || now - playback.lastStep >= restartAfter) {
        playback.tick = target;
        playback.fraction = 0;
    } else {
        const double dt = double(now - playback.lastStep);
        const double error = double(int32_t(target - uint32_t(playback.tick + uint32_t(dt))));
        const double correction = std::fmax(-0.15 * dt, std::fmin(0.15 * dt, 0.08 * error));
        const double step = dt + correction + playback.fraction;
        const double whole = std::floor(step);
        playback.tick += uint32_t(int64_t(whole));
        playback.fraction = step - whole;
    }
    playback.lastStep = now;
    playbackTick = playback.tick;
}

}  // namespace mp
