// KRVServer as a user runs it: console lines, exit codes, and rooms played over loopback.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Random.h"
#include "platform/SharedKey.h"
#include "protocol/Credentials.h"
#include "support/ChildProcess.h"
#include "support/RoomClient.h"

namespace mp::test {
namespace {

// Fixture that runs one KRVServer child per test, plus an optional helper child used as the
// server's owner, and any number of RoomClients on the loopback port it picked; every test builds
// on startServer, client or joinedClient and playUntil.
class ServerProcessTest : public ::testing::Test {
protected:
    // Clients are closed first, then the server and the helper are stopped, so no client is left
    // talking to a port whose server is gone.
    void TearDown() override {
        for (RoomClient& client : clients)
            closeClient(client);
        stopChild(server);
        stopChild(helper);
    }

    // Starts KRVServer on a free loopback port and waits for its banner.
    void startServer(std::vector<std::string> args) {
        port = freeLoopbackPort();
        args.push_back("--port");
        args.push_back(std::to_string(port));
        ASSERT_TRUE(spawnProgram(server, "KRVServer", args));
        // The banner ends with "players\n", as BannerOfALoopbackRoom shows, so its arrival means
        // the server is bound and ready; on timeout both captured streams are printed.
        ASSERT_TRUE(waitForOutput(server, "players\n", 5000)) << server.out << server.err;
    }

    // EXPECT rather than ASSERT, so a failed open still returns a usable reference and the test
    // goes on to report later failures.
    RoomClient& client(const char* name) {
        clients.emplace_back();
        RoomClient& c = clients.back();
        EXPECT_TRUE(openClient(c, platform::SocketAddress{platform::loopbackIp, port}, name));
        return c;
    }

    // A null hostCode is a plain join; any join result other than 4 fails the test but still
    // returns the client.
    RoomClient& joinedClient(const char* name, const Tag* hostCode = nullptr) {
        RoomClient& c = client(name);
        EXPECT_EQ(joinRoom(c, hostCode, 3000), 4) << name;
        return c;
    }

    // Keeps every client sending state until pred holds or timeoutMs pass.
    template <class Pred>
    bool playUntil(Pred pred, uint32_t timeoutMs, std::vector<RoomClient*> silent = {}) {
        const uint64_t deadline = platform::tickCount() + timeoutMs;
        uint8_t buffer[maxDatagram];
        while (platform::tickCount() < deadline) {
            for (RoomClient& c : clients) {
                // A client is kept quiet when its address is in silent; the others send one state
                // per pass.
                bool quiet = false;
                for (RoomClient* s : silent)
                    quiet = quiet || s == &c;
                // A token of 0 means no session, for example after sendLeave, so such a client
                // sends nothing but still reads.
                if (!quiet && c.token != 0)
                    sendState(c, activePose(c.world.map, 1, 2, 3));
                // A zero timeout drains every datagram already queued, until receiveOne reports
                // -1, so each client's world stays current before pred looks at it.
                while (receiveOne(c, buffer, sizeof buffer, 0) != -1) {
                }
            }
            if (pred())
                return true;
            // The 10 ms pause sets the send rate: each client sends about once per pass, roughly
            // every 10 ms plus the time of the pass.
            platform::sleepMs(10);
        }
        return false;
    }

