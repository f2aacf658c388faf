// Hunters: the host's groups and authoritative rigs, and players' execution claims.
#include <cstring>

#include "protocol/Sequence.h"
#include "protocol/Validators.h"
#include "server/Handlers.h"
#include "server/Membership.h"
#include "server/Scene.h"

namespace mp {
namespace {

constexpr float executionClaimRadiusSquared = 64.0f;
constexpr uint64_t executionClaimLockMs = 276;

// A claim leaves the player's game right after the state datagram it is bound to, but may reach the
// room first: over a link of 100 +- 30 ms the state can come up to 60 ms later, and a link that
// holds a datagram back behind the next of its way adds up to one of the player's 33 ms ticks. Such
// a claim waits this long for its state, then is dropped; a short execution sends only a few claims.
constexpr uint64_t claimWaitMs = 100;
// Claims wait only for states a little ahead of the last one that arrived; a game sends one claim a
// tick, so a few waiting claims per player cover the wait above.
constexpr uint32_t claimsWaitingPerPlayer = 4;

struct WaitingClaim {
    HunterRigPacket packet;
    uint64_t until;  // 0: free
};
using WaitingClaims = WaitingClaim[claimsWaitingPerPlayer];
WaitingClaims waitingClaims[maxPlayers];  // by player slot

WaitingClaims& waitingClaimsOf(const Peer& peer) { return waitingClaims[&peer - peers]; }

// Keeps a claim whose state has not arrived yet: only from the slot's own token and address, in a
// started match, for a state newer than the player's last and at most a few ticks ahead of it.
void waitForState(const HunterRigPacket& packet, const SocketAddress& source, uint64_t now) {
    if (!room.started)
        return;
    const Peer* peer = peerByToken(packet.token, source);
    if (peer == nullptr || !isNewer(packet.stateSequence, peer->stateSequence) ||
        packet.stateSequence - peer->stateSequence > uint32_t(recentStateCount))
        return;
    WaitingClaim& slot = waitingClaimsOf(*peer)[packet.stateSequence % claimsWaitingPerPlayer];
    slot.packet = packet;
    slot.until = now + claimWaitMs;
}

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
    if (packet.hunter < 1 || packet.hunter > maxHunters)
        return;
    const uint32_t n = packet.hunter;
    if (!namedHunter(n) || packet.hunterState.state == 0)
        return;
    if (!validHunter(packet.hunterState) || !validRig(packet.rig))
        return;
    uint32_t receivedAt = 0;
    Peer* peer = participant(packet.token, source, packet.stateSequence, &receivedAt, true);
    if (peer == nullptr) {
        if (packet.mode == 2)
            waitForState(packet, source, now);
        return;
    }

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

void bindWaitingClaims(const Peer& peer, uint32_t stateSequence, uint64_t now) {
    for (WaitingClaim& claim : waitingClaimsOf(peer)) {
        if (claim.until == 0)
            continue;
        const HunterRigPacket packet = claim.packet;
        const bool mine = packet.token == peer.token;  // not a former occupant's of the slot
        const bool due = mine && packet.stateSequence == stateSequence && now <= claim.until;
        // Its state came now, or came before and was not taken, or never will: the wait ends here.
        if (due || !mine || !isNewer(packet.stateSequence, peer.stateSequence) || now > claim.until) {
            claim.until = 0;
            if (due)
                handleHunterRig(packet, peer.address, now);
        }
    }
}

void dropWaitingClaims() { std::memset(waitingClaims, 0, sizeof waitingClaims); }

}  // namespace mp
