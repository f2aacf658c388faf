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
#include "sim/Game.h"
#include "sim/Layout.h"
#include "sim/Memory.h"
#include "sim/Models.h"

namespace korvasim {

// The player a replica ped stands for, by the entity name the plug-in gave it; 0 when none.
inline uint32_t replicaPlayer(const char* name) {
    for (const mp::Ghost& ghost : mp::ghosts) {
        if (ghost.playerId && std::strncmp(ghost.name, name, sizeof(ghost.name)) == 0) return ghost.playerId;
    }
    return 0;
}

inline void tracePed(const char* event, const char* name, mp::sim::Addr ped, const float at[3]) {
    if (std::strncmp(name, "MPRemote", 8) == 0) {
        std::printf("korva-sim: replica %s player %u name %s at %.3f %.3f %.3f ms %llu\n", event, replicaPlayer(name),
                    name, double(at[0]), double(at[1]), double(at[2]),
                    static_cast<unsigned long long>(mp::platform::tickCount()));
        // Which avatar files the replica wears, so a run shows whether the room's skin reached it.
        if (std::strcmp(event, "created") == 0 || std::strcmp(event, "shown") == 0) {
            const mp::sim::Addr model = mp::sim::peek<uint32_t>(ped + mp::sim::layout::ped::model);
            const mp::sim::LoadedPair* pair = model ? mp::sim::pairOf(model) : nullptr;
            if (pair && !pair->builtIn)
                std::printf("korva-sim: replica model player %u name %s from \"%s\" \"%s\"\n", replicaPlayer(name),
                            name, pair->modelFile, pair->textureFile);
            else
                std::printf("korva-sim: replica model player %u name %s from the game's own models\n",
                            replicaPlayer(name), name);
        }
    } else {
        std::printf("korva-sim: ped %s name %s at %.3f %.3f %.3f\n", event, name, double(at[0]), double(at[1]),
                    double(at[2]));
    }
    std::fflush(stdout);
}

// 1 when the ped's own head object is hidden (a ped in an avatar model shows the avatar's head).
inline int headHidden(mp::sim::Addr ped) {
    const mp::sim::Addr head = mp::sim::peek<uint32_t>(ped + mp::sim::layout::ped::head);
    return head && (mp::sim::peek<uint8_t>(head + mp::sim::layout::head::hidden) & 8) ? 1 : 0;
}

inline void installSceneTrace() { mp::sim::setPedObserver(tracePed); }

// Every track's hunter as this game shows it, stamped with the playback tick.
inline void traceHunters(uint64_t now) {
    for (uint32_t i = 0; i < mp::hunterSlots; ++i) {
        const mp::HunterTrack& track = mp::tracks[i];
        mp::sim::PedFacts facts;
        if (!track.ped || !mp::sim::pedFacts(track.ped, facts)) continue;
        char name[mp::identityNameSize];
        mp::copyText(name, track.identity.primaryName);
        std::printf("korva-sim: hunter %u %s at %.3f %.3f %.3f health %.2f clip %08x %.3f hidden %d tick %u ms %llu\n",
                    i + 1, name, double(facts.position[0]), double(facts.position[1]), double(facts.position[2]),
                    double(facts.health), facts.clipHash, double(facts.clipTime), facts.hidden ? 1 : 0, mp::playbackTick,
                    static_cast<unsigned long long>(now));
    }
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
    // Where this game's own player stands and where each replica shows the others, for tests that
    // compare one game's path with its replica on the others.
    float own[3];
    if (mp::sim::playerPosition(own))
        std::printf("korva-sim: player %u at %.3f %.3f %.3f ms %llu\n", mp::frameCopy.ownId, double(own[0]), double(own[1]), double(own[2]),
                    static_cast<unsigned long long>(now));
    // And which avatar files this game built its own player with.
    if (const mp::sim::Addr player = mp::sim::player()) {
        const mp::sim::Addr model = mp::sim::peek<uint32_t>(player + mp::sim::layout::ped::model);
        const mp::sim::LoadedPair* pair = model ? mp::sim::pairOf(model) : nullptr;
        if (pair && !pair->builtIn)
            std::printf("korva-sim: player model from \"%s\" \"%s\" bones %u head hidden %d\n", pair->modelFile,
                        pair->textureFile, pair->bones, headHidden(player));
        else
            std::printf("korva-sim: player model from the game's own models head hidden %d\n", headHidden(player));
    }
    for (const mp::Ghost& ghost : mp::ghosts) {
        mp::sim::PedFacts facts;
        if (!ghost.playerId || !ghost.ped || !mp::sim::pedFacts(ghost.ped, facts)) continue;
        std::printf("korva-sim: replica of player %u at %.3f %.3f %.3f hidden %d ms %llu name %.*s\n", ghost.playerId,
                    double(facts.position[0]), double(facts.position[1]), double(facts.position[2]),
                    facts.hidden ? 1 : 0, static_cast<unsigned long long>(now), int(sizeof(ghost.name)), ghost.name);
        const mp::sim::Addr model = mp::sim::peek<uint32_t>(ghost.ped + mp::sim::layout::ped::model);
        const mp::sim::LoadedPair* pair = model ? mp::sim::pairOf(model) : nullptr;
        if (pair && !pair->builtIn)
            std::printf("korva-sim: replica of player %u wears \"%s\" \"%s\" bones %u head hidden %d\n", ghost.playerId,
                        pair->modelFile, pair->textureFile, pair->bones, headHidden(ghost.ped));
        else
            std::printf("korva-sim: replica of player %u wears the game's own models head hidden %d\n", ghost.playerId,
                        headHidden(ghost.ped));
    }
    std::printf("korva-sim: counters ai %u acts %u moves %u executions %u\n", mp::sim::aiUpdatesRun(),
                mp::sim::hunterActsRun(), mp::sim::hunterMovesRun(), mp::sim::executionStepsRun());
    // The session's traffic so far, so a run can tell what the link carried.
    mp::SessionCounters traffic;
    {
        std::lock_guard<std::mutex> lock(mp::networkLock);
        traffic = mp::network.counters;
    }
    std::printf("korva-sim: traffic sent %llu bytes %llu datagrams received %llu bytes %llu datagrams ms %llu\n",
                static_cast<unsigned long long>(traffic.bytesSent), static_cast<unsigned long long>(traffic.datagramsSent),
                static_cast<unsigned long long>(traffic.bytesReceived),
                static_cast<unsigned long long>(traffic.datagramsReceived), static_cast<unsigned long long>(now));
    // The same by packet kind (kind=bytes, kinds not seen left out), and the room snapshots taken.
    std::printf("korva-sim: traffic kinds sent");
    for (uint16_t kind = 0; kind <= mp::highestKind; ++kind)
        if (traffic.bytesSentByKind[kind]) std::printf(" %u=%llu", unsigned(kind), static_cast<unsigned long long>(traffic.bytesSentByKind[kind]));
    std::printf(" received");
    for (uint16_t kind = 0; kind <= mp::highestKind; ++kind)
        if (traffic.bytesReceivedByKind[kind])
            std::printf(" %u=%llu", unsigned(kind), static_cast<unsigned long long>(traffic.bytesReceivedByKind[kind]));
    std::printf(" worlds %llu ms %llu\n", static_cast<unsigned long long>(traffic.worldsAccepted),
                static_cast<unsigned long long>(now));
    std::fflush(stdout);
}

}  // namespace korvasim
