/*
 * A UDP client for tests that talks to a room server through one loopback socket held in a
 * RoomClient. openClient must come first: it binds the socket and stores the server address, the
 * name and an empty World. joinRoom then runs the hello, challenge and proof exchange and keeps
 * the token and player id, which every later send stamps on its packet. State and leave packets
 * share one sequence counter and chat keeps its own, and sendChat also keeps its packet so
 * resendChat can repeat it unchanged. receiveOne is the only receive path: it ignores other
 * senders and stores World, acknowledgement and chat log packets that carry this client's token,
 * and waitForKind and drain both build on it.
 */
#include "support/RoomClient.h"

#include <cstring>

#include "platform/Clock.h"
#include "platform/Random.h"
#include "protocol/Credentials.h"
#include "protocol/Framing.h"
#include "protocol/Sequence.h"
#include "protocol/Strings.h"

namespace mp::test {
namespace {

// The packet's whole in-memory object goes out as one datagram, so each packet struct's layout is
// exactly what the server reads.
template <class P>
bool send(RoomClient& client, const P& packet) {
    return platform::sendTo(client.socket, &packet, sizeof packet, client.server);
}

// Draws again until the value is nonzero, so a join nonce never equals the zero a reset client
// starts with.
uint64_t freshNonce() {
    uint64_t nonce = 0;
    while (nonce == 0)
        platform::randomBytes(&nonce, sizeof nonce);
    return nonce;
}

}  // namespace

bool openClient(RoomClient& client, const platform::SocketAddress& server, const char* name) {
    // Resetting the whole client first drops any token, sequences, World and last chat from an
    // earlier use, so a reused RoomClient starts unjoined.
    client = RoomClient{};
    client.server = server;
    copyText(client.name, sizeof client.name, name, std::strlen(name) + 1);
    client.world = makePacket<World>(kWorld);
    // Port 0 lets the system pick a free local port.
    client.socket = platform::openUdp(platform::loopbackIp, 0);
    return client.socket != platform::invalidSocket;
}

void closeClient(RoomClient& client) {
    if (client.socket != platform::invalidSocket)
        platform::closeSocket(client.socket);
    client.socket = platform::invalidSocket;
}

// Hello is repeated every 350 ms until an answer comes. Each receive waits at most 20 ms, so the
// deadline and the resend time are checked often. Every challenge that echoes this nonce and
// carries a cookie gets its own proof, so a repeated challenge gets a second proof.
uint16_t joinRoom(RoomClient& client, const Tag* hostCode, uint32_t timeoutMs) {
    client.joinNonce = freshNonce();
    HelloPacket hello = makePacket<HelloPacket>(kHello);
    hello.nonce = client.joinNonce;
    copyText(hello.name, client.name);
    const uint64_t deadline = platform::tickCount() + timeoutMs;
    // Zero makes the first pass send a hello at once.
    uint64_t nextHello = 0;
    uint8_t buffer[maxDatagram];
    while (platform::tickCount() < deadline) {
        if (platform::tickCount() >= nextHello) {
            send(client, hello);
            nextHello = platform::tickCount() + 350;
        }
        const int kind = receiveOne(client, buffer, sizeof buffer, 20);
        if (kind == kChallenge) {
            ChallengePacket challenge;
            std::memcpy(&challenge, buffer, sizeof challenge);
            if (challenge.nonce != client.joinNonce || !hasTag(challenge.cookie))
                continue;
            JoinProofPacket proof = makePacket<JoinProofPacket>(kJoinProof);
            proof.nonce = client.joinNonce;
            copyText(proof.name, client.name);
            proof.cookie = challenge.cookie;
            if (hostCode != nullptr)
                proof.proof = hostCodeProof(*hostCode, proof.nonce, proof.cookie);
            send(client, proof);
        } else if (kind == kWelcome || kind == kRoomFull || kind == kHostCodeRefused) {
            WelcomePacket welcome;
            // Room-full and refusal answers are read through the WelcomePacket layout too; for
            // them only the nonce is checked, and nothing is stored.
            std::memcpy(&welcome, buffer, sizeof welcome);
            if (welcome.nonce != client.joinNonce)
                continue;
            if (kind == kWelcome) {
                client.token = welcome.token;
                client.id = welcome.playerId;
            }
            return uint16_t(kind);
        }
    }
    return 0;
}

bool sendState(RoomClient& client, const Pose& pose) {
    StatePacket state = makePacket<StatePacket>(kState);
    state.token = client.token;
    // State and leave packets advance the same stateSequence, so a leave always carries a newer
    // number than the last state.
    client.stateSequence = advanceSequence(client.stateSequence);
    state.stateSequence = client.stateSequence;
    state.mapRevision = client.world.mapRevision;
    state.pose = pose;
    copyText(state.name, client.name);
    return send(client, state);
}

bool sendLeave(RoomClient& client) {
    // A leave is a StatePacket with a different kind; only the token and sequence are filled in
    // beyond what makePacket sets.
    StatePacket leave = makePacket<StatePacket>(kLeave);
    leave.token = client.token;
    client.stateSequence = advanceSequence(client.stateSequence);
    leave.stateSequence = client.stateSequence;
    return send(client, leave);
}

bool sendChat(RoomClient& client, const char* text) {
    ChatPacket chat = makePacket<ChatPacket>(kChat);
    chat.token = client.token;
    client.chatSequence = advanceSequence(client.chatSequence);
    chat.chatSequence = client.chatSequence;
    copyText(chat.text, sizeof chat.text, text, std::strlen(text) + 1);
    // The packet is kept before sending, so resendChat can repeat it even when this send failed.
    client.lastChat = chat;
    return send(client, chat);
}

bool resendChat(RoomClient& client) {
    // A zero sequence is taken to mean nothing has been said yet, which is what the zeroed
    // RoomClient starts with.
    if (client.lastChat.chatSequence == 0)
        return false;
    return send(client, client.lastChat);
}

bool sendStart(RoomClient& client, uint8_t map, bool storyMode, bool friendlyFire) {
    StartPacket start = makePacket<StartPacket>(kStart);
    start.token = client.token;
    start.map = map;
    start.storyMode = storyMode ? 1 : 0;
    start.friendlyFire = friendlyFire ? 1 : 0;
    return send(client, start);
}

bool sendRaw(RoomClient& client, const void* data, size_t length) {
    return platform::sendTo(client.socket, data, length, client.server);
}

// The socket is polled with a 1 ms sleep between empty reads. wouldBlock, connectionReset and
// messageTooLong count as nothing read yet; any other error ends at once with -1. With timeoutMs
// 0, one empty read returns -1.
int receiveOne(RoomClient& client, uint8_t* buffer, size_t capacity, uint32_t timeoutMs) {
    const uint64_t deadline = platform::tickCount() + timeoutMs;
    for (;;) {
        platform::SocketAddress from;
        platform::NetError error = platform::NetError::none;
        const long length = platform::receiveFrom(client.socket, buffer, capacity, from, error);
        if (length >= 0) {
            // A datagram from another address is skipped, and the loop reads again without
            // checking the deadline.
            if (!(from == client.server))
                continue;
            const uint16_t kind = classifyDatagram(buffer, size_t(length));
            // Needs a nonzero token, so before a join nothing is stored, whatever the packet's
            // token says.
            const bool mine = client.token != 0 && packetToken(buffer) == client.token;
            if (kind == kWorld && mine) {
                std::memcpy(&client.world, buffer, sizeof client.world);
                ++client.worldsReceived;
            } else if (kind == kAck && mine) {
                AckPacket ack;
                std::memcpy(&ack, buffer, sizeof ack);
                client.lastAcked = ack.chatSequence;
            } else if (kind == kChatLog && mine) {
                std::memcpy(&client.chatLog, buffer, sizeof client.chatLog);
            }
            // The kind is returned for every datagram from the server, whether or not its contents
            // were stored.
            return kind;
        }
        if (error != platform::NetError::wouldBlock && error != platform::NetError::connectionReset &&
            error != platform::NetError::messageTooLong)
            return -1;
        if (platform::tickCount() >= deadline)
            return -1;
        platform::sleepMs(1);
    }
}

// Each receive gets only the time left. Datagrams of other kinds are dropped, apart from what
// receiveOne stores in the client. size must not exceed maxDatagram.
bool waitForKind(RoomClient& client, uint16_t kind, void* out, size_t size, uint32_t timeoutMs) {
    const uint64_t deadline = platform::tickCount() + timeoutMs;
    uint8_t buffer[maxDatagram];
    while (platform::tickCount() < deadline) {
        const uint64_t left = deadline - platform::tickCount();
        if (receiveOne(client, buffer, sizeof buffer, uint32_t(left)) == kind) {
            if (out != nullptr)
                std::memcpy(out, buffer, size);
            return true;
        }
    }
    return false;
}

// Counts only datagrams from the server, because receiveOne skips others internally. Stops at the
// first -1, whether that came from an empty socket or a hard error.
int drain(RoomClient& client) {
    uint8_t buffer[maxDatagram];
    int n = 0;
    while (receiveOne(client, buffer, sizeof buffer, 0) != -1)
        ++n;
    return n;
}

// Starts from a zeroed Pose, so every field not set here stays zero.
Pose activePose(uint8_t map, float x, float y, float z) {
    Pose pose{};
    pose.position = Vec{x, y, z};
    pose.active = 1;
    pose.health = 100;
    pose.map = map;
    return pose;
}

}  // namespace mp::test
