/*
 * Answers who is in the room from the shared peers table and room record: head counts, lookups by
 * id or by token plus address, host choice, binding of scene packets to recent state packets,
 * token creation, the join rate limit and removal of players. selectHost does nothing while
 * peerById still finds the host, so it moves the host only when called after a removal, as
 * handleLeave does. participant reads the recentStates ring that state packets fill, so a scene
 * packet is accepted only when it names a state the server recently received.
 */
#include "server/Membership.h"

#include "platform/Random.h"
#include "server/AssetRegistry.h"
#include "server/Scene.h"
#include "server/Traffic.h"

namespace mp {

uint32_t count() {
    uint32_t n = 0;
    for (const Peer& peer : peers)
        n += occupied(peer) ? 1 : 0;
    return n;
}

Peer* peerById(uint32_t id) {
    if (id == 0)
        return nullptr;
    for (Peer& peer : peers)
        if (occupied(peer) && peer.id == id)
            return &peer;
    return nullptr;
}

Peer* hostPeer() { return peerById(room.hostId); }

Peer* peerByToken(uint64_t token, const platform::SocketAddress& source) {
    // Returning early on 0 means only occupied slots can match, since free slots hold token 0.
    if (token == 0)
        return nullptr;
    for (Peer& peer : peers)
        if (peer.token == token && peer.address == source)
            return &peer;
    return nullptr;
}

void selectHost() {
    if (peerById(room.hostId) != nullptr)
        return;
    // The smallest id among occupied trusted slots wins, e.g. trusted ids 7 and 3 give 3; with
    // none trusted, 0 stays and the room is hostless.
    uint32_t chosen = 0;
    for (const Peer& peer : peers)
        if (occupied(peer) && peer.trusted && (chosen == 0 || peer.id < chosen))
            chosen = peer.id;
    const uint32_t previous = room.hostId;
    room.hostId = chosen;
    // The same host, including staying hostless, changes and reports nothing.
    if (chosen == previous)
        return;
    reportHost(chosen);
    room.friendlyFire = false;
    // Only a running match that had a host ends; bumping mapRevision and clearing the scene makes
    // old-map packets fail the revision checks.
    if (previous != 0 && room.started) {
        ++room.mapRevision;
        resetScene();
        room.hostPlayedMap = false;
        room.started = false;
        room.storyMode = false;
        room.matchMap = 0;
        reportMatchEnded(MatchEndReason::hostLeft);
    }
}

Peer* participant(uint64_t token, const platform::SocketAddress& source, uint32_t stateSequence,
                  uint32_t* receivedAt, bool allowSequence) {
    if (!room.started)
        return nullptr;
    Peer* peer = peerByToken(token, source);
    if (peer == nullptr)
        return nullptr;
    // The slot is stateSequence mod 8, and the sequence check rejects a slot since overwritten,
    // e.g. 21 uses slot 5, which 29 replaces.
    const RecentState& state = peer->recentStates[stateSequence % recentStateCount];
    if (!state.valid || state.sequence != stateSequence || peer->pose.active != 1)
        return nullptr;
    // With allowSequence false, a state recorded during a scripted sequence and a pose now in one
    // are both refused.
    if (!allowSequence && (state.inSequence || peer->pose.sequence != 0))
        return nullptr;
    if (receivedAt != nullptr)
        *receivedAt = state.receivedAt;
    return peer;
}

uint64_t token() {
    uint64_t value = 0;
    // A failed random read gives 0, the token of a free slot.
    if (!platform::randomBytes(&value, sizeof value))
        return 0;
    return value;
}

bool mayRespondToJoin(uint64_t now) {
    // The window is whole seconds of the clock: now 5999 and 6000 fall in seconds 5 and 6, so the
    // count resets at that boundary.
    const uint64_t second = now / 1000;
    if (second != room.joinSecond) {
        room.joinSecond = second;
        room.joinCount = 0;
    } else if (room.joinCount >= 128) {
        ++traffic.rateLimited;
        return false;
    }
    ++room.joinCount;
    return true;
}

void removePeer(Peer& peer, LeaveReason reason) {
    reportLeft(peer, reason);
    if (room.shareAssets)
        unregisterAvatarPeer(peer.id);
    resetPeer(peer);
}

void removeSilentPeers(uint64_t now) {
    for (Peer& peer : peers)
        if (occupied(peer) && now > peer.lastSeen + 8000)
            removePeer(peer, LeaveReason::timedOut);
}

bool playingPose(const Pose& pose) {
    return pose.active == 1 && pose.sequence == 0 && pose.health > 0.0f && pose.map == room.matchMap;
}

float squaredDistance(const Vec& a, const Vec& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace mp
