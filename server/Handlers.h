#pragma once
// One handler per received packet kind; handle() dispatches to them after classifying a datagram.
#include <cstdint>

#include "platform/Net.h"
#include "protocol/Packets.h"
#include "server/Room.h"

namespace mp {

using platform::Socket;
using platform::SocketAddress;

// Membership.
void handleDiscover(Socket socket, const DiscoverPacket& packet, const SocketAddress& source, uint64_t now);
void handleHello(Socket socket, const HelloPacket& packet, const SocketAddress& source, uint64_t now);
void handleJoinProof(Socket socket, const JoinProofPacket& packet, const SocketAddress& source, uint64_t now);
void handleState(Socket socket, const StatePacket& packet, const SocketAddress& source, uint64_t now);
void handleLeave(const StatePacket& packet, const SocketAddress& source);
void handleChat(Socket socket, const ChatPacket& packet, const SocketAddress& source, uint64_t now);
void handleStart(const StartPacket& packet, const SocketAddress& source);
void handleFriendlyFire(const FriendlyFirePacket& packet, const SocketAddress& source);

// Scene.
void handleRig(const RigPacket& packet, const SocketAddress& source);
void handleProps(const PropsPacket& packet, const SocketAddress& source, uint64_t now);
void applyDoorObservations(const Peer& sender, const StatePacket& packet);
void handleHunters(const HuntersPacket& packet, const SocketAddress& source);
void handleHunterRig(const HunterRigPacket& packet, const SocketAddress& source, uint64_t now);
// A player's state arrived: the execution claims that came before it and waited for it are taken
// (or refused) now, those it can no longer be taken for are dropped.
void bindWaitingClaims(const Peer& peer, uint32_t stateSequence, uint64_t now);
void dropWaitingClaims();
void handleActions(Socket socket, const ActionsPacket& packet, const SocketAddress& source, uint64_t now);
void handleIdentities(const HunterIdentityPacket& packet, const SocketAddress& source);
void handleWorldObjects(Socket socket, const WorldObjectBatch& packet, const SocketAddress& source, uint64_t now);
void handleInteract(Socket socket, const PacketEntityInteract& packet, const SocketAddress& source, uint64_t now);
void handleCheckpoint(const PacketCheckpointReached& packet, const SocketAddress& source);
void handleRendezvousReport(const RendezvousReportPacket& packet, const SocketAddress& source, uint64_t now);

}  // namespace mp
