/*
 * Splits wall time inside frames between the game side and the plug-in side. Each change of side,
 * and each frame's start and end, adds the nanoseconds since the previous such point to the side
 * that was running.
 */
#include "sim/Work.h"

#include <chrono>

namespace mp::sim {
namespace {

Work counts;
Side running = Side::game;
bool inFrame = false;
uint64_t last = 0;

uint64_t now() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

void settle() {
    const uint64_t t = now();
    // Outside a frame, last moves forward without counting, so the gaps between frames are
    // dropped.
    if (inFrame) (running == Side::game ? counts.gameTicks : counts.pluginTicks) += t - last;
    last = t;
}

}  // namespace

Side crossTo(Side side) {
    const Side before = running;
    if (before == side) return before;
    settle();
    running = side;
    return before;
}

const Work& work() {
    // The counts are in steady-clock nanoseconds.
    counts.ticksPerSecond = 1000000000ull;
    return counts;
}

void resetWork() {
    counts = Work{};
    running = Side::game;
    inFrame = false;
}

void beginFrameWork() {
    settle();
    inFrame = true;
    running = Side::game;
}

void endFrameWork() {
    settle();
    inFrame = false;
    ++counts.frames;
}

void countHostCall() {
    if (inFrame) ++counts.hostCalls;
}
void countPluginEntry() {
    if (inFrame) ++counts.pluginEntries;
}

}  // namespace mp::sim
