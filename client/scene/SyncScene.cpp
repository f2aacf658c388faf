// The scene frame: which scene this machine is in, who the authority for hunters is, and the order
// of the scene's steps.
#include <cstring>

#include "client/facts/HostFacts.h"
#include "client/scene/HostPeds.h"
#include "client/scene/HunterSteps.h"
#include "client/scene/Mode.h"
#include "client/scene/SceneFrame.h"
#include "client/scene/SceneSteps.h"
#include "host/Host.h"

namespace mp {

uint32_t matchPlayerId = 0;
uint64_t sceneFrameTime = 0;
bool friendlyFireEnabled = false;

namespace {

// On the authority, hunter discovery runs at most once per 79 ms. For example, a scan at 1000 sets
// the next one to 1079.
constexpr uint64_t sampleInterval = 79;

// Any change of session token, map revision or host forces a full reset. known stays false until
// the first full reset and after forgetScene.
struct SceneKey {
    uint64_t token;
    uint32_t revision;
    uint32_t authority;
    bool known;
} sceneKey{};

host::Addr scenePlayer = 0;
uint64_t nextSamples = 0;

// Always followed by commonReset. It clears hunter identities and the checkpoint, which a change
// of local player keeps.
void fullReset(const World& world) {
    resetCheckpoint();
    resetWorldEntities();
    resetRemoteExecutionAudio();
    for (HunterTrack& track : tracks) freshTrack(track);
    animationCursor = 0;
    hunterSlots = 0;
    sceneKey = SceneKey{world.token, world.mapRevision, world.hostId, true};
}

// Shared by both kinds of scene change. It also records the player object later frames compare
// against.
void commonReset(host::Addr candidate) {
    clearCaptures();
    resetSwingDoorsAndLift();
    resetSceneActions();
    resetPlayback();
    nextSamples = 0;
    scenePlayer = candidate;
}

}  // namespace

void forgetScene() {
    forgetReplicas();
    forgetHiddenHunters();
    for (HunterTrack& track : tracks) freshTrack(track);
    hunterSlots = 0;
    animationCursor = 0;
    // Clearing the key makes the next syncScene take the full reset.
    sceneKey = SceneKey{};
    dropEarlyCheckpoint();
    scenePlayer = 0;
    nextSamples = 0;
    sceneFrameTime = 0;
    clearCaptures();
    resetPlayback();
}

// Unbinds skeletons and ends rig and execution windows while keeping identities, for frames when
// the clock is stopped or no execution target exists.
void clearTrackBindings() {
    for (HunterTrack& track : tracks) {
        track.skeleton = 0;
        track.rigUntil = 0;
        track.executionWindow = 0;
    }
}

void syncScene(const World& world, const IncomingScene& scene, uint64_t lastHeard, uint32_t ownId, const Pose& pose,
               OutgoingScene& outgoing, uint64_t now) {
    clearOutgoingScene(outgoing);
    sceneFrameTime = now;
    const host::Addr player = host::read<uint32_t>(facts::localPlayer);
    // The candidate is 0 unless this machine has an id, the match has started and the pose is
    // active. A 0 candidate never triggers the player-change reset.
    const host::Addr candidate = ownId != 0 && world.started && pose.active ? player : 0;

    if (!sceneKey.known || world.token != sceneKey.token || world.mapRevision != sceneKey.revision ||
        world.hostId != sceneKey.authority) {
        fullReset(world);
        commonReset(candidate);
    } else if (candidate && candidate != scenePlayer) {
        for (HunterTrack& track : tracks) {
            if (!track.ped) continue;
            resetTrackKeepingIdentity(track);
        }
        commonReset(candidate);
    }

    const bool inMap = ownId != 0 && world.started && pose.active && world.hostId != 0 && pose.map == world.map;
    const bool sequence = pose.sequence != 0;
    const bool authority = inMap && ownId == world.hostId;
    coopPlayerId = inMap && !sequence ? ownId : 0;
    matchPlayerId = inMap ? ownId : 0;
    hostSimulation = authority && !sequence;
    friendlyFireEnabled = inMap && world.friendlyFire != 0;
    // Runs every frame, even when the playback clock is stopped below.
    checkpointStep(world, ownId, authority);

    const SceneFlags flags{inMap, authority, inMap && !sequence};
    levelExitStep(world, scene, lastHeard, ownId, pose, outgoing, flags, now);

    // During a host sequence the clock also runs without a known host or own id, as long as the
    // match has started and the pose is in the match's level.
    const bool clockRuns = inMap || (sequence && world.started && pose.map == world.map);
    if (!clockRuns) {
        clearTrackBindings();
        return;
    }
    advancePlayback(world.serverTime, lastHeard, now);

    const host::Addr executionTarget = executionTargetOf(player);
    publishActions(outgoing, now);
    if (authority) publishCheckpoint(outgoing);
    // Level furniture is synced only outside a sequence. Inside one, hunters are processed only
    // when the local player has an execution target.
    if (!sequence) {
        syncWorldObjects(world, scene, ownId, pose, outgoing, now);
        syncSwingDoors(scene, ownId, pose, outgoing, now);
        syncLift(scene, outgoing);
    } else if (!executionTarget) {
        clearTrackBindings();
        return;
    }

    HunterFrame frame{world, scene, outgoing, authority, false, sequence, executionTarget, now};
    if (authority) {
        showHiddenHunters();
        // The sample flag tells the steps below whether this is a discovery frame.
        frame.sample = now >= nextSamples;
        if (frame.sample) {
            nextSamples = now + sampleInterval;
            discoverHunters(now);
        }
        resolveHunters(frame);
        // Only slots with a primary name are driven.
        for (uint32_t i = 0; i < hunterSlots; ++i) {
            if (tracks[i].identity.primaryName[0]) authorityTrack(i, frame);
        }
        captureAnimations(frame);
        publishHunters(frame);
    } else {
        // Replicas take the room's identities before resolving peds, and hide hunters not yet
        // confirmed before driving tracks.
        adoptIdentities(frame);
        resolveHunters(frame);
        hideUnconfirmedHunters(frame);
        for (uint32_t i = 0; i < hunterSlots; ++i) {
            if (tracks[i].identity.primaryName[0]) replicatedTrack(i, frame);
        }
    }
}

}  // namespace mp
