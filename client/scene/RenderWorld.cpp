// The other players' replicas: host peds the plug-in creates, feeds with the players' poses and
// rigs and moves along a slightly delayed, smoothed copy of them every frame.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/facts/HostFacts.h"
#include "client/facts/SceneFacts.h"
#include "client/scene/HostInterface.h"
#include "client/scene/HostPeds.h"
#include "client/scene/Mode.h"
#include "client/scene/SceneFrame.h"
#include "client/scene/SceneSeams.h"
#include "client/scene/SceneState.h"
#include "host/Call.h"
#include "protocol/Framing.h"
#include "protocol/Sequence.h"
#include "protocol/Strings.h"

namespace mp {

// One ghost per slot, at the same index as world.players.
Ghost ghosts[maxPlayers];

namespace {

namespace F = sceneFacts;

// Indexed by map; chooseModel tries the current map's model first.
constexpr const char* remoteBodyModels[mapCount] = {
    "asy_bodAwhedH", "wat_bodA", "Cop_BodC", "gmp_A",    "blo_bodB",  "rdk2_bodA", "wat_bodC",     "sc_guardA",
    "John_BodB",     "Ord_BodA", "Pj_m_BodA", "Pj_m_BodA", "leo_bodA", "blo_bodB", "Bumkins_BodA", "leg_bodB",
};

// Milliseconds, used both for the age of the last snapshot and for a player's arrival lag against
// the server clock.
constexpr uint64_t staleAfter = 1400;
// Minimum gap between creation attempts of one ghost, measured from lastRigAt.
constexpr uint64_t creationInterval = 1000;
// animate stops once the newest rig is older than this.
constexpr uint64_t rigLifetime = 1000;
constexpr uint64_t aiSyncInterval = 240;

// What the replicas were built for. Any change of these makes renderWorld retire every ghost in
// use.
struct Previous {
    host::Addr player;
    uint8_t map;
    uint64_t token;
    uint32_t revision;
} previous{0, noMap, 0, 0};

// Gives each replica a distinct host entity name.
uint32_t replicaCounter = 0;
// The ghosts are cleared once, at the first renderWorld after start or after forgetReplicas.
bool ghostsFresh = false;

// The model chosen for replicas created in this call; chosen once, on demand.
struct ModelChoice {
    // chosen with an empty name means the search already failed in this call, so later ghosts do
    // not search again.
    bool chosen;
    char name[64];
};

bool sequenceRunning() { return host::read<uint32_t>(facts::sequenceActive) != 0; }

bool inUse(const Ghost& ghost) { return ghost.playerId != 0 || ghost.ped != 0; }

// A player whose own states stopped reaching the server (his game froze or lost its link) goes
// stale on his own: the room's snapshots keep coming until the server drops him, so the age of
// the snapshot alone would leave his replica frozen in place for seconds.
bool playerSilent(const World& world, const WorldPlayer& slot) {
    // Uses a signed difference, which survives clock wrap. For example, serverTime 10000 against
    // arrivalTime 8500 gives 1500, which is more than 1400, so the player is silent.
    return int32_t(world.serverTime - slot.arrivalTime) > int32_t(staleAfter);
}

// The ghost's ped still exists under its name. A ped the host removed or replaced no longer
// matches.
bool known(const Ghost& ghost) { return ghost.ped && findEntity(ghost.name) == ghost.ped; }

float distance2(const Vec& a, const Vec& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

void emptyRigs(Ghost& ghost) {
    // A zeroed ghost holds no usable rig packets, so every slot is refilled as a kRigDown packet.
    for (RigPacket& rig : ghost.rigs) rig = makePacket<RigPacket>(kRigDown);
    ghost.rigCount = 0;
}

// Order: the map's own body model if loaded, else the model of the first hunter ped in the level
// that is not a replica, else any listed model that is loaded.
bool chooseModel(ModelChoice& choice, uint8_t map) {
    if (choice.chosen) return choice.name[0] != 0;
    choice.chosen = true;
    choice.name[0] = 0;
    if (map < mapCount && pedModelInfo(remoteBodyModels[map])) {
        std::snprintf(choice.name, sizeof(choice.name), "%s", remoteBodyModels[map]);
        return true;
    }
    forEachEntity([&](host::Addr entity, host::Addr) {
        if (!isHunterPed(entity) || isReplicaPed(entity)) return true;
        char model[64];
        if (!modelNameOf(entity, model) || !pedModelInfo(model)) return true;
        copyText(choice.name, model);
        return false;
    });
    if (choice.name[0]) return true;
    for (const char* model : remoteBodyModels) {
        if (pedModelInfo(model)) {
            std::snprintf(choice.name, sizeof(choice.name), "%s", model);
            return true;
        }
    }
    return false;
}

bool createReplica(Ghost& ghost, const Pose& pose, uint8_t map, ModelChoice& choice, uint64_t now) {
    // lastRigAt is stamped before the checks, so failed attempts are throttled too, at one per
    // second per ghost.
    if (ghost.lastRigAt && now < ghost.lastRigAt + creationInterval) return false;
    ghost.lastRigAt = now;
    if (!withinPositionLimit(pose.position) || !chooseModel(choice, map)) return false;
    std::snprintf(ghost.name, sizeof(ghost.name), "MPRemote%u(hunter)", ++replicaCounter);
    const host::Addr info = host::callPlain(F::findModelInfo, host::local(choice.name));
    host::Addr saved = 0;
    // Swaps the model's clump for the ghost's skin clump only while the ped is created. The
    // original clump is put back whether or not creation succeeded.
    if (ghost.clump && info) {
        saved = host::read<uint32_t>(info + F::modelInfo::clump);
        host::write<uint32_t>(info + F::modelInfo::clump, ghost.clump);
    }
    const host::Addr ped = createHostPed(ghost.name, choice.name, pose.position);
    if (ghost.clump && info) host::write<uint32_t>(info + F::modelInfo::clump, saved);
    if (!ped) return false;
    ghost.ped = ped;
    setHidden(ped, false);
    return true;
}

void feedPose(Ghost& ghost, uint32_t stamp, const Pose& pose) {
    if (!withinPositionLimit(pose.position)) return;
    // Stamps that are not newer are dropped. A jump of more than 6 units (36 squared) or a gap of
    // more than 500 clears the history, so playback does not glide across a teleport.
    if (!ghost.poses.empty()) {
        const PoseTimeline::Entry& newest = ghost.poses.newest();
        if (int32_t(stamp - newest.stamp) <= 0) return;
        if (distance2(pose.position, newest.pose.position) > 36.0f || int32_t(stamp - newest.stamp) > 500) ghost.poses.clear();
    }
    ghost.poses.push(stamp, pose);
}

void feedRig(Ghost& ghost, const RigPacket& rig, uint64_t now) {
    if (rig.senderId != ghost.playerId) return;
    // Only a rig with a newer state sequence is kept. When the buffer is full, the oldest is
    // shifted out.
    if (ghost.rigCount && !isNewer(rig.stateSequence, ghost.rigs[ghost.rigCount - 1].stateSequence)) return;
    if (ghost.rigCount == ghostRigs) {
        for (int i = 1; i < ghostRigs; ++i) ghost.rigs[i - 1] = ghost.rigs[i];
        --ghost.rigCount;
    }
    ghost.rigs[ghost.rigCount++] = rig;
    // Shares lastRigAt with the creation throttle and with the rigLifetime cutoff in animate.
    ghost.lastRigAt = now;
}

// Keeps the ped but hides it and empties its history, so it resumes from fresh data when the
// player is heard again.
void suspend(Ghost& ghost) {
    forgetAi(ghost);
    setHidden(ghost.ped, true);
    ghost.suspended = true;
    ghost.skeleton = 0;
    ghost.poses.clear();
    emptyRigs(ghost);
}

void showAgain(Ghost& ghost) {
    if (ghost.ped && (ghost.suspended || isHidden(ghost.ped))) setHidden(ghost.ped, false);
    ghost.suspended = false;
}

}  // namespace

void resetGhost(Ghost& ghost) {
    // Zeroes every field, then refills the rig slots, which zero bytes do not make valid.
    std::memset(static_cast<void*>(&ghost), 0, sizeof(ghost));
    emptyRigs(ghost);
}

void forgetReplicas() {
    for (Ghost& ghost : ghosts) resetGhost(ghost);
    ghostsFresh = true;
    // With previous cleared, the next call with a local player counts as a change.
    previous = Previous{0, noMap, 0, 0};
}

bool isReplicaPed(host::Addr ped) {
    if (!ped) return false;
    for (const Ghost& ghost : ghosts) {
        if (ghost.ped == ped) return true;
    }
    return false;
}

// The host ped is destroyed only while it still answers to the ghost's name; otherwise only the
// ghost's own state is cleared.
void retire(Ghost& ghost) {
    if (known(ghost)) {
        forgetAi(ghost);
        setHidden(ghost.ped, true);
        destroyHostPed(ghost.ped);
    }
    resetGhost(ghost);
}

void applyHeading(Ghost& ghost) { writeHeading(ghost.ped, ghost.heading); }

void animate(Ghost& ghost, uint64_t now) {
    // Without a skeleton or rigs, or once the newest rig is older than rigLifetime, the bones keep
    // their last state.
    if (!ghost.skeleton || ghost.rigCount == 0 || now > ghost.lastRigAt + rigLifetime) return;
    const RigPacket* rigs = ghost.rigs;
    const uint32_t n = ghost.rigCount;
    if (n == 1) {
        applyRig(ghost.skeleton, rigs[0].rig, rigs[0].rig, 1.0f);
        return;
    }
    const uint32_t tick = ghost.playbackTick;
    // Before the oldest rig, that rig is held. Otherwise the loop blends from the rig before the
    // first one arriving at or after tick. For example, arrivals 1000 and 1040 with tick 1010 give
    // t 0.25. Past the newest, the newest is held.
    if (int32_t(tick - rigs[0].arrivalTime) <= 0) {
        applyRig(ghost.skeleton, rigs[0].rig, rigs[0].rig, 1.0f);
        return;
    }
    for (uint32_t k = 1; k < n; ++k) {
        if (int32_t(rigs[k].arrivalTime - tick) < 0) continue;
        const int32_t span = int32_t(rigs[k].arrivalTime - rigs[k - 1].arrivalTime);
        const float t = span == 0 ? 1.0f : float(int32_t(tick - rigs[k - 1].arrivalTime)) / float(span);
        applyRig(ghost.skeleton, rigs[k - 1].rig, rigs[k].rig, t);
        return;
    }
    applyRig(ghost.skeleton, rigs[n - 1].rig, rigs[n - 1].rig, 1.0f);
}

void replicaRigStep(host::Addr skeleton, uint64_t now) {
    const host::Addr player = host::read<uint32_t>(facts::localPlayer);
    // Acts only while the local player and map are the ones renderWorld last built replicas for.
    if (!skeleton || !player || player != previous.player || currentMap() != previous.map) return;
    for (Ghost& ghost : ghosts) {
        if (ghost.ped && ghost.skeleton == skeleton && !ghost.suspended && known(ghost)) {
            applyHeading(ghost);
            animate(ghost, now);
            break;
        }
    }
}

void renderWorld(const World& world, const RigPacket (&rigs)[maxPlayers], uint64_t lastHeard, uint32_t ownId,
                 const platform::SocketAddress& server, uint32_t assetGeneration, uint64_t now) {
    // sceneFrameTime is set before any early return.
    sceneFrameTime = now;
    if (!ghostsFresh) {
        for (Ghost& ghost : ghosts) resetGhost(ghost);
        ghostsFresh = true;
    }
    const host::Addr player = host::read<uint32_t>(facts::localPlayer);
    const uint8_t map = currentMap();
    // Nothing is done until the construction hook has built this local player on the map the host
    // is running.
    if (!player || map == noMap || player != constructedPlayer || map != constructedMap) return;

    if (player != previous.player || map != previous.map || world.token != previous.token ||
        world.mapRevision != previous.revision) {
        for (Ghost& ghost : ghosts) {
            if (inUse(ghost)) retire(ghost);
        }
    }
    previous = Previous{player, map, world.token, world.mapRevision};

    const bool sequence = sequenceRunning();
    // stale when the room is on another map or no snapshot arrived within staleAfter.
    const bool stale = world.map != map || now > lastHeard + staleAfter;
    ModelChoice choice{false, {}};

    for (int i = 0; i < maxPlayers; ++i) {
        Ghost& ghost = ghosts[i];
        const WorldPlayer& slot = world.players[i];
        // Empty slots, the local player's own slot, and the time before the match starts hold no
        // replica.
        if (ownId == 0 || !world.started || slot.playerId == 0 || slot.playerId == ownId) {
            if (inUse(ghost)) retire(ghost);
            continue;
        }
        // The slot now belongs to another player, so the old replica goes.
        if (ghost.playerId && ghost.playerId != slot.playerId) retire(ghost);
        // Stale replicas are suspended, not destroyed, so the same ped comes back when data
        // resumes.
        if (stale || playerSilent(world, slot)) {
            if (ghost.ped && !ghost.suspended && known(ghost)) suspend(ghost);
            continue;
        }
        // The host dropped the ped, so the ghost is cleared without destroying anything.
        if (ghost.ped && !known(ghost)) resetGhost(ghost);

        const Pose& latest = slot.pose;
        if (!latest.active || latest.map != map) {
            // While either side plays a sequence, a replica off this map is kept and shown.
            // Otherwise it is retired.
            if (!sequence && !latest.sequence) retire(ghost);
            else showAgain(ghost);
            continue;
        }
        const float health = latest.health;
        // A dead replica whose player has health again is rebuilt from scratch.
        if (inUse(ghost) && (ghost.playerId != slot.playerId || (ghost.dead && health > 0))) retire(ghost);

        if (ghost.ped) {
            if (ghost.suspended || (sequence && isHidden(ghost.ped))) showAgain(ghost);
            if (ghost.dead) continue;
        }
        // No replica is created while a sequence runs.
        if (sequence && !ghost.ped) continue;

        if (!sequence && (ghost.playerId == 0 || std::strncmp(ghost.skin, latest.skin, sizeof(ghost.skin)) != 0 ||
                          ghost.skinGeneration != assetGeneration || ghost.skinRevision != slot.skinRevision)) {
            char skin[40];
            copyText(skin, latest.skin);
            const host::Addr clump =
                replicaClump(skin, world.skinSharing != 0, world.token, slot.playerId, slot.skinRevision, server);
            // A different skin clump needs a new ped, because the clump is bound at creation.
            if (ghost.ped && clump != ghost.clump) retire(ghost);
            ghost.clump = clump;
            ghost.playerId = slot.playerId;
            ghost.skinGeneration = assetGeneration;
            ghost.skinRevision = slot.skinRevision;
            copyText(ghost.skin, skin);
        }

        feedPose(ghost, slot.arrivalTime, latest);
        // Sampled at the shared delayed playbackTick, not at the newest pose.
        const Pose pose = ghost.poses.at(playbackTick);
        if (!ghost.ped && (ghost.poses.empty() || !createReplica(ghost, pose, map, choice, now))) continue;

        feedRig(ghost, rigs[i], now);
        ghost.playbackTick = playbackTick;

        Vec at;
        // Moves the ped only when it is more than 0.03 units off (0.0009 squared).
        if (framePosition(ghost.ped, at) && distance2(at, pose.position) > 0.0009f) placePed(ghost.ped, pose.position);
        if (!zeroRotation(pose.rotation)) {
            ghost.heading = pose.rotation;
            const Rotation q = normalizedRotation(pose.rotation);
            if (!zeroRotation(q)) setPedHeadingIfSupported(ghost.ped, yawDegrees(q));
        }

        // On death the replica is disarmed and its skeleton dropped. The host health is forced to
        // -1 once, and then the dead branch above keeps it untouched.
        if (health <= 0) {
            syncEquipped(ghost.ped, 0, ghost.equipment, now);
            applyHeading(ghost);
            forgetAi(ghost);
            ghost.skeleton = 0;
            if (pedHealth(ghost.ped) > 0.0001f) setPedHealth(ghost.ped, -1.0f);
            ghost.dead = true;
        } else {
            syncEquipped(ghost.ped, latest.weapon, ghost.equipment, now);
            applyHeading(ghost);
            // A skeleton is looked up only when rigs exist to drive it.
            const host::Addr skeleton = ghost.rigCount ? validSkeletonOf(ghost.ped) : 0;
            ghost.skeleton = skeleton;
            if (skeleton) {
                animate(ghost, now);
                rebuildSkeleton(skeleton);
            }
        }
        if (ghost.clump) hideHeadOf(ghost.ped);

        if (sequence || health <= 0) continue;
        // The simulating machine mirrors AI relations at most every 240 ms. Elsewhere, any earlier
        // registration is undone.
        if (hostSimulation) {
            if (!latest.sequence && now >= ghost.nextAiSync) {
                ghost.nextAiSync = now + aiSyncInterval;
                mirrorAiRelations(ghost);
            }
        } else if (ghost.aiRegistered) {
            forgetAi(ghost);
        }
    }
}

}  // namespace mp
