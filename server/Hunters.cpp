// Hunters: the host's groups and authoritative rigs, and players' execution claims.
#include "protocol/Sequence.h"
#include "protocol/Validators.h"
#include "server/Handlers.h"
#include "server/Membership.h"
#include "server/Scene.h"

namespace mp {
namespace {

constexpr float executionClaimRadiusSquared = 64.0f;
constexpr uint64_t executionClaimLockMs = 276;

// A player may take over animating hunter n (an execution) only near the host's live hunter and
// not right after someone else claimed it.
bool mayClaim(const Peer& sender, const HunterRigPacket& packet, uint32_t n, uint64_t now) {
    const HunterState* hunter = storedHunter(n);
    if (hunter == nullptr || hunter->state != 1)
        return false;
    if (!(squaredDistance(sender.pose.position, hunter->position) <= executionClaimRadiusSquared))
        return false;
    if (!(squaredDistance(packet.hunterState.position, hunter->position) <= executionClaimRadiusSquared))
        return false;
    const uint32_t owner = scene.executionOwner[n - 1];
    if (owner != 0 && owner != sender.id && now < scene.executionAt[n - 1] + executionClaimLockMs)
        return false;
    return true;
}

}  // namespace

void handleHunters(const HuntersPacket& packet, const SocketAddress& source) {
    if (packet.mapRevision != room.mapRevision || packet.senderId != 0 || packet.arrivalTime != 0)
        return;
    uint32_t receivedAt = 0;
    Peer* peer = participant(packet.token, source, packet.stateSequence, &receivedAt, true);
    if (peer == nullptr || peer->id != room.hostId || packet.group >= hunterGroups)
        return;
    for (const HunterState& hunter : packet.hunters)
        if (!validHunter(hunter))
            return;
    HuntersPacket& stored = scene.hunters[packet.group];
    if (stored.senderId == room.hostId && !isNewer(packet.stateSequence, stored.stateSequence))
        return;
    stored = packet;
    stored.senderId = peer->id;
    stored.arrivalTime = receivedAt;
    stored.header.kind = kHuntersDown;
    scene.huntersDirty[packet.group] = true;
}

void handleHunterRig(const HunterRigPacket& packet, const SocketAddress& source, uint64_t now) {
    if (packet.mapRevision != room.mapRevision || packet.senderId != 0 || packet.arrivalTime != 0)
        return;
    uint32_t receivedAt = 0;
    Peer* peer = participant(packet.token, source, packet.stateSequence, &receivedAt, true);
    if (peer == nullptr || packet.hunter < 1 || packet.hunter > maxHunters)
        return;
    const uint32_t n = packet.hunter;
    if (!namedHunter(n) || packet.hunterState.state == 0)
        return;
    if (!validHunter(packet.hunterState) || !validRig(packet.rig))
        return;

    if (packet.mode == 2) {
        if (scene.executionOwner[n - 1] != peer->id && !mayClaim(*peer, packet, n, now))
            return;
        if (peer->hunterRig.senderId != 0 && !isNewer(packet.stateSequence, peer->hunterRig.stateSequence))
            return;
        scene.executionOwner[n - 1] = peer->id;
        scene.executionAt[n - 1] = now;
        peer->hunterRig = packet;
        peer->hunterRig.senderId = peer->id;
        peer->hunterRig.arrivalTime = receivedAt;
        peer->hunterRig.header.kind = kHunterRigDown;
        peer->hunterRigFresh = true;
    } else if (packet.mode == 1) {
        if (peer->id != room.hostId)
            return;
        HunterRigPacket& stored = scene.hunterRigs[n - 1];
        if (stored.senderId == room.hostId && !isNewer(packet.stateSequence, stored.stateSequence))
            return;
        stored = packet;
        stored.senderId = peer->id;
        stored.arrivalTime = receivedAt;
        stored.header.kind = kHunterRigDown;
        scene.hunterRigDirty[n - 1] = true;
    }
}

}  // namespace mp
