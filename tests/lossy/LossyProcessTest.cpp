// korva-lossy as a test runs it: between a real KRVServer and room clients over loopback.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Net.h"
#include "support/ChildProcess.h"
#include "support/RoomClient.h"

namespace mp::test {
namespace {

// Scans the players in order for a matching id; an id of 0 never matches, so a client whose id is
// still 0 reads as absent from every world.
bool worldHas(const World& world, uint32_t id) {
    for (const WorldPlayer& p : world.players)
        if (id != 0 && p.playerId == id)
            return true;
    return false;
}

// Filled in the order of the stats line; each up/down pair is datagrams first, then bytes.
struct Counters {
    unsigned games = 0;
    unsigned long long upDatagrams = 0, upBytes = 0, downDatagrams = 0, downBytes = 0, dropped = 0, duplicated = 0,
                       reordered = 0;
};

// The last stats line printed after from.
bool lastCounters(const std::string& out, size_t from, Counters& c) {
    // rfind takes the last stats line in the output; if even that one starts before from, it was
    // printed before the request and is rejected. For example, a line at offset 50 with from at
    // 120 gives false. It returns true only when all eight fields parse.
    const size_t at = out.rfind("korva-lossy: games ");
    if (at == std::string::npos || at < from)
        return false;
    return std::sscanf(out.c_str() + at,
                       "korva-lossy: games %u up %llu/%llu down %llu/%llu dropped %llu duplicated %llu reordered %llu",
                       &c.games, &c.upDatagrams, &c.upBytes, &c.downDatagrams, &c.downBytes, &c.dropped,
                       &c.duplicated, &c.reordered) == 8;
}

class LossyProcessTest : public ::testing::Test {
protected:
    // Clients are closed first, then the link, then the server.
    void TearDown() override {
        for (RoomClient& client : clients)
            closeClient(client);
        stopChild(lossy);
        stopChild(server);
    }

    void startServer() {
        // The server's port is chosen free on loopback beforehand; its output ending in
        // "players\n" is taken as the sign that it is ready.
        serverPort = freeLoopbackPort();
        ASSERT_TRUE(spawnProgram(server, "KRVServer", {"--port", std::to_string(serverPort)}));
        ASSERT_TRUE(waitForOutput(server, "players\n", 10000)) << server.out << server.err;
    }

    // Starts the link with its listening port chosen by the system and reads it from the ready line.
    void startLossy(std::vector<std::string> args) {
        // The fixed options go in front of the caller's own. "--listen 0" leaves the port to the
        // system, so the only way to learn it is the relaying line.
        args.insert(args.begin(), {"--listen", "0", "--to", "127.0.0.1:" + std::to_string(serverPort)});
        ASSERT_TRUE(spawnChild(lossy, buildDir() + "/korva-lossy", args, ChildInput::pipe));
        ASSERT_TRUE(waitForOutput(lossy, " -> 127.0.0.1:" + std::to_string(serverPort) + "\n", 10000))
            << lossy.out << lossy.err;
        unsigned port = 0;
        const size_t at = lossy.out.find("korva-lossy: relaying 127.0.0.1:");
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(std::sscanf(lossy.out.c_str() + at, "korva-lossy: relaying 127.0.0.1:%u", &port), 1);
        lossyPort = uint16_t(port);
    }

    RoomClient& client(const char* name) {
        // A deque keeps references to earlier clients valid when more are added, which the tests
        // rely on when they hold ann and bob. EXPECT rather than ASSERT still returns the client
        // if opening fails.
        clients.emplace_back();
        RoomClient& c = clients.back();
        EXPECT_TRUE(openClient(c, platform::SocketAddress{platform::loopbackIp, lossyPort}, name));
        return c;
    }

    // Keeps every joined client sending state until pred holds or timeoutMs pass; counts what arrives.
    template <class Pred>
    bool playUntil(Pred pred, uint32_t timeoutMs) {
        // Each pass sends a pose for every client that has a token, then drains each client's
        // datagrams with a zero timeout, counting them in received. The predicate is checked only
        // after a full pass, so at least one round of sending happens even when it already holds.
        const uint64_t deadline = platform::tickCount() + timeoutMs;
        uint8_t buffer[maxDatagram];
        while (platform::tickCount() < deadline) {
            for (RoomClient& c : clients) {
                if (c.token != 0)
                    sendState(c, activePose(c.world.map, 1, 2, 3));
                while (receiveOne(c, buffer, sizeof buffer, 0) != -1)
                    ++received;
            }
            if (pred())
                return true;
            platform::sleepMs(10);
        }
        return false;
    }

    Counters stats() {
        // The output size before the command marks where the answer must start, so an older stats
        // line cannot be parsed in its place.
        const size_t from = lossy.out.size();
        EXPECT_TRUE(writeToChild(lossy, "stats\n"));
        EXPECT_TRUE(waitForOutput(lossy, "reordered", 10000));
        Counters c;
        EXPECT_TRUE(lastCounters(lossy.out, from, c)) << lossy.out;
        return c;
    }

