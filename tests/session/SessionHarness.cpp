/*
 * Builds wire-format datagrams by writing each field at its byte offset, and drives a real Network
 * against a loopback UDP socket that plays the room server. SetUp binds that socket and starts the
 * client. deliver sends a datagram to the client's address and then pumps the client once at
 * `now`. sent drains whatever the server socket has received. connect chains these into the join
 * handshake and files a first World, so tests built on SessionTest begin connected with nothing
 * left in the queue.
 */
#include "session/SessionHarness.h"

#include "client/session/StatusText.h"
#include "platform/Clock.h"

namespace mp::test {

// A pose spans 77 bytes. The skin text starts at +33 and map sits at +75, so the skin field is 42
// bytes wide; sequence at +76 is the last byte.
void writePose(Datagram& d, size_t at, const PoseFields& pose) {
    d.vec(at, pose.x, pose.y, pose.z);
    d.f32(at + 24, 1.0f);   // rotation w: the identity
    d.u8(at + 28, pose.active);
    d.f32(at + 29, pose.health);
    d.text(at + 33, pose.skin);
    d.u8(at + 75, pose.map);
    d.u8(at + 76, pose.sequence);
}

// Writing into a scratch datagram and copying the first sizeof(Pose) bytes fills the packed record
// from the same wire offsets. This requires that Pose is no larger than the 77 bytes written.
Pose makePose(const PoseFields& fields) {
    Datagram d(0, 77);
    writePose(d, 0, fields);
    Pose pose;
    std::memcpy(&pose, d.data(), sizeof pose);
    return pose;
}

// Five header bytes (the u32 and the bone count) are followed by 16-byte bones, so bone i starts
// at at+5+16i; with three bones, bone 2 starts at at+37. Each bone carries its own index and
// 32767, the largest int16, as its w.
void writeRig(Datagram& d, size_t at, uint8_t boneCount) {
    d.u32(at, 0xC0FFEEu);
    d.u8(at + 4, boneCount);
    for (int i = 0; i < boneCount; ++i) {
        const size_t bone = at + 5 + size_t(i) * 16;
        d.i16(bone, int16_t(i));
        d.i16(bone + 8, 32767);   // rotation w
    }
}

// Only the x position varies between calls; every other written field gets the same value each
// time.
void writeHunter(Datagram& d, size_t at, float x) {
    d.vec(at, x, 0, 0);
    d.i16(at + 18, 32767);
    d.f32(at + 20, 100);
    d.u8(at + 24, 1);
}

void writeAction(Datagram& d, int slot, uint32_t id, uint8_t type, uint32_t target) {
    // Slots are 80 bytes apart after a 28-byte prefix, so slot 2 starts at 188 and slot 13 at
    // 1068.
    const size_t at = 28 + size_t(slot) * 80;
    d.u32(at, id);
    d.u32(at + 8, target);
    d.u8(at + 12, type);
    d.u8(at + 13, type == 8 ? 0 : 5);   // subject: a hunter number, none for type 8
    d.f32(at + 16, 25.0f);             // damage
}

Datagram worldDatagram(const WorldFields& fields) {
    Datagram d(6, 1018);
    // The setters chain, so one statement lays out the whole header.
    d.u64(8, fields.token).u32(16, fields.tick).u32(20, 5000).u32(24, fields.host).u32(28, fields.mapRevision);
    d.u32(32, fields.friendlyFireSequence);
    d.u8(36, fields.started).u8(37, fields.map).u8(41, fields.friendlyFire);
    return d;
}

void addWorldPlayer(Datagram& world, int slot, uint32_t id, const char* name, const PoseFields& pose) {
    // Entries are 113 bytes: id at +0, a 24-byte name at +12 and the 77-byte pose at +36
    // (36+77=113). Slot 7 starts at 114+7*113=905 and ends at 1018, exactly the size of a World
    // datagram.
    const size_t at = worldPlayers + size_t(slot) * worldEntry;
    world.u32(at, id);
    world.text(at + 12, name);
    writePose(world, at + 36, pose);
}

void SessionTest::SetUp() {
    // Port 0 lets the system pick a free port; localAddress then reads back the one that was
    // bound.
    server = platform::openUdp(platform::loopbackIp, 0);
    ASSERT_NE(server, platform::invalidSocket);
    ASSERT_TRUE(platform::localAddress(server, serverAddress));
    net = std::make_unique<Network>();
    ASSERT_TRUE(net->start());
    ASSERT_TRUE(platform::localAddress(net->socket, clientAddress));
    // The client is always addressed over loopback, whatever IP its socket reports.
    clientAddress.ip = platform::loopbackIp;
    net->setName("Tester");
}

void SessionTest::TearDown() {
    // The client is destroyed before the server socket is closed.
    net.reset();
    platform::closeSocket(server);
}

void SessionTest::deliverFrom(platform::Socket from, const Datagram& d) {
    ASSERT_TRUE(platform::sendTo(from, d.data(), d.size(), clientAddress));
}

void SessionTest::deliver(const Datagram& d, const Pose& pose) {
    deliverFrom(server, d);
    net->pump(pose, now);
}

std::vector<Sent> SessionTest::sent() {
    std::vector<Sent> out;
    uint8_t buffer[1500];
    for (;;) {
        platform::SocketAddress from;
        platform::NetError error;
        // Reading stops at the first negative return, which is taken to mean nothing more is
        // queued.
        const long length = platform::receiveFrom(server, buffer, sizeof buffer, from, error);
        if (length < 0) break;
        out.push_back(Sent{from, std::vector<uint8_t>(buffer, buffer + length)});
    }
    return out;
}

std::vector<Sent> SessionTest::sentOfKind(uint16_t kind) {
    // Every queued datagram is drained, so datagrams of other kinds are discarded and not seen by
    // a later sent().
    std::vector<Sent> out;
    for (Sent& s : sent())
        if (s.kind() == kind) out.push_back(std::move(s));
    return out;
}

Datagram SessionTest::nextWorld(uint32_t hostId, uint8_t started, uint8_t map, uint32_t mapRevision) {
    // Pre-incrementing tick makes each World newer than the last. The client's own entry is given
    // the room's map.
    Datagram world = worldDatagram({token, ++tick, hostId, mapRevision, started, map});
    addWorldPlayer(world, 0, ownId, "Tester", PoseFields{.map = map});
    return world;
}

void SessionTest::connect(uint32_t hostId, uint8_t started, uint8_t map) {
    net->join(serverAddress, Tag{});
    pump();
    // Exactly one kind-3 datagram must follow join. Its nonce at offset 8 is echoed in the
    // challenge and the welcome.
    const std::vector<Sent> hellos = sentOfKind(3);
    ASSERT_EQ(hellos.size(), 1u);
    joinNonce = hellos[0].at<uint64_t>(8);

    Datagram challenge(32, 32);
    challenge.u64(8, joinNonce).fill(16, 0xAB, 16);
    deliver(challenge);
    ASSERT_EQ(sentOfKind(33).size(), 1u);

    Datagram welcome(4, 28);
    welcome.u64(8, joinNonce).u64(16, token).u32(24, ownId);
    deliver(welcome);
    ASSERT_EQ(net->status, statusText::connected);
    deliver(nextWorld(hostId, started, map));
    ASSERT_EQ(val(net->world.tickSequence), tick);
    // Whatever the client sent while connecting is drained, so tests start from an empty queue.
    sent();
}

}  // namespace mp::test
