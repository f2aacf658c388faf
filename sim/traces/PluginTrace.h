#pragma once
// The print-outs of the plug-in's own state that both engines give: hunter tracks, this game's player,
// the replicas and the models they wear, the traffic, the furniture and the room's progress. They read
// the plug-in's globals through a view: korva-sim's are its own, korva-native's are the loaded
// korva.asi's (found through its symbol table; the same definitions compiled by the same compiler for
// the same processor, so the layouts agree). Read only, and without the plug-in's locks.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "client/scene/Furniture.h"
#include "client/scene/SceneState.h"
#include "client/session/Network.h"
#include "client/session/SceneRecords.h"
#include "client/shell/MenuState.h"
#include "platform/Clock.h"
#include "sim/game/Game.h"
#include "sim/game/Layout.h"
#include "sim/game/Memory.h"
#include "sim/game/Models.h"
#include "sim/traces/Watch.h"

namespace korvasim {

struct PluginState {
    const mp::HunterTrack* tracks = nullptr;  // mp::maxHunters of them
    const uint32_t* hunterSlots = nullptr;    // the tracks in use
    const mp::Ghost* ghosts = nullptr;        // mp::maxPlayers of them
    const uint32_t* playbackTick = nullptr;
    const mp::FrameCopy* frame = nullptr;
    const mp::IncomingScene* scene = nullptr;
    const mp::CheckpointSync* checkpoint = nullptr;
    const mp::SceneGate* gate = nullptr;
    const char* const* swingDoors = nullptr;  // mp::swingDoors names
    const char* const* liftName = nullptr;
    bool complete() const {
        return tracks && hunterSlots && ghosts && playbackTick && frame && scene && checkpoint && gate && swingDoors && liftName;
    }
};

// The player a replica ped stands for, by the entity name the plug-in gave it; 0 when none.
inline uint32_t replicaPlayer(const PluginState& plugin, const char* name) {
    for (uint32_t i = 0; i < mp::maxPlayers; ++i) {
        const mp::Ghost& ghost = plugin.ghosts[i];
        if (ghost.playerId && std::strncmp(ghost.name, name, sizeof(ghost.name)) == 0) return ghost.playerId;
    }
    return 0;
}

// 1 when the ped's own head object is hidden (a ped in an avatar model shows the avatar's head).
inline int headHidden(mp::sim::Addr ped) {
    const mp::sim::Addr head = mp::sim::peek<uint32_t>(ped + mp::sim::layout::ped::head);
    return head && (mp::sim::peek<uint8_t>(head + mp::sim::layout::head::hidden) & 8) ? 1 : 0;
}

inline const mp::sim::LoadedPair* customPair(mp::sim::Addr ped) {
    const mp::sim::Addr model = mp::sim::peek<uint32_t>(ped + mp::sim::layout::ped::model);
    const mp::sim::LoadedPair* pair = model ? mp::sim::pairOf(model) : nullptr;
    return pair && !pair->builtIn ? pair : nullptr;
}

// The avatar files a replica wears, as a record of the trace; none for the game's own models.
inline void traceWears(uint32_t player, const mp::sim::LoadedPair* pair) {
    if (!traceRecord("replica wears")) return;
    traceCount("player", player);
    if (pair) {
        traceText("model", pair->modelFile);
        traceText("texture", pair->textureFile);
    }
    traceEnd();
}

// A line for every replica the plug-in creates, hides, shows or removes (with the player it stands
// for and the avatar files it wears, so a run shows whether the room's skin reached it), and for
// every other ped the game creates or removes.
inline PluginState tracedPlugin;
inline void tracePed(const char* event, const char* name, mp::sim::Addr ped, const float at[3]) {
    if (std::strncmp(name, "MPRemote", 8) == 0) {
        const uint32_t player = replicaPlayer(tracedPlugin, name);
        std::printf("%s: replica %s player %u name %s at %.3f %.3f %.3f ms %llu\n", programName(), event, player, name,
                    double(at[0]), double(at[1]), double(at[2]), static_cast<unsigned long long>(mp::platform::tickCount()));
        if (std::strcmp(event, "created") == 0 || std::strcmp(event, "shown") == 0) {
            const mp::sim::LoadedPair* pair = customPair(ped);
            if (pair)
                std::printf("%s: replica model player %u name %s from \"%s\" \"%s\"\n", programName(), player, name,
                            pair->modelFile, pair->textureFile);
            else
                std::printf("%s: replica model player %u name %s from the game's own models\n", programName(), player, name);
            traceWears(player, pair);
        }
    } else {
        std::printf("%s: ped %s name %s at %.3f %.3f %.3f\n", programName(), event, name, double(at[0]), double(at[1]),
                    double(at[2]));
    }
    std::fflush(stdout);
}
inline void installPedTrace(const PluginState& plugin) {
    tracedPlugin = plugin;
    mp::sim::setPedObserver(tracePed);
}

inline void traceTracks(const PluginState& plugin, uint64_t now) {
    const uint32_t slots = *plugin.hunterSlots < mp::maxHunters ? *plugin.hunterSlots : mp::maxHunters;
    for (uint32_t i = 0; i < slots; ++i) {
        const mp::HunterTrack& track = plugin.tracks[i];
        mp::sim::PedFacts facts;
        if (!track.ped || !mp::sim::pedFacts(track.ped, facts)) continue;
        const char* name = track.identity.primaryName;
        std::printf("%s: hunter %u %.*s at %.3f %.3f %.3f health %.2f clip %08x %.3f hidden %d tick %u ms %llu\n",
                    programName(), i + 1, int(strnlen(name, sizeof track.identity.primaryName)), name,
                    double(facts.position[0]), double(facts.position[1]), double(facts.position[2]),
                    double(facts.health), facts.clipHash, double(facts.clipTime), facts.hidden ? 1 : 0,
                    *plugin.playbackTick, static_cast<unsigned long long>(now));
        if (traceRecord("hunter")) {
            traceCount("slot", i + 1);
            traceText("name", name, sizeof track.identity.primaryName);
            traceNumber("x", facts.position[0]);
            traceNumber("y", facts.position[1]);
            traceNumber("z", facts.position[2]);
            traceNumber("health", facts.health);
            traceEnd();
        }
    }
}

// Where this game's own player stands and where each replica shows the others, with the avatar files
// each wears.
inline void tracePlayers(const PluginState& plugin, uint64_t now) {
    float own[3];
    if (mp::sim::playerPosition(own)) {
        std::printf("%s: player %u at %.3f %.3f %.3f ms %llu\n", programName(), plugin.frame->ownId, double(own[0]),
                    double(own[1]), double(own[2]), static_cast<unsigned long long>(now));
        if (traceRecord("player")) {
            traceCount("id", plugin.frame->ownId);
            traceNumber("x", own[0]);
            traceNumber("y", own[1]);
            traceNumber("z", own[2]);
            traceEnd();
        }
    }
    if (const mp::sim::Addr player = mp::sim::player()) {
        if (const mp::sim::LoadedPair* pair = customPair(player))
            std::printf("%s: player model from \"%s\" \"%s\" bones %u head hidden %d\n", programName(), pair->modelFile,
                        pair->textureFile, pair->bones, headHidden(player));
        else
            std::printf("%s: player model from the game's own models head hidden %d\n", programName(), headHidden(player));
    }
    for (uint32_t i = 0; i < mp::maxPlayers; ++i) {
        const mp::Ghost& ghost = plugin.ghosts[i];
        mp::sim::PedFacts facts;
        if (!ghost.playerId || !ghost.ped || !mp::sim::pedFacts(ghost.ped, facts)) continue;
        std::printf("%s: replica of player %u at %.3f %.3f %.3f hidden %d ms %llu name %.*s\n", programName(),
                    ghost.playerId, double(facts.position[0]), double(facts.position[1]), double(facts.position[2]),
                    facts.hidden ? 1 : 0, static_cast<unsigned long long>(now),
                    int(strnlen(ghost.name, sizeof(ghost.name))), ghost.name);
        if (traceRecord("replica")) {
            traceCount("player", ghost.playerId);
            traceNumber("x", facts.position[0]);
            traceNumber("y", facts.position[1]);
            traceNumber("z", facts.position[2]);
            traceFlag("hidden", facts.hidden);
            traceEnd();
        }
        const mp::sim::LoadedPair* pair = customPair(ghost.ped);
        if (pair)
            std::printf("%s: replica of player %u wears \"%s\" \"%s\" bones %u head hidden %d\n", programName(),
                        ghost.playerId, pair->modelFile, pair->textureFile, pair->bones, headHidden(ghost.ped));
        else
            std::printf("%s: replica of player %u wears the game's own models head hidden %d\n", programName(),
                        ghost.playerId, headHidden(ghost.ped));
        traceWears(ghost.playerId, pair);
    }
    std::printf("%s: counters ai %u acts %u moves %u executions %u\n", programName(), mp::sim::aiUpdatesRun(),
                mp::sim::hunterActsRun(), mp::sim::hunterMovesRun(), mp::sim::executionStepsRun());
}

// The session's traffic so far, so a run can tell what the link carried: the totals, then by packet
// kind (kind=bytes, kinds not seen left out) with the room snapshots taken.
inline void traceTraffic(const mp::SessionCounters& traffic, uint64_t now) {
    std::printf("%s: traffic sent %llu bytes %llu datagrams received %llu bytes %llu datagrams ms %llu\n", programName(),
                static_cast<unsigned long long>(traffic.bytesSent), static_cast<unsigned long long>(traffic.datagramsSent),
                static_cast<unsigned long long>(traffic.bytesReceived),
                static_cast<unsigned long long>(traffic.datagramsReceived), static_cast<unsigned long long>(now));
    std::printf("%s: traffic kinds sent", programName());
    for (uint16_t kind = 0; kind <= mp::highestKind; ++kind)
        if (traffic.bytesSentByKind[kind]) std::printf(" %u=%llu", unsigned(kind), static_cast<unsigned long long>(traffic.bytesSentByKind[kind]));
    std::printf(" received");
    for (uint16_t kind = 0; kind <= mp::highestKind; ++kind)
        if (traffic.bytesReceivedByKind[kind])
            std::printf(" %u=%llu", unsigned(kind), static_cast<unsigned long long>(traffic.bytesReceivedByKind[kind]));
    std::printf(" worlds %llu ms %llu\n", static_cast<unsigned long long>(traffic.worldsAccepted),
                static_cast<unsigned long long>(now));
    if (traceRecord("traffic")) {
        traceCount("sent", traffic.bytesSent);
        traceCount("sentDatagrams", traffic.datagramsSent);
        traceCount("received", traffic.bytesReceived);
        traceCount("receivedDatagrams", traffic.datagramsReceived);
        traceKinds("sentByKind", traffic.bytesSentByKind, size_t(mp::highestKind) + 1);
        traceKinds("receivedByKind", traffic.bytesReceivedByKind, size_t(mp::highestKind) + 1);
        traceCount("worlds", traffic.worldsAccepted);
        traceEnd();
    }
}

// What the room agreed for the first level's doors and for the host's table of world objects, where
// the swing doors and the lift stand, the checkpoint the room agreed and the one this game offers,
// and the exit gathering.
inline void traceFurniture(const PluginState& plugin) {
    const mp::World& world = plugin.frame->world;
    std::printf("%s: room map %u revision %u\n", programName(), unsigned(world.map), world.mapRevision);
    if (traceRecord("room map")) {
        traceCount("map", world.map);
        traceCount("revision", world.mapRevision);
        traceEnd();
    }
    for (uint32_t i = 0; i < mp::trackedDoors; ++i)
        std::printf("%s: room door %u revision %u state %u\n", programName(), i, world.doors[i].revision,
                    unsigned(world.doors[i].state));
    for (uint32_t i = 0; i < mp::swingDoors; ++i)
        if (const char* name = plugin.swingDoors[i]; name && mp::sim::entity(name)) std::printf("%s: swing %s angle %.4f\n", programName(), name, double(mp::sim::swingDoorAngle(name)));
    if (*plugin.liftName && mp::sim::entity(*plugin.liftName)) {
        std::printf("%s: lift height %.3f\n", programName(), double(mp::sim::liftHeight()));
        if (traceRecord("lift")) {
            traceNumber("height", mp::sim::liftHeight());
            traceEnd();
        }
    }
    for (const mp::WorldObjectBatch& batch : plugin.scene->worldObjects) {
        if (batch.sequence == 0 || batch.mapRevision != world.mapRevision) continue;
        for (const mp::WorldObject& object : batch.objects) {
            if (object.revision == 0) continue;
            std::printf("%s: room object %.*s revision %u state %u\n", programName(),
                        int(strnlen(object.name, sizeof object.name)), object.name, object.revision, unsigned(object.state));
        }
    }
    const mp::PacketCheckpointReached& agreed = plugin.scene->checkpoint;
    std::printf("%s: checkpoint agreed sequence %u id %016" PRIx64 " revision %u\n", programName(),
                agreed.checkpointSequence, uint64_t(agreed.checkpointId), agreed.mapRevision);
    if (traceRecord("checkpoint agreed")) {
        // The id in hexadecimal: a JSON number holds no 64-bit integer exactly.
        char id[17];
        std::snprintf(id, sizeof id, "%016" PRIx64, uint64_t(agreed.checkpointId));
        traceCount("sequence", agreed.checkpointSequence);
        traceText("id", id);
        traceCount("revision", agreed.mapRevision);
        traceEnd();
    }
    const mp::PacketCheckpointReached& offered = plugin.checkpoint->packet();
    std::printf("%s: checkpoint offered sequence %u id %016" PRIx64 " saves %u\n", programName(),
                offered.checkpointSequence, uint64_t(offered.checkpointId), mp::sim::checkpointSaves());
    const mp::RendezvousPacket& rendezvous = plugin.scene->rendezvous;
    std::printf("%s: rendezvous gathered %u participants %u committed %u commit %u\n", programName(),
                unsigned(rendezvous.gathered), unsigned(rendezvous.participants), rendezvous.committed,
                rendezvous.commitTime);
    const mp::SceneGate& gate = *plugin.gate;
    std::printf("%s: gate active %d released %d fired %d commitment %u exits %u\n", programName(), gate.active ? 1 : 0,
                gate.released ? 1 : 0, gate.fired ? 1 : 0, gate.commitment, mp::sim::exitsFired());
    std::fflush(stdout);
}

}  // namespace korvasim