    uint16_t serverPort = 0, lossyPort = 0;
    ChildProcess server, lossy;
    std::deque<RoomClient> clients;
    uint64_t received = 0;
};

// Each bad setting must end the link with exit code 2, put its message on stderr and never print a
// relaying line. --help alone exits 0 and lists the outage command.
TEST_F(LossyProcessTest, RefusesBadSettingsWithExitCode2) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--listen", "0", "--to", "127.0.0.1:27920", "--loss", "1.5"}, "korva-lossy: --loss needs a probability from 0 to 1"},
        {{"--listen", "0", "--to", "127.0.0.1:27920", "--delay", "9000"}, "korva-lossy: --delay needs milliseconds"},
        {{"--listen", "0", "--to", "127.0.0.1:27920", "--drop", "0.1"}, "korva-lossy: unknown option"},
        {{"--listen", "0", "--to", "198.51.100.7:27920"}, "korva-lossy: --to needs HOST:PORT"},
    };
    for (const auto& c : cases) {
        ChildProcess child;
        ASSERT_TRUE(spawnChild(child, buildDir() + "/korva-lossy", c.args, ChildInput::devNull));
        EXPECT_EQ(waitForExit(child, 10000), 2) << c.message;
        EXPECT_NE(child.err.find(c.message), std::string::npos) << child.err;
        EXPECT_EQ(child.out.find("relaying"), std::string::npos);
    }
    ChildProcess help;
    ASSERT_TRUE(spawnChild(help, buildDir() + "/korva-lossy", {"--help"}, ChildInput::devNull));
    EXPECT_EQ(waitForExit(help, 10000), 0);
    EXPECT_NE(help.out.find("outage MS"), std::string::npos) << help.out;
}

TEST_F(LossyProcessTest, PlayersJoinAndSeeEachOtherThroughALossyLink) {
    startServer();
    // An ASSERT failing inside a helper returns only from that helper, so the test checks for a
    // fatal failure and stops here.
    if (HasFatalFailure()) return;
    startLossy({"--loss", "0.1", "--delay", "40", "--jitter", "20", "--duplicate", "0.05", "--reorder", "0.05",
                "--seed", "11"});
    if (HasFatalFailure()) return;

    RoomClient& ann = client("Ann");
    RoomClient& bob = client("Bob");
    ASSERT_EQ(joinRoom(ann, nullptr, 15000), 4);
    ASSERT_EQ(joinRoom(bob, nullptr, 15000), 4);
    ASSERT_NE(ann.id, bob.id);
    // The server took them as two senders and each sees both in the room.
    ASSERT_TRUE(playUntil([&] { return worldHas(ann.world, bob.id) && worldHas(bob.world, ann.id); }, 15000));
    // At least 100 more datagrams are taken in before the counters are read, so dropped and
    // duplicated have traffic to act on.
    const uint64_t before = received;
    ASSERT_TRUE(playUntil([&] { return received > before + 100; }, 15000));

    Counters c = stats();
    EXPECT_EQ(c.games, 2u);
    EXPECT_GT(c.upDatagrams, 50u);
    EXPECT_GT(c.downDatagrams, 50u);
    EXPECT_GT(c.dropped, 0u);
    EXPECT_GT(c.duplicated, 0u);
    // The game list may arrive after the command returns, so output is collected and the lines
    // counted until two appear or 10 s pass.
    ASSERT_TRUE(writeToChild(lossy, "games\n"));
    auto gameLines = [&] {
        collectOutput(lossy);
        size_t count = 0;
        for (size_t at = lossy.out.find("korva-lossy: game 127.0.0.1:"); at != std::string::npos;
             at = lossy.out.find("korva-lossy: game 127.0.0.1:", at + 1))
            ++count;
        return count;
    };
    const uint64_t until = platform::tickCount() + 10000;
    while (gameLines() < 2 && platform::tickCount() < until)
        platform::sleepMs(10);
    EXPECT_EQ(gameLines(), 2u) << lossy.out;

    // An outage silences both ways; afterwards the room goes on for both.
    ASSERT_TRUE(writeToChild(lossy, "outage 1500\n"));
    ASSERT_TRUE(waitForOutput(lossy, "korva-lossy: outage of 1500 ms begins", 10000));
    // With 40 ms delay and 20 ms jitter, 300 ms clears what was already on its way. The next 1000
    // ms end 1300 ms after the start, still inside the 1500 ms outage, so nothing may arrive.
    playUntil([] { return false; }, 300);  // what was in flight before the outage has arrived
    const uint64_t atStart = received;
    const uint32_t annTick = ann.world.tickSequence;
    playUntil([] { return false; }, 1000);
    EXPECT_EQ(received, atStart) << "datagrams came through the outage";
    ASSERT_TRUE(playUntil([&] { return ann.world.tickSequence > annTick && bob.world.tickSequence > 0; }, 15000));
    const uint32_t annAfter = ann.world.tickSequence, bobAfter = bob.world.tickSequence;
    // Five more ticks on each side after the first one shows the room keeps going rather than one
    // late datagram getting through.
    ASSERT_TRUE(playUntil([&] { return ann.world.tickSequence > annAfter + 5 && bob.world.tickSequence > bobAfter + 5; },
                          15000));
    EXPECT_TRUE(worldHas(ann.world, bob.id) && worldHas(bob.world, ann.id));

    // Bad commands are refused on stderr and change nothing; the end of input ends the link
    // with its counters.
    ASSERT_TRUE(writeToChild(lossy, "outage forever\n"));
    ASSERT_TRUE(waitForOutput(lossy, "korva-lossy: outage needs milliseconds", 10000, true));
    // The mark is taken before input closes, so only the counters printed at exit are accepted.
    const size_t from = lossy.out.size();
    closeChildInput(lossy);
    EXPECT_EQ(waitForExit(lossy, 10000), 0);
    EXPECT_TRUE(lastCounters(lossy.out, from, c)) << lossy.out;
    EXPECT_EQ(c.games, 2u);
}

