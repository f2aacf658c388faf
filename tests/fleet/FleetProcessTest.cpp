// The real KRVServer with real krvbot players, telling a stand-in of the Agones SDK sidecar about
// its life: ready, address, capacity, players, labels, health only while the tick runs, and its end
// (empty timeout, quit, SIGTERM). Sidecars that are absent, slow, failing or hanging up never cost
// the players a snapshot. The Wine stage runs the tests that need no signal against KRVServer.exe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "fleet/StandInSidecar.h"
#include "platform/Clock.h"
#include "support/ChildProcess.h"

namespace mp::test {
namespace {

constexpr uint32_t eventMs = 8000;
// A room starts in moments, but under Wine on an emulated processor it can take many seconds.
constexpr uint32_t startMs = 60000;

class FleetProcessTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (ChildProcess& bot : bots)
            stopChild(bot);
        stopChild(server);
    }

    // The room with AGONES_SDK_HTTP_PORT naming the sidecar's port.
    void startRoom(uint16_t sdkPort, std::vector<std::string> args) {
        port = freeLoopbackPort();
        ASSERT_NE(port, 0);
        args.push_back("--port");
        args.push_back(std::to_string(port));
        setenv("AGONES_SDK_HTTP_PORT", std::to_string(sdkPort).c_str(), 1);
        const bool started = spawnProgram(server, "KRVServer", args, false, ChildInput::pipe);
        unsetenv("AGONES_SDK_HTTP_PORT");
        ASSERT_TRUE(started);
        ASSERT_TRUE(waitForOutput(server, "| UDP " + std::to_string(port) + " |", startMs)) << server.out << server.err;
    }

    ChildProcess& bot(std::vector<std::string> args, const std::string& code = "") {
        args.push_back("127.0.0.1:" + std::to_string(port) + (code.empty() ? "" : "/" + code));
        bots.emplace_back();
        EXPECT_TRUE(spawnChild(bots.back(), buildDir() + "/krvbot", args));
        return bots.back();
    }

    // The ids the room gave its players, from its "Joined:" lines.
    std::set<std::string> joinedIds() {
        collectOutput(server);
        std::set<std::string> ids;
        const std::regex joined(R"(Joined: \S+ \(id=(\d+)\))");
        for (std::sregex_iterator it(server.out.begin(), server.out.end(), joined), end; it != end; ++it)
            ids.insert((*it)[1]);
        return ids;
    }

    std::string hostCode() {
        const std::string marker = "Private host code: ";
        EXPECT_TRUE(waitForOutput(server, marker, eventMs));
        const size_t at = server.out.find(marker) + marker.size();
        return server.out.substr(at, 32);
    }

    ChildProcess server;
    std::deque<ChildProcess> bots;
    uint16_t port = 0;
};

std::set<std::string> playerIds(const std::vector<SidecarCall>& calls) {
    std::set<std::string> ids;
    const std::regex id(R"re(\{"playerID": "(\d+)"\})re");
    for (const SidecarCall& call : calls) {
        std::smatch match;
        EXPECT_TRUE(std::regex_match(call.body, match, id)) << call.body;
        if (!match.empty())
            ids.insert(match[1]);
    }
    return ids;
}

// World a second each bot reported when it left.
std::vector<double> worldRates(ChildProcess& bot) {
    collectOutput(bot);
    std::vector<double> rates;
    const std::regex summary(R"(Summary: sent \d+, received \d+, World ([0-9.]+)/s)");
    for (std::sregex_iterator it(bot.out.begin(), bot.out.end(), summary), end; it != end; ++it)
        rates.push_back(std::stod((*it)[1]));
    return rates;
}

