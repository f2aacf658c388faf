// The real room server and real krvbot processes on a loopback port: joining, host choice,
// refusals, chat and the match, as an operator watching krvbot would see them.
#include <gtest/gtest.h>
#include <signal.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "support/ChildProcess.h"

namespace mp::test {
namespace {

// Both are timeouts in milliseconds: one for the server's startup marker, one for each awaited
// event.
constexpr uint32_t startMs = 5000;
constexpr uint32_t eventMs = 5000;

class RoomBotsTest : public ::testing::Test {
protected:
    void SetUp() override {
        port = freeLoopbackPort();
        ASSERT_NE(port, 0);
        ASSERT_TRUE(spawnChild(server, buildDir() + "/KRVServer",
                               {"--online", "--dedicated", "--port", std::to_string(port)}));
        const std::string marker = "Private host code: ";
        ASSERT_TRUE(waitForOutput(server, marker, startMs)) << server.out << server.err;
        const size_t at = server.out.find(marker) + marker.size();
        // The marker may arrive before the rest of its line, so output is polled for up to 100×10
        // ms for the line's end.
        for (int i = 0; i < 100 && server.out.find('\n', at) == std::string::npos; ++i) {
            platform::sleepMs(10);
            collectOutput(server);
        }
        hostCode = server.out.substr(at, server.out.find('\n', at) - at);
        ASSERT_EQ(hostCode.size(), 32u);
    }
    void TearDown() override {
        // Bots are stopped before the server.
        for (ChildProcess& bot : bots) stopChild(bot);
        stopChild(server);
    }

    // Starts krvbot with args and the room address (with code when given) last.
    ChildProcess& bot(std::vector<std::string> args, const std::string& code = "") {
        std::string address = "127.0.0.1:" + std::to_string(port);
        // The host code is appended as "/code" after host:port.
        if (!code.empty()) address += "/" + code;
        args.push_back(address);
        bots.emplace_back();
        EXPECT_TRUE(spawnChild(bots.back(), buildDir() + "/krvbot", args));
        return bots.back();
    }

    // Asks a bot to leave as an operator's Ctrl+C would, and returns its exit code.
    int interrupt(ChildProcess& child) {
        // The pid check keeps a failed spawn from being signalled: in POSIX kill, a pid of 0 or
        // below targets a process group or every process.
        if (child.pid > 0) kill(child.pid, SIGINT);
        return waitForExit(child, eventMs);
    }

