#pragma once
// korva-sim's trace of what the game applied: every damage, effect, sound, noise, head and prop,
// with the entity it landed on, so the games of one room can be compared line by line; and every
// action the plug-in queued for the room. Lines end with the local clock and the playback tick
// (both on the one clock of this machine), so a test can tell when a replayed event was shown.
#include <cstdio>

#include "client/scene/Actions.h"
#include "client/scene/SceneState.h"
#include "platform/Clock.h"
#include "sim/game/Game.h"
#include "sim/game/Memory.h"

namespace korvasim {

inline void entityName(mp::sim::Addr object, char (&out)[64]) {
    out[0] = 0;
    const mp::sim::Addr text = object ? mp::sim::peek<uint32_t>(object + 0xAC) : 0;
    if (!text || !mp::sim::readText(text, out, sizeof(out))) std::snprintf(out, sizeof(out), "-");
}

inline void traceEffect(const mp::sim::GameEffect& e) {
    char on[64];
    char by[64];
    entityName(e.on, on);
    entityName(e.by, by);
    std::printf("korva-sim: applied %s on %s by %s a %d b %d values %.3f %.3f %.3f %.3f name %s ms %llu tick %u\n",
                e.what, on, by, e.a, e.b, double(e.value[0]), double(e.value[1]), double(e.value[2]),
                double(e.value[3]), e.name[0] ? e.name : "-",
                static_cast<unsigned long long>(mp::platform::tickCount()), mp::playbackTick);
    std::fflush(stdout);
}

inline bool actionTraceOn = false;
inline uint32_t lastQueuedId = 0;

inline void installActionTrace() {
    mp::sim::setEffectObserver(traceEffect);
    if (!actionTraceOn) lastQueuedId = mp::actionCounter;
    actionTraceOn = true;
}

// After a frame: the actions queued since the last look, oldest first.
inline void traceQueuedActions() {
    if (!actionTraceOn) return;
    uint32_t newest = lastQueuedId;
    for (uint32_t i = 0; i < mp::pendingCapacity; ++i) {
        uint64_t expiry = 0;
        const mp::Action& a = mp::pendingAction(i, expiry);
        if (!expiry || !a.id || int32_t(a.id - lastQueuedId) <= 0) continue;
        std::printf("korva-sim: queued action %u type %u target %u subject %u variant %u flag %u values %.3f %.3f "
                    "name %.*s ms %llu\n",
                    a.id, unsigned(a.type), unsigned(a.target), unsigned(a.subject), unsigned(a.variant),
                    unsigned(a.flag), double(a.value1), double(a.value2), int(sizeof(a.name)),
                    a.name[0] ? a.name : "-", static_cast<unsigned long long>(mp::platform::tickCount()));
        if (int32_t(a.id - newest) > 0) newest = a.id;
    }
    if (newest != lastQueuedId) std::fflush(stdout);
    lastQueuedId = newest;
}

}  // namespace korvasim
