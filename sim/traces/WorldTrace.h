#pragma once
// korva-sim's trace of the level's furniture and the room's progress: what the room agreed for the
// first level's doors and for the host's table of world objects, where the swing doors and the lift
// stand, the checkpoint the room agreed and the one this game offers, the exit gathering, and a
// line the moment this game's exit fires.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "client/scene/Furniture.h"
#include "client/shell/MenuState.h"
#include "platform/Clock.h"
#include "sim/game/Game.h"
#include "sim/traces/PluginTrace.h"

namespace korvasim {

// Called around every frame: a line when the level's exit fired during it, with the clock before
// and after the frame (the same clock as the room server's on this machine) and the room's
// committed moment.
inline void watchExit(uint64_t frameStart) {
    static uint32_t seen = 0;
    const uint32_t fired = mp::sim::exitsFired();
    if (fired == seen) return;
    seen = fired;
    std::printf("korva-sim: exit fired %u level %s from %" PRIu64 " to %" PRIu64 " commit %u\n", fired,
                mp::sim::runningLevel(), frameStart, mp::platform::tickCount(), mp::frameScene.rendezvous.commitTime);
    std::fflush(stdout);
}

}  // namespace korvasim
