#pragma once
// korva-sim's trace of replicas and hunters: a line for every replica the plug-in creates, hides,
// shows or removes (with the player it stands for), and the hunters of every track at a rate.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "client/scene/HostPeds.h"
#include "client/scene/SceneState.h"
#include "client/shell/MenuState.h"
#include "client/shell/Worker.h"
#include "platform/Clock.h"
#include "protocol/Strings.h"
#include "sim/game/Game.h"
#include "sim/game/Layout.h"
#include "sim/game/Memory.h"
#include "sim/game/Models.h"
#include "sim/traces/PluginTrace.h"

namespace korvasim {

// The plug-in's globals, as korva-sim links them in.
inline PluginState linkedPlugin() {
    PluginState plugin;
    plugin.tracks = mp::tracks;
    plugin.hunterSlots = &mp::hunterSlots;
    plugin.ghosts = mp::ghosts;
    plugin.playbackTick = &mp::playbackTick;
    plugin.frame = &mp::frameCopy;
    plugin.scene = &mp::frameScene;
    plugin.checkpoint = &mp::nativeCheckpoint;
    plugin.gate = &mp::sceneGate;
    plugin.swingDoors = mp::asylumSwingDoors;
    plugin.liftName = &mp::liftName;
    return plugin;
}

inline void installSceneTrace() { installPedTrace(linkedPlugin()); }

// Every track's hunter as this game shows it, stamped with the playback tick.
inline void traceHunters(uint64_t now) {
    const PluginState plugin = linkedPlugin();
    traceTracks(plugin, now);
    // Every hunter ped of the level, tracked or not, so a run shows where they go while no scene runs.
    mp::forEachEntity([&](mp::host::Addr ped, mp::host::Addr nameText) {
        mp::sim::PedFacts facts;
        char name[64] = {};
        if (!mp::isHunterPed(ped) || mp::isReplicaPed(ped) || !mp::sim::readText(nameText, name, sizeof(name)) ||
            !mp::sim::pedFacts(ped, facts))
            return true;
        std::printf("korva-sim: level hunter %s at %.3f %.3f %.3f hidden %d ms %llu\n", name, double(facts.position[0]),
                    double(facts.position[1]), double(facts.position[2]), facts.hidden ? 1 : 0,
                    static_cast<unsigned long long>(now));
        return true;
    });
    tracePlayers(plugin, now);
    // The session's traffic so far, so a run can tell what the link carried.
    mp::SessionCounters traffic;
    {
        std::lock_guard<std::mutex> lock(mp::networkLock);
        traffic = mp::network.counters;
    }
    traceTraffic(traffic, now);
    std::fflush(stdout);
}

}  // namespace korvasim
