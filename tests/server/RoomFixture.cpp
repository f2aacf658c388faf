/*
 * Drives the server in-process for tests: a send hook copies every outgoing datagram into
 * captured, and an event sink copies every event line into events. SetUp resets the room, installs
 * both hooks and fixes the cookie key so challenges repeat from run to run. The helpers build
 * handshake, state and start datagrams at fixed byte offsets and pass them to handle() with the
 * fixture's clock, wrapped in enterServer/leaveServer. join reads the challenge back out of
 * captured, answers it, and takes token and id from the welcome.
 */
#include "RoomFixture.h"

#include <cstring>

#include "protocol/Credentials.h"
#include "server/Events.h"
#include "server/Handle.h"
#include "server/Room.h"
#include "server/Send.h"

namespace mp::test {

// These are file-level globals because the send hook and the event sink are plain functions; SetUp
// and clearSent empty them.
std::vector<Sent> captured;
std::vector<std::string> events;

namespace {

// The datagram bytes are copied into the capture, and true is returned, so every send looks
// delivered to the server.
bool capture(platform::Socket, const void* data, size_t length, const platform::SocketAddress& to) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    captured.push_back(Sent{to, std::vector<uint8_t>(bytes, bytes + length)});
    return true;
}

// Scans newest first, so the most recent datagram to that address with any of the given kinds
// wins. Returns null when none matches.
const Sent* lastTo(const platform::SocketAddress& to, std::initializer_list<uint16_t> kinds) {
    for (auto it = captured.rbegin(); it != captured.rend(); ++it) {
        if (!(it->to == to))
            continue;
        for (uint16_t kind : kinds)
            if (it->kind() == kind)
                return &*it;
    }
    return nullptr;
}

void captureEvent(const char* line) { events.emplace_back(line); }

}  // namespace

platform::SocketAddress loopbackAt(uint16_t port) { return {platform::loopbackIp, port}; }
platform::SocketAddress remoteAt(uint8_t last, uint16_t port) { return {platform::ipv4(203, 0, 113, last), port}; }

// Offsets are relative to at. With at = 24, as state packets use, active lands at 52, health at
// 53, skin at 57, weapon at 97, map at 99 and sequence at 100.
void writePose(Bytes& b, size_t at, const PoseSpec& pose) {
    b.vec(at, pose.x, pose.y, pose.z);
    b.u8(at + 28, pose.active).f32(at + 29, pose.health).text(at + 33, pose.skin);
    b.u16(at + 73, pose.weapon).u8(at + 75, pose.map).u8(at + 76, pose.sequence);
}

// Each bone takes 16 bytes starting at at + 5, with its index at +0 and a second 16-bit value at
// +8. For 3 bones, the last one starts at at + 37.
void writeRig(Bytes& b, size_t at, uint8_t boneCount) {
    b.u32(at, 0x1234567u).u8(at + 4, boneCount);
    for (uint8_t k = 0; k < boneCount; ++k)
        b.i16(at + 5 + 16 * k, int16_t(k)).i16(at + 5 + 16 * k + 8, 32767);
}

void writeHunter(Bytes& b, size_t at, float x, float y, float z, uint8_t state, float health) {
    b.vec(at, x, y, z).f32(at + 20, health).u8(at + 24, state);
}

// The cookie key is set after resetRoom, so the reset cannot clear it.
void RoomFixture::SetUp() {
    resetRoom();
    for (int i = 0; i < 16; ++i)
        room.cookieKey.bytes[i] = uint8_t(0xA0 + i);
    captured.clear();
    events.clear();
    setSendHook(&capture);
    setEventSink(&captureEvent);
}

// The send hook is removed before the reset, so nothing sent during the reset is captured.
void RoomFixture::TearDown() {
    setSendHook(nullptr);
    resetRoom();
    setEventSink(nullptr);
}

void RoomFixture::feed(const Bytes& datagram, const platform::SocketAddress& from) {
    enterServer();
    handle(socket, datagram.data(), datagram.size(), from, now);
    leaveServer();
}

void RoomFixture::tick() {
    enterServer();
    mp::tick(socket, now, loop);
    leaveServer();
}