TEST_F(LossyProcessTest, ATerminationSignalPrintsTheCountersAndEndsWithExitCode0) {
    startServer();
    if (HasFatalFailure()) return;
    startLossy({"--seed", "3"});
    if (HasFatalFailure()) return;
    RoomClient& ann = client("Ann");
    ASSERT_EQ(joinRoom(ann, nullptr, 10000), 4);
    const size_t from = lossy.out.size();
    // The mark is taken before the signal, so only the counters it triggers are accepted. With no
    // --loss given, nothing should be dropped.
    ASSERT_EQ(kill(lossy.pid, SIGTERM), 0);
    EXPECT_EQ(waitForExit(lossy, 10000), 0);
    Counters c;
    EXPECT_TRUE(lastCounters(lossy.out, from, c)) << lossy.out;
    EXPECT_EQ(c.games, 1u);
    EXPECT_EQ(c.dropped, 0u);
    EXPECT_GE(c.upDatagrams, 2u);  // hello and proof
}

// Skins travel over TCP to the room's port number: through the link they reach the server's.
TEST_F(LossyProcessTest, TcpConnectionsPassThroughToTheServersPort) {
    // A bare TCP listener on a system-chosen port takes the server's place; its port becomes
    // serverPort so startLossy points the link at it.
    const platform::Socket room = platform::tcpListen(platform::loopbackIp, 0, 4);
    ASSERT_NE(room, platform::invalidSocket);
    platform::SocketAddress roomAddress;
    ASSERT_TRUE(platform::localAddress(room, roomAddress));
    serverPort = roomAddress.port;
    startLossy({"--loss", "1"});  // datagrams are all lost; streams are not
    // Closes the listener on the way out when the link failed to start.
    if (HasFatalFailure()) return platform::closeSocket(room);

    const platform::Socket game = platform::tcpConnect({platform::loopbackIp, lossyPort}, 5000);
    ASSERT_NE(game, platform::invalidSocket);
    platform::SocketAddress from;
    const platform::Socket served = platform::tcpAccept(room, 10000, from);
    ASSERT_NE(served, platform::invalidSocket);
    // Timeouts make a stalled read or write fail instead of hanging the test.
    platform::setTimeouts(game, 10000, 10000);
    platform::setTimeouts(served, 10000, 10000);

    // 200000 bytes in an a-to-z pattern, so any lost, repeated or reordered byte shows up in the
    // comparison even with every datagram lost.
    std::string big(200000, 'k');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char('a' + i % 26);
    ASSERT_TRUE(platform::sendAll(game, big.data(), big.size()));
    std::string got(big.size(), 0);
    ASSERT_TRUE(platform::receiveAll(served, got.data(), got.size()));
    EXPECT_EQ(got, big);
    ASSERT_TRUE(platform::sendAll(served, "KRVS", 4));
    char answer[4];
    ASSERT_TRUE(platform::receiveAll(game, answer, sizeof answer));
    EXPECT_EQ(std::string(answer, 4), "KRVS");
    // Each side's end reaches the other.
    platform::shutdownSend(game);
    // A return of 0 means an orderly end: the game's shutdown reaches the served side, and closing
    // served reaches the game.
    EXPECT_EQ(platform::receiveSome(served, answer, sizeof answer), 0);
    platform::closeSocket(served);
    EXPECT_EQ(platform::receiveSome(game, answer, sizeof answer), 0);
    platform::closeSocket(game);
    platform::closeSocket(room);
}

}  // namespace
}  // namespace mp::test