    uint16_t port = 0;
    ChildProcess server, helper;
    std::deque<RoomClient> clients;  // stable references as clients are added
};

// Id 0 never matches, so a client that has not joined yet is never reported as present.
bool worldHas(const World& world, uint32_t id) {
    for (const WorldPlayer& p : world.players)
        if (id != 0 && p.playerId == id)
            return true;
    return false;
}

TEST_F(ServerProcessTest, BannerOfALoopbackRoom) {
    startServer({});
    EXPECT_EQ(server.out, "KORVA v1.0 pre-release | Loopback | UDP " + std::to_string(port) + " | 8 players\n");
    EXPECT_EQ(server.err, "");
}

TEST_F(ServerProcessTest, RefusedStartsAndTheirExitCodes) {
    const std::string usage =
        "Usage: KRVServer [--lan [--share] | --relay-room | --online [--share] [--dedicated] [--address "
        "IPv4[:port]] | --tunnel [--address IPv4[:port]]] [--port 27920]\n";
    // /bin/true is run and reaped first, so its pid names a process that has already exited,
    // giving an --owner that is gone.
    ChildProcess gone;
    ASSERT_TRUE(spawnChild(gone, "/bin/true", {}));
    const std::string deadPid = std::to_string(gone.pid);
    ASSERT_EQ(waitForExit(gone, 5000), 0);
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;
    } cases[] = {
        {{"--bogus"}, 2, "Unknown or incomplete server option.\n"},
        {{"--port"}, 2, "Unknown or incomplete server option.\n"},
        {{"--lan", "--online"}, 2, usage},
        {{"--relay-room", "--dedicated"}, 2, usage},
        {{"--tunnel", "--share"}, 2, usage},
        {{"--port", "0"}, 2, usage},
        {{"--port", "65536"}, 2, usage},
        {{"--port", "12a"}, 2, usage},
        {{"--owner", "12x"}, 2, ""},
        {{"--online", "--address", "10.0.0.1", "--port", "1"}, 2,
         "--address requires a public IPv4 address with an optional external port.\n"},
        {{"--owner", deadPid, "--port", "1"}, 1, ""},
    };
    // Each case must end by itself within 5 s with the expected code; stdout and stderr are
    // compared only after stopChild.
    for (const Case& c : cases) {
        ChildProcess child;
        ASSERT_TRUE(spawnProgram(child, "KRVServer", c.args));
        EXPECT_EQ(waitForExit(child, 5000), c.code) << c.args[0];
        stopChild(child);
        EXPECT_EQ(child.err, c.err) << c.args[0];
        EXPECT_EQ(child.out, "") << c.args[0];
    }
}

TEST_F(ServerProcessTest, PortInUseIsReported) {
    // Port 0 lets the OS pick a free port; holding the socket open keeps it taken while the server
    // tries to bind it.
    const platform::Socket holder = platform::openUdp(platform::loopbackIp, 0);
    platform::SocketAddress bound{};
    ASSERT_TRUE(platform::localAddress(holder, bound));
    ChildProcess child;
    ASSERT_TRUE(spawnProgram(child, "KRVServer", {"--port", std::to_string(bound.port)}));
    EXPECT_EQ(waitForExit(child, 5000), 1);
    stopChild(child);
    platform::closeSocket(holder);
    // rfind with position 0 is a prefix test: the message must start with this text, and the error
    // details after it may vary.
    EXPECT_EQ(child.err.rfind("Cannot bind UDP port " + std::to_string(bound.port) + " (Winsock ", 0), 0u) << child.err;
}

TEST_F(ServerProcessTest, PlayersSeeEachOtherChatAndStart) {
    startServer({});
    RoomClient& host = joinedClient("host");
    RoomClient& guest = joinedClient("guest");
    ASSERT_TRUE(playUntil([&] { return worldHas(guest.world, host.id) && worldHas(host.world, guest.id); }, 3000));
    EXPECT_EQ(host.world.hostId, host.id);

    // Snapshots come on the server's 33 ms tick, with consecutive tick sequences.
    World previous = guest.world;
    // gaps counts world snapshots whose tickSequence advanced by more than one since the previous
    // snapshot; worlds counts every snapshot received in the 500 ms window.
    int gaps = 0, worlds = 0;
    uint8_t buffer[maxDatagram];
    const uint64_t until = platform::tickCount() + 500;
    while (platform::tickCount() < until) {
        // Only world packets are counted; other packets and 50 ms timeouts just loop again.
        if (receiveOne(guest, buffer, sizeof buffer, 50) != kWorld)
            continue;
        ++worlds;
        EXPECT_GE(guest.world.serverTime - previous.serverTime, 33u);
        gaps += guest.world.tickSequence - previous.tickSequence > 1 ? 1 : 0;
        previous = guest.world;
    }
    EXPECT_GT(worlds, 5);
    EXPECT_EQ(gaps, 0);

    ASSERT_TRUE(sendChat(guest, "hello room"));
    // The chat counts as delivered once the server's acknowledgement brings lastAcked up to the
    // sequence sendChat used.
    ASSERT_TRUE(playUntil([&] { return guest.lastAcked == guest.chatSequence; }, 2000));
    ASSERT_TRUE(playUntil([&] { return std::string(host.chatLog.lines[4].text) == "hello room"; }, 2000));
    EXPECT_STREQ(host.chatLog.lines[4].name, "guest");

    // The host starts on map 3; the guest must then see started set and map 3 in its snapshots.
    ASSERT_TRUE(sendStart(host, 3, false, false));
    ASSERT_TRUE(waitForOutput(server, "Match started by host (id=" + std::to_string(host.id) + "), players=2\n", 3000))
        << server.out;
    ASSERT_TRUE(playUntil([&] { return guest.world.started == 1 && guest.world.map == 3; }, 2000));
    // The log line of every player once a second.
    EXPECT_TRUE(waitForOutput(server, " name=guest seq=", 3000));
}

TEST_F(ServerProcessTest, HostLeavingEndsTheMatch) {
    startServer({});
    RoomClient& host = joinedClient("host");
    RoomClient& guest = joinedClient("guest");
    ASSERT_TRUE(playUntil([&] { return worldHas(guest.world, host.id); }, 3000));
    sendStart(host, 1, false, false);
    ASSERT_TRUE(playUntil([&] { return guest.world.started == 1; }, 3000));
    const uint32_t revision = guest.world.mapRevision;
    sendLeave(host);
    // Clearing the token stops playUntil from sending for the departed host, so only its leave can
    // remove it.
    host.token = 0;
    ASSERT_TRUE(playUntil([&] { return !worldHas(guest.world, host.id); }, 3000));
    EXPECT_EQ(guest.world.started, 0);
    // Ending the match must bump mapRevision by exactly one, and the host role must pass to the
    // guest.
    EXPECT_EQ(guest.world.mapRevision, revision + 1);
    EXPECT_EQ(guest.world.hostId, guest.id);
}

TEST_F(ServerProcessTest, SilentPlayerDisappearsAfterEightSeconds) {
    startServer({});
    RoomClient& talker = joinedClient("talker");
    RoomClient& silent = joinedClient("silent");
    ASSERT_TRUE(playUntil([&] { return worldHas(talker.world, silent.id); }, 3000));
    const uint64_t quietFrom = platform::tickCount();
    // Only talker keeps sending; the 12 s timeout leaves room beyond the expected eight seconds.
    ASSERT_TRUE(playUntil([&] { return !worldHas(talker.world, silent.id); }, 12000, {&silent}));
    // 7900 rather than 8000 leaves 100 ms of slack between the test's clock and the server's.
    EXPECT_GE(platform::tickCount() - quietFrom, 7900u);
}

TEST_F(ServerProcessTest, ServerEndsWithItsOwner) {
    ASSERT_TRUE(spawnChild(helper, "/bin/sleep", {"30"}));
    startServer({"--owner", std::to_string(helper.pid)});
    // With its owner gone, the server must exit by itself with code 0 within 3 s.
    stopChild(helper);
    EXPECT_EQ(waitForExit(server, 3000), 0);
}

TEST_F(ServerProcessTest, TunnelRoomTakesItsHostCodeFromTheOwner) {
    ASSERT_TRUE(spawnChild(helper, "/bin/sleep", {"30"}));
    Tag key;
    // A random key is published under the helper's pid, which the server is given as --owner and
    // from which it must take its host code.
    ASSERT_TRUE(platform::randomBytes(key.bytes, sizeof key.bytes));
    const platform::SharedSection section = publishLocalRoomKey(uint32_t(helper.pid), key);
    ASSERT_NE(section, platform::noSharedSection);
    startServer({"--tunnel", "--owner", std::to_string(helper.pid)});
    ASSERT_TRUE(waitForOutput(server, "Share the public IPv4 address", 3000));
    EXPECT_NE(server.out.find("| UDP tunnel |"), std::string::npos);
    EXPECT_NE(server.out.find("UDP tunnel target: 127.0.0.1:" + std::to_string(port) + "\n"), std::string::npos);
    // In this mode the host code comes from the owner, so it must not be printed.
    EXPECT_EQ(server.out.find("Private host code"), std::string::npos);

    RoomClient& plain = joinedClient("plain");
    RoomClient& owner = joinedClient("owner", &key);
    ASSERT_TRUE(playUntil([&] { return plain.world.hostId != 0; }, 3000));
    EXPECT_EQ(plain.world.hostId, owner.id);
    EXPECT_EQ(plain.world.roomMode, 2);
    EXPECT_EQ(plain.world.endpointState, 4);
    Tag wrong = key;
    // Flipping one bit of the key must be enough for the join to be refused with result 34.
    wrong.bytes[0] ^= 1;
    RoomClient& impostor = client("impostor");
    EXPECT_EQ(joinRoom(impostor, &wrong, 3000), 34);
    platform::closeSharedSection(section);
    // The endpoint never changed, so its line was printed once over the whole run.
    collectOutput(server);
    size_t hints = 0;
    for (size_t at = server.out.find("Share the public IPv4"); at != std::string::npos;
         at = server.out.find("Share the public IPv4", at + 1))
        ++hints;
    EXPECT_EQ(hints, 1u) << server.out;
}

TEST_F(ServerProcessTest, TunnelRoomWithoutTheOwnersKeyDoesNotStart) {
    ASSERT_TRUE(spawnChild(helper, "/bin/sleep", {"30"}));
    ChildProcess child;
    ASSERT_TRUE(spawnProgram(child, "KRVServer", {"--tunnel", "--owner", std::to_string(helper.pid), "--port", "1"}));
    EXPECT_EQ(waitForExit(child, 5000), 1);
    stopChild(child);
    EXPECT_EQ(child.err, "Could not initialize the room credentials.\n");
}

TEST_F(ServerProcessTest, DedicatedRoomPrintsTheHostCodeThatMakesAHost) {
    startServer({"--online", "--dedicated"});
    ASSERT_TRUE(waitForOutput(server, "Private host code: ", 3000));
    // 19 is the length of "Private host code: ", so at points at the 32 characters of the code
    // itself.
    const size_t at = server.out.find("Private host code: ") + 19;
    Tag code;
    ASSERT_TRUE(parseHostCode(server.out.substr(at, 32).c_str(), code)) << server.out;
    RoomClient& plain = joinedClient("plain");
    ASSERT_TRUE(playUntil([&] { return plain.world.tickSequence != 0; }, 3000));
    EXPECT_EQ(plain.world.hostId, 0u);  // from 127.0.0.1 but without the code: not eligible here
    RoomClient& holder = joinedClient("holder", &code);
    ASSERT_TRUE(playUntil([&] { return plain.world.hostId == holder.id; }, 3000));
}

TEST_F(ServerProcessTest, FloodDoesNotStarveAJoinedPlayer) {
    startServer({});
    RoomClient& player = joinedClient("steady");
    ASSERT_TRUE(playUntil([&] { return player.world.tickSequence != 0; }, 3000));

    RoomClient& flooder = client("flood");
    uint8_t datagram[maxDatagram];
    uint32_t seed = 12345;
    auto next = [&] {
        // A linear congruential generator with a fixed seed makes the flood the same on every run;
        // the low 8 bits are dropped.
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    // Valid-looking packets of every length in the catalogue, mutated, plus random bytes.
    const size_t lengths[] = {16, 19, 20, 21, 28, 32, 40, 59, 60, 62, 63, 72, 101, 164, 190, 233, 880, 989, 997, 1018, 1033, 1121, 1148};
    const uint32_t worldsBefore = player.worldsReceived;
    const uint64_t startedAt = platform::tickCount();
    bool chatSent = false;
    // About 20 000 datagrams a second for 3 seconds.
    for (int i = 0; i < 60000 && platform::tickCount() - startedAt < 3000; ++i) {
        // Every third datagram is pure noise, 1 to 1200 random bytes; the other two take a length
        // from the table.
        const size_t length = i % 3 == 0 ? 1 + next() % 1200 : lengths[next() % std::size(lengths)];
        for (size_t b = 0; b < length; ++b)
            datagram[b] = uint8_t(next());
        if (i % 3 != 0) {
            // Those get the "KRVP" header with byte 6 drawn from 1 to 37; when i is also even (i
            // mod 6 is 2 or 4) the player's token follows, sent from the flooder's port.
            std::memcpy(datagram, "KRVP", 4);
            datagram[4] = 23;
            datagram[5] = 0;
            datagram[6] = uint8_t(1 + next() % 37);
            datagram[7] = 0;
            if (i % 2 == 0)
                std::memcpy(datagram + 8, &player.token, 8);  // a stolen token from the wrong port
        }
        sendRaw(flooder, datagram, length);
        // Sleeping 1 ms every 20 datagrams paces the loop at about 20 per millisecond.
        if (i % 20 == 19)
            platform::sleepMs(1);
        // Every 400 datagrams the player sends a state and both sockets are drained, so the player
        // is not dropped as silent and buffers do not fill.
        if (i % 400 == 0) {
            sendState(player, activePose(0, 0, 0, 0));
            drain(player);
            drain(flooder);
        }
        if (i == 20000 && !chatSent) {
            sendChat(player, "still here");
            chatSent = true;
        }
    }
    // resendChat is called on every pass until the ack arrives, in case the first send or its ack
    // was lost during the flood.
    ASSERT_TRUE(playUntil(
        [&] {
            resendChat(player);
            return player.lastAcked == player.chatSequence && player.chatSequence != 0;
        },
        3000));
    const uint64_t elapsed = platform::tickCount() - startedAt;
    // At least half of the ticks of the flood reached the player.
    EXPECT_GE(player.worldsReceived - worldsBefore, uint32_t(elapsed / 33 / 2));
    EXPECT_TRUE(worldHas(player.world, player.id));
    // A zero timeout only polls; -1 means the server has not exited.
    EXPECT_EQ(waitForExit(server, 0), -1);  // still running
}

}  // namespace
}  // namespace mp::test
