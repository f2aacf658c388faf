/*
 * Takes each received datagram, counts it in the global traffic totals and classifies it.
 * Malformed datagrams are dropped. For every kind past the handshake, the token and source address
 * must match an occupied slot before the datagram is counted for that slot. The bytes are then
 * copied into an aligned stack buffer and given, as the typed record, to exactly one handler from
 * Handlers.h. Kinds that only the server sends are counted as malformed.
 */
#include "server/Handle.h"

#include <cstring>

#include "protocol/Framing.h"
#include "server/Handlers.h"
#include "server/Membership.h"
#include "server/Traffic.h"

namespace mp {
namespace {

// The datagram as its record; one buffer per call, large enough for the longest kind.
template <class P>
const P& as(const uint8_t* data, void* buffer) {
    // Copying rather than casting the input pointer gives the record proper alignment. It reads
    // sizeof(P) bytes, relying on classifyDatagram having accepted this length for the kind.
    std::memcpy(buffer, data, sizeof(P));
    return *static_cast<const P*>(buffer);
}

}  // namespace

void handle(platform::Socket socket, const uint8_t* data, size_t length, const platform::SocketAddress& source,
            uint64_t now) {
    ++traffic.datagramsIn;
    traffic.bytesIn += length;
    // Zero is the classifier's answer for anything it rejects, so such a datagram is counted only
    // in the totals, never per kind.
    const uint16_t kind = classifyDatagram(data, length);
    if (kind == 0) {
        ++traffic.malformed;
        return;
    }
    ++trafficByKind[kind].datagramsIn;
    trafficByKind[kind].bytesIn += length;
    // Every kind after the handshake comes from a player: its token and address must match a slot.
    const bool handshake = kind == kDiscover || kind == kHello || kind == kJoinProof;
    if (!handshake) {
        // Token and address must match together, so a token sent from another address counts as an
        // unknown sender and reaches no handler.
        const Peer* sender = peerByToken(packetToken(data), source);
        if (sender == nullptr) {
            ++traffic.unknownSender;
            return;
        }
        // The pointer difference from the start of peers gives the slot index for per-slot
        // traffic.
        DatagramTraffic& slot = trafficBySlot[sender - peers];
        ++slot.datagramsIn;
        slot.bytesIn += length;
    }
    // Sized for the longest packet so any kind fits; alignas(8) suits the records' 64-bit fields.
    alignas(8) uint8_t buffer[longestPacket];
    switch (kind) {
        case kDiscover: return handleDiscover(socket, as<DiscoverPacket>(data, buffer), source, now);
        case kHello: return handleHello(socket, as<HelloPacket>(data, buffer), source, now);
        case kJoinProof: return handleJoinProof(socket, as<JoinProofPacket>(data, buffer), source, now);
        case kState: return handleState(socket, as<StatePacket>(data, buffer), source, now);
        // A leave datagram is read with the state record's layout.
        case kLeave: return handleLeave(as<StatePacket>(data, buffer), source);
        case kChat: return handleChat(socket, as<ChatPacket>(data, buffer), source, now);
        case kStart: return handleStart(as<StartPacket>(data, buffer), source);
        case kFriendlyFire: return handleFriendlyFire(as<FriendlyFirePacket>(data, buffer), source);
        case kRigUp: return handleRig(as<RigPacket>(data, buffer), source);
        case kPropsUp: return handleProps(as<PropsPacket>(data, buffer), source, now);
        case kHuntersUp: return handleHunters(as<HuntersPacket>(data, buffer), source);
        case kHunterRigUp: return handleHunterRig(as<HunterRigPacket>(data, buffer), source, now);
        case kActionsUp: return handleActions(socket, as<ActionsPacket>(data, buffer), source, now);
        case kIdentitiesUp: return handleIdentities(as<HunterIdentityPacket>(data, buffer), source);
        case kWorldObjectsUp: return handleWorldObjects(socket, as<WorldObjectBatch>(data, buffer), source, now);
        case kInteract: return handleInteract(socket, as<PacketEntityInteract>(data, buffer), source, now);
        case kCheckpoint: return handleCheckpoint(as<PacketCheckpointReached>(data, buffer), source);
        case kRendezvousReport:
            return handleRendezvousReport(as<RendezvousReportPacket>(data, buffer), source, now);
        default:
            ++traffic.malformed;  // kinds only the server sends
            return;
    }
}

}  // namespace mp