TEST_F(FleetProcessTest, SidecarFollowsTheRoomFromReadyToShutdownAfterTheEmptyTimeout) {
    StandInSidecar sidecar(SidecarMode::answers, 0, 2);
    ASSERT_NE(sidecar.port(), 0);
    // A public address, which the room then advertises in its snapshots (the stand-in's usual
    // documentation address is only printed: games refuse snapshots advertising it).
    sidecar.gameServer = R"({"status":{"address":"8.8.4.4","ports":[{"name":"room","port":7031}]}})";
    startRoom(sidecar.port(), {"--online", "--dedicated", "--empty-timeout", "2"});
    const std::string code = hostCode();

    // Ready is refused twice and tried again; then the address players use becomes the room's.
    ASSERT_TRUE(waitForOutput(server, "Room address: 8.8.4.4:7031 (public address)", eventMs)) << server.out;
    EXPECT_TRUE(sidecar.waitFor("/alpha/player/capacity", R"({"count": 8})", eventMs));
    EXPECT_TRUE(sidecar.waitFor("/metadata/label", R"({"key": "korva-mode", "value": "internet"})", eventMs));
    EXPECT_TRUE(sidecar.waitFor("/metadata/label", R"({"key": "korva-match", "value": "waiting"})", eventMs));
    for (int i = 0; i < 100 && sidecar.callsTo("/ready").size() < 3; ++i)
        platform::sleepMs(50);
    const std::vector<SidecarCall> readies = sidecar.callsTo("/ready");
    ASSERT_GE(readies.size(), 3u);
    EXPECT_GE(readies[2].at - readies[0].at, 250u * 3) << "ready is retried with back-off, not hammered";

    ChildProcess& host = bot({"--name", "Host", "--walk", "--start", "0", "--seconds", "5"}, code);
    bot({"--name", "Guest", "--count", "2", "--walk", "--seconds", "5"});
    ASSERT_TRUE(waitForOutput(host, "[Host] Match started", eventMs)) << host.out;
    EXPECT_TRUE(sidecar.waitFor("/metadata/label", R"({"key": "korva-match", "value": "running"})", eventMs));
    EXPECT_TRUE(sidecar.waitFor("/metadata/label", R"({"key": "korva-map", "value": "0"})", eventMs));
    for (int i = 0; i < 100 && sidecar.callsTo("/alpha/player/connect").size() < 3; ++i)
        platform::sleepMs(50);
    const std::set<std::string> joined = joinedIds();
    EXPECT_EQ(joined.size(), 3u);
    EXPECT_EQ(playerIds(sidecar.callsTo("/alpha/player/connect")), joined);

    // The players leave; the room, empty after its match, ends itself after 2 s and says so.
    EXPECT_EQ(waitForExit(server, 20000), 0) << server.out << server.err;
    EXPECT_NE(server.out.find("Empty for 2 s after a match: closing the room."), std::string::npos) << server.out;
    EXPECT_EQ(playerIds(sidecar.callsTo("/alpha/player/disconnect")), joined);
    EXPECT_TRUE(sidecar.waitFor("/metadata/label", R"({"key": "korva-match", "value": "waiting"})", 100));
    ASSERT_FALSE(sidecar.callsTo("/shutdown").empty());
    const std::vector<SidecarCall> all = sidecar.calls();
    EXPECT_EQ(all.back().path, "/shutdown") << "nothing is sent after the shutdown";

    // Health went out on its period while the room ran, and the host code never left the room.
    const std::vector<SidecarCall> health = sidecar.callsTo("/health");
    ASSERT_GE(health.size(), 3u);
    const double period = double(health.back().at - health.front().at) / double(health.size() - 1);
    EXPECT_GT(period, 1700.0);
    EXPECT_LT(period, 3000.0);
    for (const SidecarCall& call : all)
        EXPECT_EQ(call.body.find(code), std::string::npos) << call.path << " carried the host code";
}

TEST_F(FleetProcessTest, QuitAndSigtermShutTheGameServerDownAndExitZero) {
    for (const bool console : {true, false}) {
        SCOPED_TRACE(console ? "quit" : "SIGTERM");
        StandInSidecar sidecar(SidecarMode::answers);
        startRoom(sidecar.port(), {"--online"});
        ChildProcess& players = bot({"--name", "Stay", "--count", "2", "--walk", "--seconds", "30"});
        ASSERT_TRUE(waitForOutput(players, "[Stay2] Connected", eventMs)) << players.out;
        ASSERT_TRUE(sidecar.waitFor("/alpha/player/connect", "playerID", eventMs));
        if (console)
            ASSERT_TRUE(writeToChild(server, "quit\n"));
        else
            ASSERT_EQ(kill(server.pid, SIGTERM), 0);
        EXPECT_EQ(waitForExit(server, eventMs), 0) << server.out << server.err;
        EXPECT_NE(server.out.find(console ? "Closing the room." : "Asked to stop: closing the room."), std::string::npos)
            << server.out;
        EXPECT_EQ(sidecar.callsTo("/shutdown").size(), 1u);
        stopChild(players);
        stopChild(server);
        server = ChildProcess{};
    }
}

TEST_F(FleetProcessTest, RefusedPlayerTrackingHoldsNothingBack) {
    // A cluster without player tracking refuses every /alpha/player request for good.
    StandInSidecar sidecar(SidecarMode::answers, 0, 0, "/alpha/");
    startRoom(sidecar.port(), {});
    ChildProcess& host = bot({"--name", "Solo", "--walk", "--start", "2", "--seconds", "30"});
    ASSERT_TRUE(waitForOutput(host, "[Solo] Match started", eventMs)) << host.out;
    EXPECT_TRUE(sidecar.waitFor("/metadata/label", R"({"key": "korva-map", "value": "2"})", eventMs));
    EXPECT_EQ(sidecar.callsTo("/alpha/player/capacity").size(), 1u) << "a refusal is not asked again";
    EXPECT_EQ(sidecar.callsTo("/alpha/player/connect").size(), 1u);
}

