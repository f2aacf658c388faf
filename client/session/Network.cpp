// The session object: its life cycle, the requests the game makes of it, and one pump pass.
#include "client/session/Network.h"

#include <cstring>

#include "client/session/StatusText.h"
#include "platform/Random.h"
#include "protocol/Framing.h"
#include "protocol/Sequence.h"
#include "protocol/Strings.h"
#include "protocol/Validators.h"

namespace mp {
namespace {

// The kind in the header of a datagram this session built; 0 when it has none we count.
uint16_t sentKind(const void* data, size_t length) {
    // A datagram shorter than a header has no kind. The header is copied out with memcpy, so the
    // buffer's alignment does not matter.
    if (length < sizeof(Header)) return 0;
    Header header;
    std::memcpy(&header, data, sizeof header);
    // Kinds above highestKind fold into 0. This keeps the index inside bytesSentByKind, which has
    // highestKind + 1 entries.
    return header.kind <= highestKind ? header.kind : 0;
}

// 8 random bytes; 0 when the generator fails, which every caller takes as "no randomness".
uint64_t drawNonce() {
    // A draw that happens to be 0 is treated like a failed generator, because a nonce of 0 means
    // "no search" or "no join" to keepTime and receiveDatagram.
    uint64_t value = 0;
    if (!platform::randomBytes(&value, sizeof value)) return 0;
    return value;
}

// The foundRoom placeholder pairs this packet with an until of 0, so no room counts as found.
RoomInfoPacket emptyRoomInfo() {
    RoomInfoPacket info = makePacket<RoomInfoPacket>(kRoomInfo);
    info.capacity = maxPlayers;
    return info;
}

// Everything a session knows, back to idle; the socket and the found room stay.
void forgetSession(Network& network) {
    network.token = 0;
    network.playerId = 0;
    network.joinNonce = 0;
    network.discoverNonce = 0;
    network.hostCode = Tag{};
    network.stateSequence = 0;
    network.chatSequence = 0;
    network.joinDeadline = 0;
    network.nextHello = 0;
    network.lastHeard = 0;
    network.nextTick = 0;
    // Queued start and friendly-fire requests are dropped, so they are not carried into the next
    // session.
    network.pendingStart = PendingStart{};
    network.pendingFriendlyFire = PendingFriendlyFire{};
    network.lastActionsSent = 0;
    network.world = makePacket<World>(kWorld);
    network.chatLog = makePacket<ChatLogPacket>(kChatLog);
    network.outgoingChat = OutgoingChat{makePacket<ChatPacket>(kChat), 0, 0};
    for (RigPacket& rig : network.rigs) rig = makePacket<RigPacket>(kRigDown);
    std::memset(&network.localRig, 0, sizeof network.localRig);
    clearSessionScene(network);
}

}  // namespace

Network::Network() {
    // localDoors and name are cleared only here. forgetSession leaves them alone, so both survive
    // a disconnect.
    std::memset(localDoors, 0, sizeof localDoors);
    std::memset(name, 0, sizeof name);
    foundRoom = FoundRoom{{}, emptyRoomInfo(), 0};
    forgetSession(*this);
    status = statusText::disconnected;
}

// The socket is closed only here; disconnect leaves it open for the next join or search.
Network::~Network() {
    platform::closeSocket(socket);
}

bool Network::start() {
    if (socket != platform::invalidSocket) return true;
    if (!socketLibraryStarted) {
        if (!platform::startNetworking()) return false;
        // The flag is set only after success, so a failed startNetworking is tried again on the
        // next call.
        socketLibraryStarted = true;
    }
    // Port 0 lets the system pick the local port.
    socket = platform::openUdp(platform::anyIp, 0);
    if (socket == platform::invalidSocket) return false;
    // Searches answer from any room on the LAN, and a burst of relayed scene packets must not be
    // lost while the worker sleeps; neither is essential to a session.
    platform::setBroadcast(socket, true);
    platform::setReceiveBuffer(socket, sessionReceiveBuffer);
    return true;
}

void Network::discover() {
    if (!start()) {
        status = statusText::udpUnavailable;
        return;
    }
    // foundRoom is cleared before the search goes out. acceptRoomInfo also compares each answer's
    // nonce with this one, so answers to an earlier search are dropped. With a nonce of 0,
    // receiveDatagram ignores every room info.
    discoverNonce = drawNonce();
    foundRoom = FoundRoom{{}, emptyRoomInfo(), 0};
    if (discoverNonce == 0) {
        status = statusText::randomUnavailable;
        return;
    }
    DiscoverPacket search = makePacket<DiscoverPacket>(kDiscover);
    search.nonce = discoverNonce;
    // One broadcast reaches rooms on the LAN, and one loopback send reaches a room on this
    // machine. The results of both sends are not checked.
    send(&search, sizeof search, {platform::broadcastIp, defaultRoomPort});
    send(&search, sizeof search, {platform::loopbackIp, defaultRoomPort});
    status = statusText::searchingLan;
}

void Network::join(const platform::SocketAddress& server, const Tag& code) {
    // The old session is left first, while serverAddress still holds the old room, so the leave
    // packet goes there and not to the new server.
    disconnect();
    if (!start()) {
        status = statusText::udpUnavailable;
        return;
    }
    serverAddress = server;
    joinNonce = drawNonce();
    if (joinNonce == 0) {
        status = statusText::randomUnavailable;
        return;
    }
    hostCode = code;
    // A joinDeadline of 0 lets keepTime stamp the time limit at the first pump, so the limit
    // counts from that pump and not from this call.
    joinDeadline = 0;
    nextHello = 0;
    status = statusText::joiningRoom;
}

void Network::disconnect() {
    if (token != 0) {
        StatePacket leave = makePacket<StatePacket>(kLeave);
        leave.token = token;
        // The leave takes the next state sequence, after any state packet sent before it.
        leave.stateSequence = advanceSequence(stateSequence);
        send(&leave, sizeof leave, serverAddress);
    }
    // This runs even when not admitted, so a join still in its handshake is abandoned too.
    forgetSession(*this);
    status = statusText::disconnected;
}

void Network::pump(const Pose& pose, uint64_t now) {
    // Without a socket, this pass does nothing at all, including the time-outs in keepTime.
    if (socket == platform::invalidSocket) return;
    uint8_t buffer[maxDatagram];
    // The callback handles each datagram in the shared stack buffer. At most datagramsPerPump are
    // taken per pass.
    platform::receiveBatch(socket, datagramsPerPump, buffer, sizeof buffer,
                           [&](size_t length, const platform::SocketAddress& from) {
                               receiveDatagram(buffer, length, from, now);
                           });
    // Receiving comes first, so a world or welcome heard in this pass updates lastHeard and
    // joinNonce before the time-outs are checked. Sending comes last.
    keepTime(now);
    sendPhase(pose, now);
}

void Network::keepTime(uint64_t now) {
    // For example, a first pump at 1000 gives a deadline of 9000.
    if (joinNonce != 0 && joinDeadline == 0) joinDeadline = now + joinTimeoutMs;
    // For example, with lastHeard at 5000 the session is dropped at the first pump after 13000.
    // The status is set after disconnect, which would otherwise leave it at "disconnected".
    if (token != 0 && now > lastHeard + roomSilenceMs) {
        disconnect();
        status = statusText::connectionLost;
    } else if (joinNonce != 0 && now >= joinDeadline) {
        disconnect();
        status = statusText::noReply;
    }

    OutgoingChat& chat = outgoingChat;
    if (chat.packet.chatSequence == 0) return;
    // giveUp is stamped at the first send. acceptAck works out the send time from it as giveUp -
    // chatGiveUpMs.
    if (chat.giveUp == 0) chat.giveUp = now + chatGiveUpMs;
    // For example, a line first sent at 2000 is resent at 2240, 2480 and so on, and dropped at
    // 8500. chatSequence is not rolled back when a line is dropped.
    if (now >= chat.giveUp) {
        chat = OutgoingChat{makePacket<ChatPacket>(kChat), 0, 0};
        status = statusText::chatTimedOut;
    } else if (now >= chat.nextSend) {
        send(&chat.packet, sizeof chat.packet, serverAddress);
        chat.nextSend = now + chatResendMs;
    }
}

bool Network::say(const char* text) {
    if (token == 0 || outgoingChat.packet.chatSequence != 0 || text == nullptr) return false;
    // The caller's text may be shorter than the field; read no further than its end or the field.
    size_t length = 0;
    while (length < chatTextSize && text[length] != 0) ++length;
    // A text of chatTextSize bytes with no NUL among them is refused. Only shorter texts are
    // copied.
    if (length == chatTextSize) return false;
    ChatPacket line = makePacket<ChatPacket>(kChat);
    std::memcpy(line.text, text, length);
    if (!validChat(line.text, sizeof line.text)) return false;
    // The sequence advances only after validation, so a refused text uses no chat sequence.
    chatSequence = advanceSequence(chatSequence);
    line.token = token;
    line.chatSequence = chatSequence;
    outgoingChat = OutgoingChat{line, 0, 0};
    return true;
}

bool Network::requestStart(uint8_t map, bool storyMode) {
    // map is checked against mapCount even in story mode, where it is then replaced by 0.
    if (token == 0 || playerId != world.hostId || map >= mapCount || world.started != 0) return false;
    pendingStart = PendingStart{true, storyMode ? uint8_t(0) : map, storyMode};
    return true;
}

bool Network::setFriendlyFire(bool on) {
    if (token == 0 || playerId != world.hostId || world.started != 0 || pendingStart.pending) return false;
    // The request's sequence is advanced from the newer of the pending one and the one the world
    // last applied, so it comes after both. acceptWorld clears pending once the world echoes this
    // sequence.
    uint32_t newest = pendingFriendlyFire.sequence;
    if (isNewer(world.friendlyFireSequence, newest)) newest = world.friendlyFireSequence;
    pendingFriendlyFire = PendingFriendlyFire{true, on, advanceSequence(newest)};
    return true;
}

void Network::setName(const char* playerName) {
    // A null name gives copyText a source capacity of 0 instead of reading through the pointer.
    copyText(name, sizeof name, playerName, playerName ? sizeof name : 0);
}

void Network::setSendHook(SendHook hook, void* context) {
    sendHook_ = hook;
    sendContext_ = context;
}

void Network::setRoomFoundHook(RoomFoundHook hook, void* context) {
    roomFoundHook_ = hook;
    roomFoundContext_ = context;
}

bool Network::send(const void* data, size_t length, const platform::SocketAddress& to) {
    // With a hook set, the socket is not used. The counters still count whatever the hook reports
    // as sent.
    const bool sent = sendHook_ != nullptr ? sendHook_(sendContext_, data, length, to)
                                           : socket != platform::invalidSocket &&
                                                 platform::sendTo(socket, data, length, to);
    if (sent) {
        ++counters.datagramsSent;
        counters.bytesSent += length;
        counters.bytesSentByKind[sentKind(data, length)] += length;
    }
    return sent;
}

void clearSessionScene(Network& network) {
    clearIncomingScene(network.incomingScene);
    clearOutgoingScene(network.outgoingScene);
    network.hostTimers = HostSendTimers{};
}

void clearSlotScene(Network& network, int slot) {
    network.rigs[slot] = makePacket<RigPacket>(kRigDown);
    network.incomingScene.playerHunterRigs[slot] = makePacket<HunterRigPacket>(kHunterRigDown);
    network.incomingScene.actions[slot] = makePacket<ActionsPacket>(kActionsDown);
}

int worldSlotOf(const World& world, uint32_t id) {
    // An id of 0 returns -1 before the scan, so it never matches a slot whose playerId is 0.
    if (id == 0) return -1;
    for (int slot = 0; slot < maxPlayers; ++slot)
        if (world.players[slot].playerId == id) return slot;
    return -1;
}

}  // namespace mp
