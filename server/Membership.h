#pragma once
// Who is in the room: host choice, lookups, the binding of scene packets to recent states.
#include <cstdint>

#include "platform/Net.h"
#include "server/Events.h"
#include "server/Room.h"

namespace mp {

// Keeps the host while present, else picks the smallest trusted id; a lost host ends the match.
void selectHost();
uint32_t count();
// The occupied slot with id, or null (id 0 gives null).
Peer* peerById(uint32_t id);
Peer* hostPeer();
// The occupied slot holding token and sending from source, or null.
Peer* peerByToken(uint64_t token, const platform::SocketAddress& source);
// The sender of a scene packet bound to one of its last 8 state packets, or null: the match has
// started, the slot matches, the recent state carries stateSequence, the pose is active and,
// unless allowSequence, neither that state nor the pose is in a scripted sequence.
Peer* participant(uint64_t token, const platform::SocketAddress& source, uint32_t stateSequence,
                  uint32_t* receivedAt, bool allowSequence);
// A fresh session token; 0 when the random source fails.
uint64_t token();
// At most 128 searches, hellos and proofs are answered per second, over all sources.
bool mayRespondToJoin(uint64_t now);
// Frees the slot of a player who left, went silent or was removed by the operator, and says so.
void removePeer(Peer& peer, LeaveReason reason);
// Removes every player whose last state packet is more than 8000 ms old.
void removeSilentPeers(uint64_t now);

// The pose may act in the match map: active, not in a sequence, alive, on the match map.
bool playingPose(const Pose& pose);
// Squared distance between two points.
float squaredDistance(const Vec& a, const Vec& b);

}  // namespace mp
