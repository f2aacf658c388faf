// State packets (the heartbeat that keeps a player in the room and carries its pose) and leaving.
#include <cstring>

#include "protocol/Framing.h"
#include "protocol/Sequence.h"
#include "protocol/Strings.h"
#include "protocol/Validators.h"
#include "server/Handlers.h"
#include "server/Membership.h"
#include "server/Rendezvous.h"
#include "server/Scene.h"

namespace mp {
namespace {

// The slot of token at source whose last state sequence is older than sequence.
Peer* senderWithNewerState(uint64_t token, const SocketAddress& source, uint32_t sequence) {
    Peer* peer = peerByToken(token, source);
    // An equal or older sequence, duplicate or reordered, gives null, so it neither refreshes
    // lastSeen nor removes the player.
    if (peer == nullptr || !isNewer(sequence, peer->stateSequence))
        return nullptr;
    return peer;
}

}  // namespace

void handleState(Socket, const StatePacket& packet, const SocketAddress& source, uint64_t now) {
    if (!validPose(packet.pose) || !validPlayerName(packet.name))
        return;
    Peer* peer = senderWithNewerState(packet.token, source, packet.stateSequence);
    if (peer == nullptr)
        return;
    peer->stateSequence = packet.stateSequence;
    // lastSeen is updated even for a stale map revision, which is what keeps a loading player out
    // of removeSilentPeers.
    peer->lastSeen = now;
    copyText(peer->name, packet.name);
    // A loading player with an old map revision stays in the room but changes nothing else.
    if (packet.mapRevision != room.mapRevision)
        return;
    peer->seenAt = low32(now);

    const Pose& pose = packet.pose;
    if (room.started && pose.active == 1 && peer->id == room.hostId) {
        // In story mode, once the host has been seen on the match map, a host pose on another map
        // means the host moved on; the room follows only when letSceneAdvance allows.
        if (room.storyMode && room.hostPlayedMap && pose.map != room.matchMap) {
            if (letSceneAdvance(now)) {
                room.matchMap = pose.map;
                // One past the host's revision, which equals room.mapRevision here since
                // mismatches returned earlier.
                room.mapRevision = packet.mapRevision + 1;
                resetScene();
                room.hostPlayedMap = false;
                reportMatchMap(room.matchMap);
            } else {
                // While others are held back, the host's pose is zeroed and nothing of this state
                // is recorded.
                std::memset(&peer->pose, 0, sizeof peer->pose);
            }
            return;
        }
        if (pose.map == room.matchMap)
            room.hostPlayedMap = true;
    }

    // Before the start or on another map the pose is stored zeroed, so its active flag reads 0.
    if (room.started && pose.map == room.matchMap)
        peer->pose = pose;
    else
        std::memset(&peer->pose, 0, sizeof peer->pose);

    // An inactive pose outside a sequence also clears the stored rig and its fresh flag; inactive
    // poses record no recent state, so participant refuses scene packets bound to them.
    if (peer->pose.active != 1) {
        if (peer->pose.sequence == 0) {
            peer->rig = makePacket<RigPacket>(kRigUp);
            peer->rigFresh = false;
        }
        return;
    }
    peer->recentStates[packet.stateSequence % recentStateCount] =
        RecentState{packet.stateSequence, low32(now), true, pose.sequence != 0};
    bindWaitingClaims(*peer, packet.stateSequence, now);
    // Door observations count only on map 0 and only from poses outside a scripted sequence.
    if (pose.sequence == 0 && room.matchMap == 0)
        applyDoorObservations(*peer, packet);
}

void handleLeave(const StatePacket& packet, const SocketAddress& source) {
    Peer* peer = senderWithNewerState(packet.token, source, packet.stateSequence);
    if (peer == nullptr)
        return;
    removePeer(*peer, LeaveReason::leavePacket);
    // Run after the removal so that a leaving host is replaced.
    selectHost();
}

}  // namespace mp
