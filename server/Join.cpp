// Room search answers and the join handshake: hello, challenge, proof, welcome.
#include <cstring>

#include "connectivity/Address.h"
#include "protocol/Credentials.h"
#include "protocol/Framing.h"
#include "protocol/Sequence.h"
#include "protocol/Strings.h"
#include "protocol/Validators.h"
#include "server/AssetRegistry.h"
#include "server/Bans.h"
#include "server/Events.h"
#include "server/Traffic.h"
#include "server/ConsoleText.h"
#include "server/Handlers.h"
#include "server/Membership.h"
#include "server/Send.h"

namespace mp {
namespace {

// Room mode 1 answers only on-link IPv4 sources.
bool lanSourceRefused(const SocketAddress& source) { return room.roomMode == 1 && !isOnLinkIPv4(source.ip); }

// A banned address is answered nothing at all, as if no room were there.
bool bannedSource(const SocketAddress& source) {
    if (!isBanned(source.ip))
        return false;
    // A dropped banned datagram is still counted, so bans show in the traffic metrics even though
    // nothing is sent.
    ++traffic.banned;
    return true;
}

void sendWelcome(Socket socket, const SocketAddress& to, uint16_t kind, uint64_t nonce, uint64_t token,
                 uint32_t id) {
    WelcomePacket welcome = makePacket<WelcomePacket>(kind);
    welcome.nonce = nonce;
    welcome.token = token;
    welcome.playerId = id;
    sendRoomPacket(socket, to, welcome);
}

// The next player id: never 0, and never one a present player still holds after the counter wraps.
uint32_t nextPlayerId() {
    do
        room.nextId = advanceSequence(room.nextId);
    while (peerById(room.nextId) != nullptr);
    return room.nextId;
}

}  // namespace

void handleDiscover(Socket socket, const DiscoverPacket& packet, const SocketAddress& source, uint64_t now) {
    // Mode 2 rooms never answer searches. mayRespondToJoin is asked only after the cheaper checks
    // have passed.
    if (room.roomMode == 2 || bannedSource(source) || lanSourceRefused(source) || !mayRespondToJoin(now))
        return;
    RoomInfoPacket info = makePacket<RoomInfoPacket>(kRoomInfo);
    info.nonce = packet.nonce;
    // At most size-1 bytes are copied, so the last byte of info.name is never written by the copy.
    std::strncpy(info.name, roomName, sizeof info.name - 1);
    info.playerCount = uint8_t(count());
    info.capacity = uint8_t(roomCapacity);
    info.started = room.started ? 1 : 0;
    sendToPlayer(socket, source, &info, sizeof info);
}

void handleHello(Socket socket, const HelloPacket& packet, const SocketAddress& source, uint64_t now) {
    // A zero nonce is refused; the nonce is what ties the challenge, the proof and the welcome
    // together.
    if (packet.nonce == 0 || !validPlayerName(packet.name) || bannedSource(source) || !mayRespondToJoin(now) ||
        lanSourceRefused(source))
        return;
    ChallengePacket challenge = makePacket<ChallengePacket>(kChallenge);
    challenge.nonce = packet.nonce;
    // The cookie binds nonce, time and source address under the room's key. No per-join state is
    // kept until validateCookie accepts the proof, which must come from the same address.
    challenge.cookie = makeCookie(room.cookieKey, packet.nonce, now, source);
    // Without a tag, no challenge goes out and the player must say hello again.
    if (hasTag(challenge.cookie))
        sendRoomPacket(socket, source, challenge);
}

void handleJoinProof(Socket socket, const JoinProofPacket& packet, const SocketAddress& source, uint64_t now) {
    if (!validPlayerName(packet.name) || bannedSource(source) || !mayRespondToJoin(now))
        return;
    if (!validateCookie(room.cookieKey, source, packet, now) || lanSourceRefused(source))
        return;

    const bool proofPresent = hasTag(packet.proof);
    // A proof sent to a non-dedicated room, or one that does not match, gets an explicit refusal
    // instead of silence.
    if (proofPresent && !(room.dedicated && hostCodeProofMatches(room.dedicatedHostKey, packet))) {
        sendWelcome(socket, source, kHostCodeRefused, packet.nonce, 0, 0);
        return;
    }
    // In dedicated rooms, a valid host-code proof grants trust; elsewhere, only a source on the
    // loopback address is trusted.
    const bool trusted = room.dedicated ? proofPresent : source.ip == platform::loopbackIp;

    for (const Peer& peer : peers) {
        if (occupied(peer) && peer.address == source) {
            // A repeated proof of the same join gets the same answer; another join waits for the slot to go.
            if (peer.joinNonce == packet.nonce)
                sendWelcome(socket, source, kWelcome, packet.nonce, peer.token, peer.id);
            return;
        }
    }

    Peer* slot = nullptr;
    uint32_t freeSlots = 0;
    for (Peer& peer : peers) {
        if (occupied(peer))
            continue;
        ++freeSlots;
        if (slot == nullptr)
            slot = &peer;
    }
    // The last free slot is kept for a host-eligible player while the room has no host.
    if (slot == nullptr || (room.hostId == 0 && !trusted && freeSlots == 1)) {
        sendWelcome(socket, source, kRoomFull, packet.nonce, 0, 0);
        return;
    }

    // The slot is reset before its fields are set, so nothing from a former occupant carries over.
    resetPeer(*slot);
    const uint64_t drawn = token();
    // A zero token is never handed out; the proof then gets no answer and the player may send it
    // again.
    if (drawn == 0)
        return;
    slot->token = drawn;
    slot->address = source;
    slot->joinNonce = packet.nonce;
    slot->id = nextPlayerId();
    copyText(slot->name, packet.name);
    if (room.shareAssets)
        registerAvatarPeer(slot->id, slot->token, source.ip);
    slot->trusted = trusted;
    slot->lastSeen = now;

    // The join is reported and the host chosen before the welcome goes out, so the new player may
    // already be host when welcomed.
    reportJoined(*slot);
    selectHost();
    sendWelcome(socket, source, kWelcome, packet.nonce, slot->token, slot->id);
}

}  // namespace mp
