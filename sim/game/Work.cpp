/*
 * Measures, on the steady clock in nanoseconds, how long each side runs inside level frames. Each
 * switch, whether through crossTo or the frame bracket, first calls settle, which charges the time
 * since the last mark to the side that was running. Time outside a counted frame only moves the
 * mark, so it lands on no side.
 */
#include "sim/game/Work.h"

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

// The mark moves on every call, even outside a frame, so the first charge in a frame never
// includes the gap since the previous frame.
void settle() {
    const uint64_t t = now();
    if (inFrame) {
        uint64_t& ticks = running == Side::game     ? counts.gameTicks
                          : running == Side::plugin ? counts.pluginTicks
                                                    : counts.systemTicks;
        ticks += t - last;
    }
    last = t;
}

}  // namespace

Side crossTo(Side side) {
    const Side before = running;
    // Crossing to the side already running leaves the mark alone, so nested crossings to the same
    // side cost nothing.
    if (before == side) return before;
    settle();
    running = side;
    return before;
}

const Work& work() {
    // Ticks are nanoseconds from now(), hence 10^9 per second.
    counts.ticksPerSecond = 1000000000ull;
    return counts;
}

void resetWork() {
    counts = Work{};
    running = Side::game;
    inFrame = false;
}

void beginFrameWork(bool inLevel) {
    settle();
    inFrame = inLevel;
    running = Side::game;
}

void endFrameWork() {
    // A frame counts only when beginFrameWork was told a level runs.
    if (inFrame) ++counts.frames;
    settle();
    inFrame = false;
}

void countHostCall() {
    if (inFrame) ++counts.hostCalls;
}
void countPluginEntry() {
    if (inFrame) ++counts.pluginEntries;
}

}  // namespace mp::sim
