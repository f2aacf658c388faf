/*
 * Tests the relay core by calling relayControlDatagram, relayGuestDatagram and relayExpire
 * directly with chosen millisecond times, with no real sockets or clock. The four callbacks given
 * to relayStart write every send, log line and closed socket into the one global Io. SetUp resets
 * Io and starts the core with ports 40000..40003 and four rooms, and TearDown shuts it down, so
 * each test begins with no rooms. Server builds keyed frames with a rising counter, and openRoom
 * runs register, challenge and answer to get a port. Checks read io.sent right after clearing it,
 * so each clear must come before the step it checks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "relay/RelayFixtures.h"
#include "tools/relay/Relay.h"

namespace {

using mp::platform::ipv4;
using mp::platform::Socket;
using mp::platform::SocketAddress;
using namespace mp::test;
namespace relay = mp::relay;

// Replies to servers must leave on this socket, which is checked against Sent::socket.
constexpr Socket controlSocket = 7;
constexpr SocketAddress serverA{ipv4(127, 0, 0, 1), 5000};
constexpr SocketAddress serverB{ipv4(127, 0, 0, 1), 5001};
// Every endpoint frame must carry this address as its guestIp.
constexpr uint32_t advertised = ipv4(198, 51, 99, 1);

struct Sent {
    Socket socket;
    std::vector<uint8_t> bytes;
    SocketAddress to;
};

// This is a global because the callbacks are plain function pointers with no context argument, and
// SetUp replaces it with an empty Io.
struct Io {
    std::vector<Sent> sent;
    std::vector<std::string> log;
    // Ports that openRoomSocket refuses, as if another program held them.
    std::set<uint16_t> busyPorts;
    std::vector<Socket> closed;
} io;

// The fake socket is 10000 plus the port, so port 40000 gives socket 50000, which the close test
// looks for in io.closed.
Socket openRoomSocket(uint32_t, uint16_t port) {
    return io.busyPorts.count(port) ? mp::platform::invalidSocket : Socket(10000 + port);
}
void closeRoomSocket(Socket socket) { io.closed.push_back(socket); }
bool sendTo(Socket socket, const void* data, size_t length, const SocketAddress& to) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    io.sent.push_back({socket, std::vector<uint8_t>(bytes, bytes + length), to});
    // Every send is recorded and reported as a success.
    return true;
}
void logLine(const char* line) { io.log.emplace_back(line); }

// A room server as the relay sees it: a link id, a counter and an address.
struct Server {
    SocketAddress address;
    uint64_t linkId;
    // Pre-incremented by frame, so each built frame carries a new counter even if it is never
    // sent.
    uint64_t counter = 0;

    // Building a frame uses up a counter value, so a later frame from the same Server never
    // repeats an earlier counter.
    std::vector<uint8_t> frame(uint8_t type, const void* payload, size_t length, SocketAddress guest = {},
                               const mp::Tag& key = relayKey) {
        return makeFrame(type, linkId, ++counter, guest, payload, length, key);
    }
    void send(const std::vector<uint8_t>& bytes, uint64_t now, SocketAddress from = {}) const {
        // A zero port means the frame comes from the server's own address, and any other address
        // stands for a different source.
        relay::relayControlDatagram(bytes.data(), bytes.size(), from.port ? from : address, now);
    }
    void send(uint8_t type, const void* payload, size_t length, uint64_t now, SocketAddress guest = {}) {
        send(frame(type, payload, length, guest), now);
    }
};

// Decodes what the core sent; the frame's tag must hold.
Frame decode(const Sent& sent) {
    Frame frame;
    frame.bytes = sent.bytes;
    // EXPECT rather than ASSERT, so a bad frame is reported and the test still goes on with the
    // copied bytes.
    EXPECT_TRUE(mp::readRelayFrame(frame.bytes.data(), frame.bytes.size(), frame.view));
    EXPECT_TRUE(mp::relayTagMatches(relayKey, frame.bytes.data(), frame.bytes.size()));
    return frame;
}

class RelayCore : public ::testing::Test {
protected:
    // Base time in milliseconds; tests add offsets to it, and 1000 counts as one second.
    static constexpr uint64_t t0 = 1000000;
    relay::RelayOptions options;

    void SetUp() override {
        io = Io{};
        options.listen = {ipv4(127, 0, 0, 1), 39000};
        options.key = relayKey;
        options.advertise = advertised;
        options.firstPort = 40000;
        options.lastPort = 40003;
        // Four rooms and four ports, 40000..40003 inclusive, so RoomsAndPortsAreLimited can use up
        // either limit.
        options.rooms = 4;
        ASSERT_TRUE(relay::relayStart(options, controlSocket, {&openRoomSocket, &closeRoomSocket, &sendTo, &logLine}));
    }
    void TearDown() override { relay::relayShutdown(); }

    // Register, challenge, answer; returns the port the room was given (0 when none).
    uint16_t openRoom(Server& server, uint64_t now) {
        const uint8_t zeros[16] = {};
        io.sent.clear();
        server.send(mp::relayRegister, zeros, 16, now);
        // No challenge means no room, and the caller gets 0.
        if (io.sent.size() != 1)
            return 0;
        const Frame challenge = decode(io.sent[0]);
        EXPECT_EQ(challenge.type(), mp::relayChallenge);
        EXPECT_EQ(challenge.view.header.linkId, server.linkId);
        EXPECT_EQ(io.sent[0].socket, controlSocket);
        EXPECT_TRUE(io.sent[0].to == server.address);
        io.sent.clear();
        // The answer echoes the 16 challenge payload bytes, sent under the server's next counter.
        server.send(mp::relayAnswer, challenge.payload(), 16, now);
        if (io.sent.size() != 1)
            return 0;
        const Frame endpoint = decode(io.sent[0]);
        EXPECT_EQ(endpoint.type(), mp::relayEndpoint);
        EXPECT_EQ(endpoint.view.length, 0u);
        EXPECT_EQ(endpoint.view.header.guestIp, advertised);
        io.sent.clear();
        return endpoint.view.header.guestPort;
    }

    // Returns the slot index whose room uses port, or -1 when no slot does.
    int roomOnPort(uint16_t port) const {
        for (int i = 0; i < relay::relayRoomSlots(); ++i)
            if (relay::relayRoomPort(i) == port)
                return i;
        return -1;
    }
};

// A register alone opens nothing. Each wrong answer below draws no reply and opens no room, and
// afterwards the right answer still opens port 40000, so failed attempts leave the pending
// challenge usable.
TEST_F(RelayCore, RoomOpensOnlyAfterTheChallengeIsAnswered) {
    Server server{serverA, 0x1111};
    const uint8_t zeros[16] = {};
    server.send(mp::relayRegister, zeros, 16, t0);
    ASSERT_EQ(io.sent.size(), 1u);
    EXPECT_EQ(relay::relayOpenRooms(), 0);
    const Frame challenge = decode(io.sent[0]);
    ASSERT_EQ(challenge.view.length, 16u);
    std::vector<uint8_t> answer(challenge.payload(), challenge.payload() + 16);
    io.sent.clear();

    auto wrong = answer;
    // One flipped bit is enough to turn the echo into a wrong answer.
    wrong[0] ^= 1;
    Server otherLink{serverA, 0x2222};
    const struct {
        const char* name;
        std::vector<uint8_t> frame;
        SocketAddress from;
    } refused[] = {
        {"wrong bytes", server.frame(mp::relayAnswer, wrong.data(), 16), serverA},
        {"another source", server.frame(mp::relayAnswer, answer.data(), 16), serverB},
        {"another link", otherLink.frame(mp::relayAnswer, answer.data(), 16), serverA},
        {"another key", server.frame(mp::relayAnswer, answer.data(), 16, {}, wrongKey), serverA},
        {"short answer", server.frame(mp::relayAnswer, answer.data(), 15), serverA},
        {"keep-alive of an unknown link", server.frame(mp::relayKeepAlive, nullptr, 0), serverA},
        {"close of an unknown link", server.frame(mp::relayClose, nullptr, 0), serverA},
        {"guest datagram of an unknown link", server.frame(mp::relayToGuest, "12345678", 8, {ipv4(1, 2, 3, 4), 9}),
         serverA},
    };
    // All refused frames arrive at t0 + 1, inside the challenge's time window, so only their
    // contents decide the outcome.
    for (const auto& c : refused) {
        relay::relayControlDatagram(c.frame.data(), c.frame.size(), c.from, t0 + 1);
        EXPECT_TRUE(io.sent.empty()) << c.name;
        EXPECT_EQ(relay::relayOpenRooms(), 0) << c.name;
    }

    server.send(mp::relayAnswer, answer.data(), 16, t0 + 2);
    ASSERT_EQ(io.sent.size(), 1u);
    const Frame endpoint = decode(io.sent[0]);
    EXPECT_EQ(endpoint.type(), mp::relayEndpoint);
    EXPECT_EQ(endpoint.view.header.guestIp, advertised);
    EXPECT_EQ(endpoint.view.header.guestPort, 40000);
    EXPECT_EQ(relay::relayOpenRooms(), 1);
    ASSERT_EQ(io.log.size(), 1u);
    EXPECT_EQ(io.log[0], "Room opened: port 40000, server 127.0.0.1:5000\n");
}

// registeredAt is the first millisecond of a bucket. Delays up to 19999 must open a room and 20000
// must not, which covers the registering bucket and the next one.
TEST_F(RelayCore, ChallengeHoldsForTheNextTimeBucketOnly) {
    const struct {
        uint64_t answerDelay;
        bool opens;
    } cases[] = {{0, true}, {9999, true}, {10000, true}, {19999, true}, {20000, false}};
    uint64_t link = 100;
    for (const auto& c : cases) {
        // A fresh link id per case keeps an earlier case's link from affecting the next one.
        Server server{serverA, ++link};
        const uint64_t registeredAt = 10 * relay::challengeBucketMs;  // first millisecond of a bucket
        const uint8_t zeros[16] = {};
        io.sent.clear();
        server.send(mp::relayRegister, zeros, 16, registeredAt);
        ASSERT_EQ(io.sent.size(), 1u);
        const Frame challenge = decode(io.sent[0]);
        io.sent.clear();
        server.send(mp::relayAnswer, challenge.payload(), 16, registeredAt + c.answerDelay);
        EXPECT_EQ(io.sent.size(), c.opens ? 1u : 0u) << c.answerDelay;
        // The close runs even when the answer was refused, and zero open rooms afterwards shows
        // each case leaves nothing behind.
        server.send(mp::relayClose, nullptr, 0, registeredAt + c.answerDelay);
        EXPECT_EQ(relay::relayOpenRooms(), 0);
    }
}

// Once the room is open, a repeated register and each fresh keep-alive get an endpoint reply.
// Replays, other sources, other keys, payloads and types the server may not send get nothing, and
// none of them stop a later keep-alive from working.
TEST_F(RelayCore, OpenRoomAnswersRegistersAndKeepAlivesWithItsEndpoint) {
    Server server{serverA, 0x1234};
    ASSERT_EQ(openRoom(server, t0), 40000);
    const uint8_t zeros[16] = {};
    const auto keepAlive = server.frame(mp::relayKeepAlive, nullptr, 0);
    const struct {
        const char* name;
        std::vector<uint8_t> frame;
        SocketAddress from;
        bool answered;
    } cases[] = {
        {"register again", server.frame(mp::relayRegister, zeros, 16), serverA, true},
        {"keep-alive", keepAlive, serverA, true},
        {"keep-alive replayed", keepAlive, serverA, false},
        {"keep-alive from another source", server.frame(mp::relayKeepAlive, nullptr, 0), serverB, false},
        {"keep-alive under another key", server.frame(mp::relayKeepAlive, nullptr, 0, {}, wrongKey), serverA, false},
        {"keep-alive with a payload", server.frame(mp::relayKeepAlive, zeros, 1), serverA, false},
        {"a relay-only type", server.frame(mp::relayFromGuest, zeros, 16, {ipv4(1, 2, 3, 4), 5}), serverA, false},
        {"unknown type", server.frame(9, nullptr, 0), serverA, false},
        {"keep-alive after all that", server.frame(mp::relayKeepAlive, nullptr, 0), serverA, true},
    };
    // Each endpoint reply must carry a higher counter than the one answered before it.
    uint64_t lastCounter = 1;
    for (const auto& c : cases) {
        io.sent.clear();
        relay::relayControlDatagram(c.frame.data(), c.frame.size(), c.from, t0 + 5);
        ASSERT_EQ(io.sent.size(), c.answered ? 1u : 0u) << c.name;
        if (!c.answered)
            continue;
        const Frame endpoint = decode(io.sent[0]);
        EXPECT_EQ(endpoint.type(), mp::relayEndpoint) << c.name;
        EXPECT_EQ(endpoint.view.header.guestPort, 40000) << c.name;
        EXPECT_GT(endpoint.view.header.counter, lastCounter) << c.name;
        lastCounter = endpoint.view.header.counter;
    }
}

TEST_F(RelayCore, GuestsAreWrappedAndAnswersUnwrapped) {
    Server server{serverA, 0x77};
    ASSERT_EQ(openRoom(server, t0), 40000);
    const int room = roomOnPort(40000);
    ASSERT_GE(room, 0);
    const Socket roomSocket = relay::relayRoomSocket(room);

    // The bytes 1..100 make any change in order or length show up in the memcmp.
    uint8_t datagram[100];
    for (size_t i = 0; i < sizeof datagram; ++i)
        datagram[i] = uint8_t(i + 1);
    const struct {
        const char* name;
        SocketAddress real;
        SocketAddress presented;
    } guests[] = {
        {"loopback guest gets slot 0's label", {ipv4(127, 0, 0, 1), 6000}, {ipv4(10, 99, 0, 1), 6000}},
        {"public guest as it is", {ipv4(198, 51, 99, 50), 7000}, {ipv4(198, 51, 99, 50), 7000}},
        {"private guest as it is", {ipv4(192, 168, 1, 9), 7000}, {ipv4(192, 168, 1, 9), 7000}},
        {"guest inside the label range gets slot 3's label", {ipv4(10, 99, 0, 1), 7000}, {ipv4(10, 99, 0, 4), 7000}},
        {"second loopback guest gets slot 4's label", {ipv4(127, 0, 0, 1), 6001}, {ipv4(10, 99, 0, 5), 6001}},
    };
    // Guests keep their slot. On the second pass the same real addresses must get the same
    // presented addresses.
    for (int pass = 0; pass < 2; ++pass) {  // the second pass proves the labels stay put
        for (const auto& g : guests) {
            io.sent.clear();
            relay::relayGuestDatagram(room, datagram, sizeof datagram, g.real, t0 + 10);
            ASSERT_EQ(io.sent.size(), 1u) << g.name;
            EXPECT_EQ(io.sent[0].socket, controlSocket);
            EXPECT_TRUE(io.sent[0].to == serverA);
            const Frame frame = decode(io.sent[0]);
            EXPECT_EQ(frame.type(), mp::relayFromGuest) << g.name;
            EXPECT_EQ(frame.view.header.linkId, server.linkId);
            EXPECT_TRUE(mp::relayGuest(frame.view.header) == g.presented) << g.name;
            ASSERT_EQ(frame.view.length, sizeof datagram);
            EXPECT_EQ(std::memcmp(frame.payload(), datagram, sizeof datagram), 0);
        }
    }

    for (const auto& g : guests) {
        io.sent.clear();
        // The server writes to the presented address, and the relay must send from the room socket
        // to the real address with only the 50 payload bytes.
        server.send(mp::relayToGuest, datagram, 50, t0 + 11, g.presented);
        ASSERT_EQ(io.sent.size(), 1u) << g.name;
        EXPECT_EQ(io.sent[0].socket, roomSocket);
        EXPECT_TRUE(io.sent[0].to == g.real) << g.name;
        EXPECT_EQ(io.sent[0].bytes, std::vector<uint8_t>(datagram, datagram + 50));
    }

    // Nobody else is reachable through the room, and datagrams outside 8..1200 bytes stay.
    std::vector<uint8_t> big(1201, 1);
    // All cases reuse the 1201-byte buffer with their own length, so only the address or the
    // length decides the refusal.
    const struct {
        const char* name;
        SocketAddress to;
        size_t length;
    } refused[] = {
        {"a stranger", {ipv4(198, 51, 99, 77), 7000}, 50},
        {"a loopback guest's real address", {ipv4(127, 0, 0, 1), 6000}, 50},
        {"a label's address with another port", {ipv4(10, 99, 0, 1), 6001}, 50},
        {"a 7-byte datagram", {ipv4(10, 99, 0, 1), 6000}, 7},
    };
    for (const auto& c : refused) {
        io.sent.clear();
        server.send(mp::relayToGuest, big.data(), c.length, t0 + 12, c.to);
        EXPECT_TRUE(io.sent.empty()) << c.name;
    }
    // From the guest side, 7 and 1201 bytes are dropped and 1200 passes, so the accepted range is
    // 8..1200 inclusive.
    for (size_t length : {size_t(7), size_t(1201)}) {
        io.sent.clear();
        relay::relayGuestDatagram(room, big.data(), length, guests[0].real, t0 + 12);
        EXPECT_TRUE(io.sent.empty()) << length;
    }
    io.sent.clear();
    relay::relayGuestDatagram(room, big.data(), 1200, guests[0].real, t0 + 12);
    EXPECT_EQ(io.sent.size(), 1u);
}

TEST_F(RelayCore, LabelsDifferBetweenRooms) {
    Server first{serverA, 1}, second{serverB, 2};
    ASSERT_EQ(openRoom(first, t0), 40000);
    ASSERT_EQ(openRoom(second, t0), 40001);
    const SocketAddress guest{ipv4(127, 0, 0, 1), 6000};
    const uint8_t datagram[8] = {};
    relay::relayGuestDatagram(roomOnPort(40001), datagram, 8, guest, t0);
    ASSERT_EQ(io.sent.size(), 1u);
    EXPECT_TRUE(io.sent[0].to == serverB);
    EXPECT_TRUE((mp::relayGuest(decode(io.sent[0]).view.header) == SocketAddress{ipv4(10, 99, 0, 17), 6000}));
}

// A close frees its room at once, logs it and closes its socket. The silent room, last heard at
// t0, is still open at exactly t0 + roomSilenceMs and is gone one millisecond later.
TEST_F(RelayCore, CloseAndSilenceFreeTheRoom) {
    Server closing{serverA, 10}, silent{serverB, 11};
    ASSERT_EQ(openRoom(closing, t0), 40000);
    ASSERT_EQ(openRoom(silent, t0), 40001);
    io.log.clear();

    closing.send(mp::relayClose, nullptr, 0, t0 + 100);
    EXPECT_EQ(relay::relayOpenRooms(), 1);
    ASSERT_EQ(io.log.size(), 1u);
    EXPECT_EQ(io.log[0], "Room closed: port 40000, server 127.0.0.1:5000\n");
    // 10000 + 40000 is the fake socket that openRoomSocket gave port 40000.
    EXPECT_EQ(io.closed, std::vector<Socket>{10000 + 40000});
    // The link is gone: its keep-alives get nothing.
    io.sent.clear();
    closing.send(mp::relayKeepAlive, nullptr, 0, t0 + 101);
    EXPECT_TRUE(io.sent.empty());

    relay::relayExpire(t0 + relay::roomSilenceMs);
    EXPECT_EQ(relay::relayOpenRooms(), 1);
    relay::relayExpire(t0 + relay::roomSilenceMs + 1);
    EXPECT_EQ(relay::relayOpenRooms(), 0);
    ASSERT_EQ(io.log.size(), 2u);
    EXPECT_EQ(io.log[1], "Room timed out: port 40001, server 127.0.0.1:5001\n");

    // Keep-alives keep a room.
    Server kept{serverA, 12};
    // The keep-alive at t0 + 60000 keeps this room, opened at t0 + 40000, through the expiry at t0
    // + 80000.
    const uint16_t port = openRoom(kept, t0 + 40000);
    ASSERT_NE(port, 0);
    kept.send(mp::relayKeepAlive, nullptr, 0, t0 + 60000);
    relay::relayExpire(t0 + 80000);
    EXPECT_EQ(relay::relayOpenRooms(), 1);
}

// 40001 is busy, so the first three rooms take 40000, 40002 and 40003, and the fourth gets none.
// When 40001 frees, the fourth server gets it, and the fifth is refused because four rooms are
// open.
TEST_F(RelayCore, RoomsAndPortsAreLimited) {
    io.busyPorts = {40001};
    Server servers[5] = {{serverA, 1}, {serverA, 2}, {serverA, 3}, {serverA, 4}, {serverA, 5}};
    EXPECT_EQ(openRoom(servers[0], t0), 40000);
    EXPECT_EQ(openRoom(servers[1], t0), 40002);  // 40001 is taken by someone else
    EXPECT_EQ(openRoom(servers[2], t0), 40003);
    EXPECT_EQ(openRoom(servers[3], t0), 0);  // no port left
    io.busyPorts.clear();
    // servers[3] tries again. Its counter has kept rising since its first attempt, so this
    // register is not a replay.
    EXPECT_EQ(openRoom(servers[3], t0), 40001);
    EXPECT_EQ(openRoom(servers[4], t0), 0);  // four rooms at most
    EXPECT_EQ(relay::relayOpenRooms(), 4);
}

// guestsPerRoom guests fill the room at t0, and a newcomer is refused a second later. Guests 1..
// speak again 500 ms before later, so only guest 0 has been silent longer than guestIdleMs, and
// the newcomer takes its slot and its label 10.99.0.1.
TEST_F(RelayCore, GuestsPerRoomAreLimitedAndIdleOnesMakeWay) {
    Server server{serverA, 1};
    ASSERT_EQ(openRoom(server, t0), 40000);
    const int room = roomOnPort(40000);
    const uint8_t datagram[8] = {};
    for (int i = 0; i < relay::guestsPerRoom; ++i)
        relay::relayGuestDatagram(room, datagram, 8, {ipv4(127, 0, 0, 1), uint16_t(6000 + i)}, t0);
    EXPECT_EQ(io.sent.size(), size_t(relay::guestsPerRoom));
    io.sent.clear();
    const SocketAddress late{ipv4(127, 0, 0, 1), 7000};
    relay::relayGuestDatagram(room, datagram, 8, late, t0 + 1000);
    EXPECT_TRUE(io.sent.empty());

    // Everyone but guest 0 keeps talking; once guest 0 has been silent long enough its slot frees.
    const uint64_t later = t0 + relay::guestIdleMs + 1;
    for (int i = 1; i < relay::guestsPerRoom; ++i)
        relay::relayGuestDatagram(room, datagram, 8, {ipv4(127, 0, 0, 1), uint16_t(6000 + i)}, later - 500);
    io.sent.clear();
    relay::relayGuestDatagram(room, datagram, 8, late, later);
    ASSERT_EQ(io.sent.size(), 1u);
    EXPECT_TRUE((mp::relayGuest(decode(io.sent[0]).view.header) == SocketAddress{ipv4(10, 99, 0, 1), 7000}));
}

// All 20000 datagrams share time t0, so no tokens refill and exactly guestRate.burst get through.
// A second guest in the same room and the flooder's own address in another room still get through,
// so the limit is per guest in each room.
TEST_F(RelayCore, AFloodingGuestCannotStarveTheOthers) {
    Server first{serverA, 1}, second{serverB, 2};
    ASSERT_EQ(openRoom(first, t0), 40000);
    ASSERT_EQ(openRoom(second, t0), 40001);
    const int flooded = roomOnPort(40000), quiet = roomOnPort(40001);
    const uint8_t datagram[8] = {};
    const SocketAddress flooder{ipv4(127, 0, 0, 1), 6000}, neighbour{ipv4(127, 0, 0, 1), 6001};

    for (int i = 0; i < 20000; ++i)
        relay::relayGuestDatagram(flooded, datagram, 8, flooder, t0);
    EXPECT_EQ(io.sent.size(), size_t(relay::guestRate.burst));
    io.sent.clear();
    relay::relayGuestDatagram(flooded, datagram, 8, neighbour, t0);
    relay::relayGuestDatagram(quiet, datagram, 8, flooder, t0);
    EXPECT_EQ(io.sent.size(), 2u);

    // A second later the flooder has its rate again, not more.
    io.sent.clear();
    // After 1000 ms the drained flooder gets exactly perSecond more, with no saved-up burst on
    // top.
    for (int i = 0; i < 20000; ++i)
        relay::relayGuestDatagram(flooded, datagram, 8, flooder, t0 + 1000);
    EXPECT_EQ(io.sent.size(), size_t(relay::guestRate.perSecond));

    // Many sources at once: new guests are admitted at a bounded rate.
    io.sent.clear();
    // A thousand new source ports in one millisecond must not let more than newGuestRate.burst
    // datagrams through.
    for (int i = 0; i < 1000; ++i)
        relay::relayGuestDatagram(quiet, datagram, 8, {ipv4(127, 0, 0, 1), uint16_t(20000 + i)}, t0 + 1000);
    EXPECT_LE(io.sent.size(), size_t(relay::newGuestRate.burst));
}

TEST_F(RelayCore, AFloodingServerOrStrangerCannotStarveOtherRooms) {
    Server loud{serverA, 1}, other{serverB, 2};
    ASSERT_EQ(openRoom(loud, t0), 40000);
    ASSERT_EQ(openRoom(other, t0), 40001);
    const uint8_t datagram[8] = {};
    relay::relayGuestDatagram(roomOnPort(40000), datagram, 8, {ipv4(127, 0, 0, 1), 6000}, t0);
    relay::relayGuestDatagram(roomOnPort(40001), datagram, 8, {ipv4(127, 0, 0, 1), 6000}, t0);
    io.sent.clear();

    const SocketAddress label{ipv4(10, 99, 0, 1), 6000};
    int forwarded = 0;
    // The extra 1000 frames at the same t0 show that serverRate.burst is a hard cap.
    for (uint32_t i = 0; i < relay::serverRate.burst + 1000; ++i) {
        loud.send(mp::relayToGuest, "12345678", 8, t0, label);
        forwarded += int(io.sent.size());
        io.sent.clear();
    }
    EXPECT_EQ(forwarded, int(relay::serverRate.burst));
    other.send(mp::relayToGuest, "12345678", 8, t0, {ipv4(10, 99, 0, 17), 6000});
    EXPECT_EQ(io.sent.size(), 1u);

    // Registrations of new links share a fixed budget of keyed hashes.
    io.sent.clear();
    const uint8_t zeros[16] = {};
    for (uint64_t link = 1000; link < 2000; ++link) {
        // Each stranger uses a new link id from serverB, so every register counts as an unknown
        // link.
        Server stranger{serverB, link};
        stranger.send(mp::relayRegister, zeros, 16, t0);
    }
    // Opening the two rooms spent two each (register and answer).
    EXPECT_EQ(io.sent.size(), size_t(relay::unknownLinkRate.burst - 4));
    io.sent.clear();
    // A keep-alive from a known link still gets its endpoint reply after the unknown-link budget
    // is spent.
    other.send(mp::relayKeepAlive, nullptr, 0, t0);
    EXPECT_EQ(io.sent.size(), 1u);
}

}  // namespace