// A nonce of 0 takes the next one from the counter, so the first join uses 1001. It returns 0 when
// no challenge (kind 32) came back, or when the newest challenge carries another nonce. The cookie
// at bytes 16..31 of the challenge is echoed at offset 40 of the proof. The host-code proof goes
// at 56, and only when a code is given.
uint16_t RoomFixture::join(Player& player, const char* name, const Tag* hostCode, uint64_t nonce) {
    if (nonce == 0)
        nonce = ++nextNonce;
    feed(Bytes(3, 40).u64(8, nonce).text(16, name), player.address);
    const Sent* challenge = lastTo(player.address, {32});
    if (challenge == nullptr || readAt<uint64_t>(challenge->bytes.data(), 8) != nonce)
        return 0;
    Tag cookie;
    std::memcpy(cookie.bytes, challenge->bytes.data() + 16, 16);
    Bytes proof(33, 72);
    proof.u64(8, nonce).text(16, name).put(40, cookie.bytes, 16);
    if (hostCode != nullptr)
        proof.put(56, hostCodeProof(*hostCode, nonce, cookie).bytes, 16);
    const size_t before = captured.size();
    feed(proof, player.address);
    // When nothing at all answers the proof, the result is 0. Otherwise the newest capture is
    // taken as the answer, and only a welcome (kind 4) fills in the token and id.
    if (captured.size() == before)
        return 0;
    const Sent& welcome = captured.back();
    if (welcome.kind() == 4) {
        player.token = readAt<uint64_t>(welcome.bytes.data(), 16);
        player.id = readAt<uint32_t>(welcome.bytes.data(), 24);
    }
    return welcome.kind();
}

// The check is an EXPECT, not an ASSERT, so a refused join still returns, with token and id left
// at 0.
Player RoomFixture::joined(const platform::SocketAddress& address, const char* name) {
    Player player;
    player.address = address;
    EXPECT_EQ(join(player, name), 4);
    return player;
}

// The sequence is pre-incremented, so each call sends a packet newer than the player's last one.
// The name sits at 101 and the pose at 24.
void RoomFixture::stateAtRevision(Player& player, const PoseSpec& pose, uint32_t mapRevision, const char* name) {
    Bytes b(5, 190);
    b.u64(8, player.token).u32(16, ++player.stateSequence).u32(20, mapRevision).text(101, name);
    writePose(b, 24, pose);
    feed(b, player.address);
}

void RoomFixture::state(Player& player, const PoseSpec& pose, const char* name) {
    stateAtRevision(player, pose, room.mapRevision, name);
}

void RoomFixture::start(const Player& player, uint8_t map, uint8_t story, uint8_t friendlyFire) {
    feed(Bytes(12, 19).u64(8, player.token).u8(16, map).u8(17, story).u8(18, friendlyFire), player.address);
}

// Stdout is captured around start() so whatever it prints stays out of the test log. The ASSERT
// returns only from this helper. The guest is placed one unit from the host, and the sends are
// cleared so tests see only what follows.
void RoomFixture::startedMatch(uint8_t map, uint8_t friendlyFire) {
    host = joined(loopbackAt(40001), "host");
    guest = joined(remoteAt(5, 40002), "guest");
    testing::internal::CaptureStdout();
    start(host, map, 0, friendlyFire);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(room.started);
    state(host, PoseSpec{.map = map}, "host");
    state(guest, PoseSpec{.x = 1, .map = map}, "guest");
    clearSent();
}

// Keeps the send order.
std::vector<Sent> RoomFixture::sentTo(const Player& player) const {
    std::vector<Sent> out;
    for (const Sent& sent : captured)
        if (sent.to == player.address)
            out.push_back(sent);
    return out;
}

std::vector<uint16_t> RoomFixture::kindsTo(const Player& player) const {
    std::vector<uint16_t> out;
    for (const Sent& sent : sentTo(player))
        out.push_back(sent.kind());
    return out;
}

// Counts every capture, whatever address it went to.
size_t RoomFixture::countOfKind(uint16_t kind) const {
    size_t n = 0;
    for (const Sent& sent : captured)
        n += sent.kind() == kind ? 1 : 0;
    return n;
}

void RoomFixture::clearSent() { captured.clear(); }

}  // namespace mp::test
