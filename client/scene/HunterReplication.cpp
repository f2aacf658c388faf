// Hunters on the machines that are not the authority: adopting the authority's identities, hiding
// what it does not confirm, creating what is missing, following its samples and rigs, and the
// execution rigs of whoever executes a hunter, which win everywhere.
#include <cmath>
#include <cstring>

#include "client/facts/HostFacts.h"
#include "client/facts/SceneFacts.h"
#include "client/scene/HostInterface.h"
#include "client/scene/HostPeds.h"
#include "client/scene/HunterSteps.h"
#include "client/scene/Mode.h"
#include "client/scene/SceneSeams.h"
#include "host/Call.h"
#include "protocol/Framing.h"
#include "protocol/Sequence.h"
#include "protocol/Strings.h"

namespace mp {

namespace {

namespace F = sceneFacts;

// A hunters group stays fresh for this many serverTime units after it arrives.
constexpr int32_t freshFor = 850;
// Player rig packets older than this are ignored, and authority rigs older than 999 are too.
constexpr int32_t playerRigFor = 360;
constexpr int32_t authorityRigFor = 999;
// The first spawn try waits firstSpawnDelay after the hunter is found missing; later tries are
// spawnRetry apart.
constexpr uint64_t firstSpawnDelay = 400;
constexpr uint64_t spawnRetry = 1000;
// Mode-2 rigs hold rigUntil and executionWindow this long, and other rigs hold rigUntil for
// animationWindow.
constexpr uint64_t executionRigWindow = 300;
constexpr uint64_t animationWindow = 1500;
// After the last execution frame, deaths are reported and authority samples stay off for this
// long.
constexpr uint64_t drivenAfterExecution = 1400;
constexpr uint8_t deathAction = 7;

const HuntersPacket& groupOf(const HunterFrame& frame, uint32_t index) { return frame.scene.hunters[index / huntersPerGroup]; }

bool fromAuthority(const HunterFrame& frame, const HuntersPacket& group) {
    // A senderId of 0 means no packet was received.
    return group.senderId != 0 && group.senderId == frame.world.hostId;
}

bool fresh(const HunterFrame& frame, const HuntersPacket& group) {
    // Never true on the authority. The signed difference survives wrap: arrival 0xFFFFFF00 with
    // serverTime 0x100 gives 512, which is fresh.
    return !frame.authority && fromAuthority(frame, group) && int32_t(frame.world.serverTime - group.arrivalTime) < freshFor;
}

bool samePair(const HunterRigPacket& a, const HunterRigPacket& b) { return a.senderId == b.senderId && a.mode == b.mode; }

void acceptAnimation(HunterTrack& track, const HunterRigPacket& packet, uint64_t now) {
    if (packet.senderId == 0) return;
    // Packets with the same sender and mode form one stream: a newer one shifts to into from, and
    // an older or repeated one is dropped. A new stream blends from nothing.
    if (samePair(packet, track.to)) {
        if (!isNewer(packet.stateSequence, track.to.stateSequence)) return;
        track.from = track.to;
    } else {
        track.from = makePacket<HunterRigPacket>(kHunterRigDown);
    }
    track.to = packet;
    track.rigUntil = now + (packet.mode == 2 ? executionRigWindow : animationWindow);
    // While executionWindow runs, captureAnimations and the authority path of replicatedTrack
    // leave this hunter alone.
    if (packet.mode == 2) track.executionWindow = now + executionRigWindow;
}

Rotation unpacked(const PackedRotation& p) {
    return Rotation{p.x / 32767.0f, p.y / 32767.0f, p.z / 32767.0f, p.w / 32767.0f};
}

float distance2(const Vec& a, const Vec& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Adds the sample to the pose timeline, which is cleared on a new source. A gap over 500 or a jump
// over 6 units (36 is 6 squared) starts history afresh. The timeline is then read at animTick.
void applyHunterRoot(HunterTrack& track, const HunterState& state, uint32_t source, uint32_t arrival) {
    if (!withinPositionLimit(state.position)) return;
    if (source != track.poseSource) {
        track.poses.clear();
        track.poseSource = source;
    }
    Pose entry{};
    entry.position = state.position;
    entry.rotation = unpacked(state.rotation);
    if (track.poses.empty()) {
        track.poses.push(arrival, entry);
    } else {
        const PoseTimeline::Entry& newest = track.poses.newest();
        const int32_t d = int32_t(arrival - newest.stamp);
        // Older or repeated stamps are not added, but the timeline still drives the ped below.
        if (d >= 1) {
            if (d <= 500 && distance2(entry.position, newest.pose.position) <= 36.0f) {
                track.poses.push(arrival, entry);
            } else {
                track.poses.clear();
                track.poses.push(arrival, entry);
            }
        }
    }
    const Pose pose = track.poses.at(track.animTick);
    Vec at;
    if (!framePosition(track.ped, at)) return;
    // The ped moves only when it is more than 0.04 away (0.0016 is that distance squared).
    if (distance2(at, pose.position) > 0.0016f) placePed(track.ped, pose.position);
    if (!zeroRotation(pose.rotation)) {
        track.heading = pose.rotation;
        const Rotation q = normalizedRotation(pose.rotation);
        if (!zeroRotation(q)) setPedHeadingIfSupported(track.ped, yawDegrees(q));
        applyHunterHeading(track);
    }
}

// The rig blend of the track at its animation tick.
void blendTrack(HunterTrack& track) {
    // t is the part of the from→to interval passed at animTick: arrivals 1000 and 1100 with tick
    // 1050 give 0.5, ticks up to 1000 give 0, and t is capped at 1. Without a usable from, to
    // blends with itself.
    const bool fromUsable = track.from.senderId != 0;
    float t = 1.0f;
    if (fromUsable && int32_t(track.to.arrivalTime - track.from.arrivalTime) > 0) {
        const int32_t since = int32_t(track.animTick - track.from.arrivalTime);
        const int32_t span = int32_t(track.to.arrivalTime - track.from.arrivalTime);
        t = since <= 0 ? 0.0f : std::fmin(1.0f, float(since) / float(span));
    }
    applyRig(track.skeleton, fromUsable ? track.from.rig : track.to.rig, track.to.rig, t);
}

void hideTracked(const HunterTrack& track) {
    char primary[identityNameSize];
    copyText(primary, track.identity.primaryName);
    hideHunter(track.ped, primary);
}

}  // namespace

void applyHunterHeading(HunterTrack& track) { writeHeading(track.ped, track.heading); }

// Takes each identity slot the host sent. A changed identity resets the track and forces both
// names to end in 0. hunterSlots rises to k + 1, so lower skipped slots count as unnamed tracks.
void adoptIdentities(const HunterFrame& frame) {
    for (uint32_t k = 0; k < uint32_t(maxHunters); ++k) {
        const HunterIdentityPacket& group = frame.scene.hunterIdentities[k / identitiesPerGroup];
        const HunterIdentity& entry = group.entries[k % identitiesPerGroup];
        if (group.hostId == 0 || group.hostId != frame.world.hostId || !entry.primaryName[0]) continue;
        // The whole identity is compared, so a change in any byte resets the track.
        if (std::memcmp(&tracks[k].identity, &entry, sizeof(entry)) != 0) {
            freshTrack(tracks[k]);
            tracks[k].identity = entry;
            tracks[k].identity.primaryName[identityNameSize - 1] = 0;
            tracks[k].identity.secondaryName[identityNameSize - 1] = 0;
        }
        if (hunterSlots < k + 1) hunterSlots = k + 1;
    }
}

void hideUnconfirmedHunters(const HunterFrame& frame) {
    if (frame.sequence) return;
    // The tracks whose hunter the authority confirms, by ped, so that each listed hunter costs one
    // probe instead of a pass over every track; a ped may stand for several tracks.
    constexpr uint32_t probeSlots = 2 * maxHunters;
    struct Confirmed {
        host::Addr ped;
        uint32_t track;
    } confirmed[probeSlots] = {};
    auto probe = [](host::Addr ped) { return (ped * 2654435761u) >> 24; };
    for (uint32_t i = 0; i < hunterSlots; ++i) {
        const HuntersPacket& group = groupOf(frame, i);
        // A track confirms its ped only when it is resolved and the host's group marks it state 1.
        if (!frame.resolved[i] || !fromAuthority(frame, group) || group.hunters[i % huntersPerGroup].state != 1) continue;
        uint32_t at = probe(frame.resolved[i]);
        while (confirmed[at].ped) at = (at + 1) % probeSlots;
        confirmed[at] = Confirmed{frame.resolved[i], i};
    }
    auto visit = [&](host::Addr entity, host::Addr nameText) {
        // The execution target is never hidden here.
        if (!isHunterPed(entity) || isReplicaPed(entity) || entity == frame.executionTarget) return true;
        char name[64];
        bool named = false;
        // The name is read at most once, and only when needed.
        auto readName = [&] {
            if (named) return;
            host::load(nameText, name, sizeof(name) - 1);
            name[sizeof(name) - 1] = 0;
            named = true;
        };
        // An entity stays visible when a confirmed track for it has exactly its name; this compare
        // is case-sensitive.
        for (uint32_t at = probe(entity); confirmed[at].ped; at = (at + 1) % probeSlots) {
            if (confirmed[at].ped != entity) continue;
            readName();
            char primary[identityNameSize];
            copyText(primary, tracks[confirmed[at].track].identity.primaryName);
            if (std::strcmp(primary, name) == 0) return true;
        }
        // Already-hidden entities are left as they are; the rest are hidden by name.
        if (isHidden(entity)) return true;
        readName();
        hideHunter(entity, name);
        return true;
    };
    uint32_t count = 0;
    const ListedPair* listed = listedHunters(count, frame.now);
    if (!listed) {
        forEachEntity(visit);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) visit(listed[i].entity, listed[i].nameText);
}

// Inside the window after an execution, a hunter at zero health queues one death action, and
// deathReported stops repeats. While being executed alive, the flag is cleared and the window
// extended.
void reportDeath(uint32_t index, HunterFrame& frame) {
    HunterTrack& track = tracks[index];
    if (frame.now < track.drivenUntil && pedHealth(track.ped) <= 0 && !track.deathReported) {
        Action action{};
        action.type = deathAction;
        action.subject = uint8_t(index + 1);
        framePosition(track.ped, action.position);
        queuePendingAction(action, frame.now);
        track.deathReported = true;
    }
    if (track.ped == frame.executionTarget) {
        if (pedHealth(track.ped) > 0) track.deathReported = false;
        track.drivenUntil = frame.now + drivenAfterExecution;
    }
}

// Takes the newest packet (a strictly later arrival, so ties keep the first) that names this
// hunter and is younger than playerRigFor. It feeds both the rig and the root, with the packet's
// sender as the pose source.
bool applyPlayerRigs(uint32_t index, HunterFrame& frame) {
    HunterTrack& track = tracks[index];
    const HunterRigPacket* best = nullptr;
    for (const HunterRigPacket& packet : frame.scene.playerHunterRigs) {
        if (packet.hunter != index + 1 || packet.senderId == 0) continue;
        if (int32_t(frame.world.serverTime - packet.arrivalTime) >= playerRigFor) continue;
        if (!best || int32_t(packet.arrivalTime - best->arrivalTime) >= 1) best = &packet;
    }
    if (!best || isHidden(track.ped)) return false;
    acceptAnimation(track, *best, frame.now);
    applyHunterRoot(track, best->hunterState, best->senderId, best->arrivalTime);
    return true;
}

void applyTrackRig(HunterTrack& track, bool authority, uint64_t now) {
    // The authority keeps its skeleton only until rigUntil; a guest also keeps it while a pose
    // source is set.
    if (now < track.rigUntil || (!authority && track.poseSource != 0)) {
        const host::Addr skeleton = validSkeletonOf(track.ped);
        if (skeleton) {
            track.skeleton = skeleton;
            // Blending needs bones and an unexpired rigUntil, but the skeleton is rebuilt either
            // way.
            if (track.to.rig.boneCount && now <= track.rigUntil) blendTrack(track);
            rebuildSkeleton(skeleton);
            return;
        }
    }
    // A zero skeleton makes hunterRigStep skip this track.
    track.skeleton = 0;
}

void replicatedTrack(uint32_t index, HunterFrame& frame) {
    HunterTrack& track = tracks[index];
    const HuntersPacket& group = groupOf(frame, index);
    const HunterState& entry = group.hunters[index % huntersPerGroup];
    const uint64_t now = frame.now;

    host::Addr ped = frame.resolved[index];
    if (ped != track.ped) {
        resetTrackKeepingIdentity(track);
        track.ped = ped;
    }
    // A missing hunter is spawned only while the host's fresh sample shows it alive (state 1),
    // outside a sequence and within position limits.
    if (!ped && fresh(frame, group) && entry.state == 1 && !frame.sequence && withinPositionLimit(entry.position)) {
        if (track.nextSpawn == 0) track.nextSpawn = now + firstSpawnDelay;
        if (now >= track.nextSpawn) {
            track.nextSpawn = now + spawnRetry;
            char primary[identityNameSize];
            char secondary[identityNameSize];
            copyText(primary, track.identity.primaryName);
            copyText(secondary, track.identity.secondaryName);
            // A ped is created only if nothing answers to the name yet and the model is known.
            if (!findEntity(primary) && pedModelInfo(secondary)) {
                host::Addr created = createHostPed(primary, secondary, entry.position);
                if (created && host::read<uint32_t>(created) != F::hunterClass) created = 0;
                if (created) {
                    // nextSpawn is kept across the reset so the retry spacing holds.
                    const uint64_t nextSpawn = track.nextSpawn;
                    resetTrackKeepingIdentity(track);
                    track.nextSpawn = nextSpawn;
                    track.ped = created;
                    track.spawned = true;
                    ped = created;
                }
            }
        }
    }
    if (!ped) return;
    track.animTick = playbackTick;
    reportDeath(index, frame);
    if (ped == frame.executionTarget) {
        publishExecution(index, frame);
        return;
    }
    if (frame.sequence) return;

    // Authority samples drive the hunter only when no player rig did, the group is fresh, and the
    // execution and driven windows are over.
    if (!applyPlayerRigs(index, frame) && fresh(frame, group) && now >= track.executionWindow && now >= track.drivenUntil) {
        // Only peds this machine spawned are destroyed: when the host reports state 0, or when the
        // hunter is alive there but below zero health here.
        const bool remove = track.spawned && (entry.state == 0 || (entry.health > 0 && pedHealth(ped) < 0));
        if (remove) {
            if (!isHidden(ped)) setHidden(ped, true);
            forgetHiddenHunter(ped);
            destroyHostPed(ped);
            resetTrackKeepingIdentity(track);
            return;
        }
        // Any state other than 1 hides the hunter and stops rig writes.
        if (entry.state != 1) {
            hideTracked(track);
            track.skeleton = 0;
            return;
        }
        applyHunterRoot(track, entry, group.senderId, group.arrivalTime);
        showHunter(ped);
        const float health = pedHealth(ped);
        // A hunter dead on the host is set to -1; otherwise health is copied when it differs by
        // more than 0.001.
        if (entry.health <= 0 && health > 0.0001f) setPedHealth(ped, -1.0f);
        else if (entry.health > 0 && std::fabs(entry.health - health) > 0.001f) setPedHealth(ped, entry.health);
        syncEquipped(ped, entry.weapon, track.equipment, now);
        if (entry.clip && entry.activity != 6) {
            const ActiveClip clip = activeClip(ped);
            if (clip.hash == entry.clip) {
                // Expected time is the host's clip time plus the time since arrival: 500 ms and
                // 200 ticks give 0.7 s, clamped to the duration. Only a gap above 0.16 s is
                // corrected.
                float expected = entry.clipTime / 1000.0f + float(int32_t(playbackTick - group.arrivalTime)) / 1000.0f;
                if (std::isnan(expected)) expected = clip.duration;
                expected = std::fmax(0.0f, std::fmin(expected, clip.duration));
                if (std::fabs(clip.time - expected) > 0.16f) host::callThis(F::setClipTime, clip.node, expected);
            }
        }
        const HunterRigPacket& rig = frame.scene.hunterRigs[index];
        // The authority rig in this hunter's own slot counts only from the host, for this hunter,
        // and no older than authorityRigFor.
        if (rig.senderId == frame.world.hostId && rig.senderId != 0 && rig.hunter == index + 1 &&
            int32_t(frame.world.serverTime - rig.arrivalTime) <= authorityRigFor) {
            acceptAnimation(track, rig, now);
        }
    }
    applyTrackRig(track, false, now);
}

// Finds the one track whose recorded skeleton this is and whose name still resolves to its ped. It
// reapplies that track's heading and rig blend, then stops.
void hunterRigStep(host::Addr skeleton, uint64_t now) {
    if (!skeleton || host::read<uint32_t>(facts::sequenceActive) != 0 || hunterSlots == 0) return;
    for (uint32_t i = 0; i < hunterSlots; ++i) {
        HunterTrack& track = tracks[i];
        if (track.skeleton != skeleton || !track.ped || namedHunter(i) != track.ped) continue;
        applyHunterHeading(track);
        if (track.to.rig.boneCount && now <= track.rigUntil) blendTrack(track);
        return;
    }
}

}  // namespace mp
