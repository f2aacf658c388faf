#pragma once
// A fake room server on a loopback socket that talks to a real Network: datagrams are written byte
// by byte at the wire offsets, independent of the packed records, and the clock is advanced by hand.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "client/session/Network.h"
#include "platform/Net.h"
#include "support/Datagram.h"

namespace mp::test {

// A packed field by value: test macros take their arguments by reference, which a packed
// field cannot give.
template <class T>
T val(T v) {
    return v;
}

// One datagram the client sent.
struct Sent {
    platform::SocketAddress to;
    std::vector<uint8_t> bytes;
    uint16_t kind() const { return readAt<uint16_t>(bytes.data(), 6); }
    template <class T>
    T at(size_t offset) const { return readAt<T>(bytes.data(), offset); }
};

// A pose as written into state packets and World entries.
struct PoseFields {
    float x = 0, y = 0, z = 0;
    uint8_t active = 1;
    float health = 100;
    uint8_t map = 0;
    uint8_t sequence = 0;
    const char* skin = "";
};
void writePose(Datagram& d, size_t at, const PoseFields& pose);
Pose makePose(const PoseFields& fields);
// A valid skeleton of boneCount bones with identity rotations.
void writeRig(Datagram& d, size_t at, uint8_t boneCount);
// A valid live hunter.
void writeHunter(Datagram& d, size_t at, float x);
// A valid action of type at slot (0..13) of an ActionsPacket.
void writeAction(Datagram& d, int slot, uint32_t id, uint8_t type, uint32_t target = 0);

// Player entries of a World.
constexpr size_t worldPlayers = 114;
constexpr size_t worldEntry = 113;
struct WorldFields {
    uint64_t token;
    uint32_t tick;
    uint32_t host = 0;
    uint32_t mapRevision = 1;
    uint8_t started = 0;
    uint8_t map = 0;
    uint8_t friendlyFire = 0;
    uint32_t friendlyFireSequence = 0;
};
Datagram worldDatagram(const WorldFields& fields);
void addWorldPlayer(Datagram& world, int slot, uint32_t id, const char* name, const PoseFields& pose = {});

class SessionTest : public ::testing::Test {
public:
    static constexpr uint64_t token = 0x1122334455667788ull;
    static constexpr uint32_t ownId = 7;

protected:
    void SetUp() override;
    void TearDown() override;

    // The fake server's datagram to the client, then one pump at now.
    void deliver(const Datagram& d, const Pose& pose = Pose{});
    void deliverFrom(platform::Socket from, const Datagram& d);
    void pump(const Pose& pose = Pose{}) { net->pump(pose, now); }
    // Everything the client sent since the last call.
    std::vector<Sent> sent();
    std::vector<Sent> sentOfKind(uint16_t kind);

    // Joins through the whole handshake and files a first World (tick 1) listing the client in slot 0.
    void connect(uint32_t hostId = 0, uint8_t started = 0, uint8_t map = 0);
    // A World like the one connect files, with the next tick sequence.
    Datagram nextWorld(uint32_t hostId, uint8_t started = 0, uint8_t map = 0, uint32_t mapRevision = 1);

    std::unique_ptr<Network> net;
    platform::Socket server = platform::invalidSocket;
    platform::SocketAddress serverAddress{};
    platform::SocketAddress clientAddress{};
    uint64_t now = 1000000;
    uint64_t joinNonce = 0;
    uint32_t tick = 0;
};

}  // namespace mp::test