TEST_F(FleetProcessTest, NoHealthWhileTheTickIsHeld) {
    StandInSidecar sidecar(SidecarMode::answers);
    startRoom(sidecar.port(), {});
    bot({"--name", "Held", "--walk", "--seconds", "30"});
    ASSERT_TRUE(waitForOutput(server, "Joined: Held", eventMs)) << server.out;
    ASSERT_TRUE(sidecar.waitFor("/health", "{}", eventMs));

    // Fill the pipe the room prints into: its next line (each second, with a player in) blocks the
    // main loop and with it the tick, as a stalled log reader would. The SDK thread goes on.
    const std::string output = "/proc/" + std::to_string(server.pid) + "/fd/1";
    const int pipe = open(output.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(pipe, 0);
    const std::string filler(4096, '\n');
    while (write(pipe, filler.data(), filler.size()) > 0) {
    }
    close(pipe);
    const uint64_t heldAt = platform::tickCount();
    platform::sleepMs(6000);
    const uint64_t releasedAt = platform::tickCount();
    // Reading the pipe lets the loop go on; pings come back.
    uint64_t lastBefore = 0, firstAfter = 0;
    for (int i = 0; i < 80 && firstAfter == 0; ++i) {
        collectOutput(server);
        platform::sleepMs(100);
        for (const SidecarCall& call : sidecar.callsTo("/health")) {
            if (call.at < releasedAt)
                lastBefore = call.at;
            else if (firstAfter == 0)
                firstAfter = call.at;
        }
    }
    // The room stops ticking within a second of the hold; the last ping may come up to a second
    // after that (one second late is still on time) and one period more, then none until the
    // release.
    EXPECT_LT(lastBefore, heldAt + 3500) << "a health ping went out while the tick was held";
    EXPECT_NE(firstAfter, 0u) << "no health ping after the tick came back";
}

TEST_F(FleetProcessTest, BadSidecarsNeverCostThePlayersATick) {
    struct Case {
        const char* what;
        SidecarMode mode;
        bool late;  // starts 3 s after the room
    } cases[] = {
        {"absent at start", SidecarMode::answers, true},
        {"answering 500", SidecarMode::fails, false},
        {"answering after 3 s", SidecarMode::slow, false},
        {"closing every connection", SidecarMode::closes, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<StandInSidecar> sidecar;
        uint16_t sdkPort = 0;
        if (c.late) {
            // A port that was free a moment ago, taken by the sidecar only later.
            sidecar = std::make_unique<StandInSidecar>(SidecarMode::answers);
            sdkPort = sidecar->port();
            sidecar.reset();
        } else {
            sidecar = std::make_unique<StandInSidecar>(c.mode);
            sdkPort = sidecar->port();
        }
        ASSERT_NE(sdkPort, 0);
        startRoom(sdkPort, {"--online"});
        // A room without the fleet beside it, under the same load at the same time: the machine's
        // own ups and downs fall on both.
        ChildProcess control, controlPlayers;
        const uint16_t controlPort = freeLoopbackPort();
        ASSERT_TRUE(spawnProgram(control, "KRVServer", {"--online", "--port", std::to_string(controlPort)}, false,
                                 ChildInput::devNull));
        ASSERT_TRUE(waitForOutput(control, "| UDP " + std::to_string(controlPort) + " |", startMs)) << control.out;
        ChildProcess& players = bot({"--name", "Load", "--count", "8", "--walk", "--seconds", "8"});
        ASSERT_TRUE(spawnChild(controlPlayers, buildDir() + "/krvbot",
                               {"--name", "Base", "--count", "8", "--walk", "--seconds", "8",
                                "127.0.0.1:" + std::to_string(controlPort)}));
        if (c.late) {
            platform::sleepMs(3000);
            sidecar = std::make_unique<StandInSidecar>(SidecarMode::answers, sdkPort);
            ASSERT_EQ(sidecar->port(), sdkPort);
        }
        EXPECT_EQ(waitForExit(players, 20000), 0) << players.out;
        EXPECT_EQ(waitForExit(controlPlayers, 20000), 0) << controlPlayers.out;
        const std::vector<double> rates = worldRates(players), baseline = worldRates(controlPlayers);
        stopChild(control);
        ASSERT_EQ(rates.size(), 8u) << players.out;
        ASSERT_EQ(baseline.size(), 8u) << controlPlayers.out;
        // A tick that waited for a sidecar (a second per request, a request at least every 2 s)
        // would lose half its snapshots or more.
        const double worst = *std::min_element(rates.begin(), rates.end());
        const double worstBaseline = *std::min_element(baseline.begin(), baseline.end());
        EXPECT_GE(worst, 0.85 * worstBaseline) << "the room's tick waited for the sidecar";
        // The sidecar was tried again and again, whatever it did.
        if (c.mode == SidecarMode::closes) {
            EXPECT_GE(sidecar->closedConnections(), 3);
        } else {
            EXPECT_GE(sidecar->callsTo("/ready").size(), c.mode == SidecarMode::answers ? 1u : 2u);
        }
        if (c.late) {
            EXPECT_TRUE(sidecar->waitFor("/alpha/player/connect", "playerID", eventMs)) << "joins are told late";
        }
        if (c.mode == SidecarMode::answers) {
            EXPECT_TRUE(waitForOutput(server, "Room address: 203.0.113.7:7031 (fleet)", eventMs)) << server.out;
        }
        ASSERT_TRUE(writeToChild(server, "quit\n"));
        EXPECT_EQ(waitForExit(server, eventMs), 0) << server.out;
        stopChild(server);
        server = ChildProcess{};
        for (ChildProcess& b : bots)
            stopChild(b);
        bots.clear();
    }
}

}  // namespace
}  // namespace mp::test
