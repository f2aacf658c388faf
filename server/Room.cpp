/*
 * Defines the single room record, player table and public relay, and returns them to a fresh
 * state. resetPeer and resetRoom zero memory wholesale, then rebuild what zeros cannot hold, the
 * headers of embedded packets and the action history. resetRoom also resets the scene, traffic
 * counters, event counts and bans.
 */
#include "server/Room.h"

#include <cstring>

#include "protocol/Framing.h"
#include "server/Bans.h"
#include "server/Events.h"
#include "server/Scene.h"
#include "server/Traffic.h"

namespace mp {

Room room;
Peer peers[maxPlayers];
PublicRelay publicRelay;

// Token 0 marks a free slot.
bool occupied(const Peer& peer) { return peer.token != 0; }

// Keeps the low 32 bits of the millisecond clock, which wrap about every 49.7 days.
uint32_t low32(uint64_t now) { return uint32_t(now); }

void resetPeer(Peer& peer) {
    std::memset(static_cast<void*>(&peer), 0, sizeof peer);
    // The history is cleared through its own method after the raw zeroing.
    peer.history.clear();
    peer.rig = makePacket<RigPacket>(kRigUp);
    peer.hunterRig = makePacket<HunterRigPacket>(kHunterRigUp);
    peer.actions = makePacket<ActionsPacket>(kActionsUp);
}

void resetRoom() {
    std::memset(static_cast<void*>(&room), 0, sizeof room);
    room.chat = makePacket<ChatLogPacket>(kChatLog);
    for (Peer& peer : peers)
        resetPeer(peer);
    resetWholeScene();
    publicRelay = PublicRelay{};
    resetTraffic();
    eventCounts = EventCounts{};
    clearBans();
}

}  // namespace mp
