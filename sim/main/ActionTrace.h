#pragma once
// korva-sim's trace of what the game applied: every damage, effect, sound, noise, head and prop,
// with the entity it landed on, so the games of one room can be compared line by line.
#include <cstdio>

#include "sim/Game.h"
#include "sim/Memory.h"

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
    std::printf("korva-sim: applied %s on %s by %s a %d b %d values %.3f %.3f %.3f %.3f name %s\n", e.what, on, by, e.a,
                e.b, double(e.value[0]), double(e.value[1]), double(e.value[2]), double(e.value[3]),
                e.name[0] ? e.name : "-");
    std::fflush(stdout);
}

inline void installActionTrace() { mp::sim::setEffectObserver(traceEffect); }

}  // namespace korvasim