    ChildProcess server;
    std::deque<ChildProcess> bots;   // references stay valid as bots are added
    uint16_t port = 0;
    std::string hostCode;
};

TEST_F(RoomBotsTest, HostAndGuestShareRoomChatAndMatch) {
    // The guest joins first and without a code, so it must report that the room has no host.
    ChildProcess& guest = bot({"--name", "Guest", "--walk", "--say", "hello from guest"});
    ASSERT_TRUE(waitForOutput(guest, "[Guest] Connected", eventMs)) << guest.out << guest.err;
    ASSERT_TRUE(waitForOutput(guest, "[Guest] No host", eventMs)) << "no host code: not host-eligible";

    // The host runs with a code, starts map 3 and stays for 4 seconds. The 8000 ms exit wait below
    // leaves room for that run.
    ChildProcess& host = bot({"--name", "Host", "--walk", "--start", "3", "--seconds", "4"}, hostCode);
    ASSERT_TRUE(waitForOutput(host, "[Host] Connected", eventMs)) << host.out << host.err;
    EXPECT_TRUE(waitForOutput(host, "[Host] Guest joined", eventMs)) << host.out;
    EXPECT_TRUE(waitForOutput(guest, "[Guest] Host joined", eventMs)) << guest.out;
    EXPECT_TRUE(waitForOutput(host, "[Host] Host: Host (id", eventMs)) << host.out;
    EXPECT_TRUE(waitForOutput(host, "this bot)", eventMs)) << host.out;
    EXPECT_TRUE(waitForOutput(guest, "[Guest] Host: Host (id", eventMs)) << guest.out;

    EXPECT_TRUE(waitForOutput(host, "[Host] <Guest> hello from guest", eventMs)) << host.out;
    EXPECT_TRUE(waitForOutput(host, "[Host] Match started: map 3, friendly fire off", eventMs)) << host.out;
    EXPECT_TRUE(waitForOutput(guest, "[Guest] Match started: map 3, friendly fire off", eventMs)) << guest.out;
    EXPECT_TRUE(waitForOutput(server, "Match started by Host", eventMs)) << server.out;

    // The host's time is up: it leaves, and with it goes the match.
    EXPECT_EQ(waitForExit(host, 8000), 0) << host.out;
    EXPECT_NE(host.out.find("[Host] Left the room"), std::string::npos) << host.out;
    EXPECT_NE(host.out.find("[Host] Summary: sent "), std::string::npos) << host.out;
    EXPECT_TRUE(waitForOutput(guest, "[Guest] Host left", eventMs)) << guest.out;
    EXPECT_TRUE(waitForOutput(guest, "[Guest] Match ended", eventMs)) << guest.out;

    EXPECT_EQ(interrupt(guest), 0) << guest.out;
    EXPECT_NE(guest.out.find("[Guest] Left the room"), std::string::npos) << guest.out;
    const size_t summary = guest.out.find("[Guest] Summary: ");
    ASSERT_NE(summary, std::string::npos) << guest.out;
    // The guest's summary must not report "none" for the chat round trip, so its own chat came
    // back to it.
    EXPECT_EQ(guest.out.find("chat round trip none", summary), std::string::npos) << guest.out;
}

TEST_F(RoomBotsTest, WrongHostCodeIsRefused) {
    std::string wrong = hostCode;
    // Changing only the first character keeps the code at 32 characters, so it is refused for its
    // value and not its length.
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    ChildProcess& impostor = bot({"--name", "Impostor", "--seconds", "10"}, wrong);
    // Exit code 1 marks a refusal by the room, as opposed to 2 for bad arguments.
    EXPECT_EQ(waitForExit(impostor, eventMs), 1) << impostor.out;
    EXPECT_NE(impostor.out.find("[Impostor] Invalid host code"), std::string::npos) << impostor.out;
    EXPECT_EQ(impostor.out.find("Connected"), std::string::npos) << impostor.out;
}

TEST_F(RoomBotsTest, NinthPlayerFindsTheRoomFull) {
    ChildProcess& host = bot({"--name", "Host"}, hostCode);
    ASSERT_TRUE(waitForOutput(host, "[Host] Connected", eventMs)) << host.out;
    // One process runs seven players named Filler1 to Filler7; with the host they make eight.
    ChildProcess& crowd = bot({"--name", "Filler", "--count", "7"});
    for (int i = 1; i <= 7; ++i)
        ASSERT_TRUE(waitForOutput(crowd, "[Filler" + std::to_string(i) + "] Connected", eventMs)) << crowd.out;
    EXPECT_TRUE(waitForOutput(host, "[Host] Filler7 joined", eventMs)) << host.out;

    ChildProcess& ninth = bot({"--name", "Ninth", "--seconds", "10"});
    EXPECT_EQ(waitForExit(ninth, eventMs), 1) << ninth.out;
    EXPECT_NE(ninth.out.find("[Ninth] Server is full"), std::string::npos) << ninth.out;

    // Interrupting the one crowd process takes all seven fillers out; Filler3 leaving is checked
    // as one sample.
    EXPECT_EQ(interrupt(crowd), 0) << crowd.out;
    EXPECT_TRUE(waitForOutput(host, "[Host] Filler3 left", eventMs)) << host.out;
    EXPECT_EQ(interrupt(host), 0) << host.out;
}

TEST(KrvbotArguments, BadArgumentsExitWithTwo) {
    // Each argument list must be refused before any connection: exit code 2, a "krvbot: " message
    // on stderr and nothing on stdout.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--bogus", "127.0.0.1"},
        {"--name"},
        {"--count", "0", "127.0.0.1"},
        {"--count", "33", "127.0.0.1"},
        {"--seconds", "1x", "127.0.0.1"},
        {"--start", "16", "127.0.0.1"},
        {"--say", "100%", "127.0.0.1"},
        {"--name", "a%b", "127.0.0.1"},
        {"--name", "AVeryLongPlayerNameHere", "--count", "12", "127.0.0.1"},
        {"127.0.0.1:0"},
        {"127.0.0.1/0123"},
        {"localhost"},
        {"127.0.0.1", "127.0.0.2"},
        {"--search", "127.0.0.1"},
        {"--avatar", "Hero.mdl", "127.0.0.1"},
        {"--avatar"},
        {"--avatar", "Hero.tex", "--root", ".", "127.0.0.1"},
        {"--avatar", ".Hero.mdl", "--root", ".", "127.0.0.1"},
        {"--avatar", "a..b.mdl", "--root", ".", "127.0.0.1"},
        {"--avatar", "../Hero.mdl", "--root", ".", "127.0.0.1"},
        {"--avatar", "Hero mdl.mdl", "--root", ".", "127.0.0.1"},
        {"--avatar", std::string(36, 'a') + ".mdl", "--root", ".", "127.0.0.1"},
        {"--root", "", "127.0.0.1"},
        {"--search", "--root", "."},
        {"--root", "no-such-folder-for-krvbot", "127.0.0.1"},
        {"--avatar", "Hero.mdl", "--root", ".", "127.0.0.1"},   // no ModModels/Hero.mdl here
    };
    for (const std::vector<std::string>& args : cases) {
        std::string shown;
        for (const std::string& a : args) shown += a + " ";
        SCOPED_TRACE(shown);
        ChildProcess child;
        ASSERT_TRUE(spawnChild(child, buildDir() + "/krvbot", args));
        EXPECT_EQ(waitForExit(child, eventMs), 2);
        EXPECT_NE(child.err.find("krvbot: "), std::string::npos) << child.err;
        EXPECT_TRUE(child.out.empty()) << child.out;
        // Each child is stopped before the next case begins.
        stopChild(child);
    }
}

}  // namespace
}  // namespace mp::test
