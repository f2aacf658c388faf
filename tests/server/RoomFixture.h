#pragma once
// A room reset for each test, fed datagrams with a hand-advanced clock; every send is captured.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Bytes.h"
#include "platform/Net.h"
#include "protocol/Tag.h"
#include "server/Tick.h"

namespace mp::test {

struct Sent {
    platform::SocketAddress to;
    std::vector<uint8_t> bytes;
    uint16_t kind() const { return readAt<uint16_t>(bytes.data(), 6); }
    uint64_t token() const { return readAt<uint64_t>(bytes.data(), 8); }
};

struct Player {
    platform::SocketAddress address;
    uint64_t token = 0;
    uint32_t id = 0;
    uint32_t stateSequence = 0;
    uint32_t chatSequence = 0;
};

// Where a pose stands and what it holds.
struct PoseSpec {
    float x = 0, y = 0, z = 0;
    uint8_t active = 1;
    float health = 100;
    uint16_t weapon = 0;
    uint8_t map = 0;
    uint8_t sequence = 0;
    const char* skin = "";
};

// A packed field as a plain value: assertion macros take references, which packed fields cannot bind.
template <class T>
T copyOf(T value) {
    return value;
}

platform::SocketAddress loopbackAt(uint16_t port);
platform::SocketAddress remoteAt(uint8_t last, uint16_t port);  // 203.0.113.last: never host-eligible by address

void writePose(Bytes& bytes, size_t at, const PoseSpec& pose);
// A valid skeleton of boneCount bones with identity rotations.
void writeRig(Bytes& bytes, size_t at, uint8_t boneCount);
// A valid live hunter at a position.
void writeHunter(Bytes& bytes, size_t at, float x, float y, float z, uint8_t state = 1, float health = 100);

class RoomFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void feed(const Bytes& datagram, const platform::SocketAddress& from);
    // Around every call into the server (handle and tick).
    virtual void enterServer() {}
    virtual void leaveServer() {}
    void advance(uint64_t ms) { now += ms; }
    void tick();

    // Hello, challenge, proof; returns the answer's kind (4, 8, 34) or 0 when nothing came back.
    uint16_t join(Player& player, const char* name, const Tag* hostCode = nullptr, uint64_t nonce = 0);
    Player joined(const platform::SocketAddress& address, const char* name);
    // Sends the next state packet of player under the room's current map revision.
    void state(Player& player, const PoseSpec& pose, const char* name = "player");
    void stateAtRevision(Player& player, const PoseSpec& pose, uint32_t mapRevision, const char* name = "player");
    void start(const Player& host, uint8_t map = 1, uint8_t story = 0, uint8_t friendlyFire = 0);
    // Host and guest in a started match on map, both active at the given positions.
    void startedMatch(uint8_t map = 1, uint8_t friendlyFire = 0);

    std::vector<Sent> sentTo(const Player& player) const;
    std::vector<uint16_t> kindsTo(const Player& player) const;
    size_t countOfKind(uint16_t kind) const;
    void clearSent();

    uint64_t now = 1'000'000;
    platform::Socket socket = 7;
    Player host, guest;
    uint64_t nextNonce = 1000;
    LoopState loop{};
};

extern std::vector<Sent> captured;
// The event lines the room printed since the test began.
extern std::vector<std::string> events;

}  // namespace mp::test
