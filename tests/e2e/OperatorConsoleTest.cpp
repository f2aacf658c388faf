// The room server as its operator runs it, with real krvbot players over loopback: --help of every
// program, event lines, the console on standard input, bans, and the status file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "support/ChildProcess.h"
#include "support/JsonCheck.h"

namespace mp::test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t eventMs = 5000;
constexpr uint32_t lossMs = 14000;  // a client notices a silent room after 8 s

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The id the server gave name, from its "Joined:" line; 0 when none yet.
uint32_t joinedId(const std::string& out, const std::string& name) {
    const std::string marker = "Joined: " + name + " (id=";
    const size_t at = out.rfind(marker);
    return at == std::string::npos ? 0 : uint32_t(std::stoul(out.substr(at + marker.size())));
}

class OperatorConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/korva-operator-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        for (ChildProcess& bot : bots)
            stopChild(bot);
        for (ChildProcess& s : servers)
            stopChild(s);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    ChildProcess& startServer(std::vector<std::string> args, ChildInput input) {
        servers.emplace_back();
        ChildProcess& s = servers.back();
        const uint16_t port = freeLoopbackPort();
        ports.push_back(port);
        args.push_back("--port");
        args.push_back(std::to_string(port));
        EXPECT_TRUE(spawnChild(s, buildDir() + "/KRVServer", args, input));
        EXPECT_TRUE(waitForOutput(s, "players\n", eventMs)) << s.out << s.err;
        return s;
    }

    ChildProcess& bot(uint16_t port, std::vector<std::string> args) {
        args.push_back("127.0.0.1:" + std::to_string(port));
        bots.emplace_back();
        EXPECT_TRUE(spawnChild(bots.back(), buildDir() + "/krvbot", args, ChildInput::devNull));
        return bots.back();
    }

    // Waits for text from child while reading the status file at every turn: each read must be one
    // whole JSON object.
    bool waitWatching(ChildProcess& child, const std::string& text, uint32_t timeoutMs) {
        const uint64_t deadline = platform::tickCount() + timeoutMs;
        for (;;) {
            watchStatus();
            collectOutput(child);
            if (child.out.find(text) != std::string::npos)
                return true;
            if (platform::tickCount() >= deadline)
                return false;
            platform::sleepMs(5);
        }
    }

    void watchStatus() {
        if (statusPath.empty())
            return;
        const std::string text = readFile(statusPath);
        ++statusReads;
        if (!isJson(text)) {
            ++badStatusReads;
            ADD_FAILURE() << "status file is not JSON: [" << text << "]";
        }
        if (text.find("\"name\":\"Guest\"") != std::string::npos)
            statusSawGuest = true;
    }

    fs::path folder;
    std::string statusPath;
    int statusReads = 0, badStatusReads = 0;
    bool statusSawGuest = false;
    std::deque<ChildProcess> servers, bots;
    std::vector<uint16_t> ports;
};

TEST_F(OperatorConsoleTest, HelpOfEveryProgram) {
    const std::vector<std::string> options[] = {
        {"KRVServer", "--lan", "--online", "--relay-room", "--tunnel", "--dedicated", "--no-port-map", "--share",
         "--address", "--owner", "--port", "--status", "--web", "--web-token-file", "--help"},
        {"krvbot", "--search", "--name", "--count", "--seconds", "--walk", "--say", "--start", "--bind", "--help"},
        {"KRVRelay", "--listen", "--key", "--advertise", "--ports", "--guest-range", "--rooms"},
        {"korva-sim", "--root", "--frames", "--level"},
    };
    for (const std::vector<std::string>& program : options) {
        ChildProcess child;
        ASSERT_TRUE(spawnChild(child, buildDir() + "/" + program[0], {"--help"}));
        EXPECT_EQ(waitForExit(child, eventMs), 0) << program[0] << child.err;
        stopChild(child);
        EXPECT_EQ(child.err, "") << program[0];
        EXPECT_TRUE(child.out.rfind("Usage: ", 0) == 0 || child.out.rfind("usage: ", 0) == 0) << child.out;
        for (size_t i = 1; i < program.size(); ++i)
            EXPECT_NE(child.out.find("\n  " + program[i]), std::string::npos) << program[0] << " " << program[i];
    }
    // Other unknown options keep their message and exit code.
    ChildProcess child;
    ASSERT_TRUE(spawnChild(child, buildDir() + "/KRVServer", {"-h"}));
    EXPECT_EQ(waitForExit(child, eventMs), 2);
    stopChild(child);
    EXPECT_EQ(child.err, "Unknown or incomplete server option.\n");
}

TEST_F(OperatorConsoleTest, EventsConsoleKickBanQuitAndTheStatusFile) {
    statusPath = (folder / "room.json").string();
    ChildProcess& server = startServer({"--status", statusPath}, ChildInput::pipe);
    const uint16_t port = ports.back();
    // The first trusted player (from 127.0.0.1) to join becomes host: it comes in alone.
    ChildProcess& first = bot(port, {"--name", "First", "--start", "3"});
    ASSERT_TRUE(waitWatching(server, "Host: First (id=1)\n", eventMs)) << server.out;
    ChildProcess& second = bot(port, {"--name", "Second"});
    ChildProcess& guest = bot(port, {"--name", "Guest", "--bind", "127.0.0.2"});
    ChildProcess& banned = bot(port, {"--name", "Banned", "--bind", "127.0.0.3"});
    ChildProcess& quiet = bot(port, {"--name", "Quiet"});
    for (const char* line : {"Joined: First (id=1) from 127.0.0.1:", "Joined: Second (id=", "Joined: Guest (id=", "Joined: Banned (id=",
                             "Joined: Quiet (id=", ") from 127.0.0.2:", ") from 127.0.0.3:"})
        ASSERT_TRUE(waitWatching(server, line, eventMs)) << line << "\n" << server.out;
    ASSERT_TRUE(waitWatching(server, "Match started by First", eventMs)) << server.out;

    // A player that stops without a word times out; its 8 seconds run alongside the rest.
    kill(quiet.pid, SIGKILL);

    ASSERT_TRUE(writeToChild(server, "status\n"));
    ASSERT_TRUE(waitWatching(server, "Players: 5 of 8\n", eventMs)) << server.out;
    ASSERT_TRUE(waitWatching(server, "name=Guest address=127.0.0.2:", eventMs)) << server.out;
    EXPECT_NE(server.out.find("Match: running on map 3\n"), std::string::npos) << server.out;
    EXPECT_NE(server.out.find("Room: Loopback | UDP " + std::to_string(port) + " | up 0:00:"), std::string::npos);

    // The file lists the players too, within a second or so.
    const uint64_t listedBy = platform::tickCount() + 3000;
    while (!statusSawGuest && platform::tickCount() < listedBy) {
        watchStatus();
        platform::sleepMs(5);
    }
    EXPECT_TRUE(statusSawGuest);

    const uint32_t guestId = joinedId(server.out, "Guest");
    const uint32_t bannedId = joinedId(server.out, "Banned");
    ASSERT_TRUE(writeToChild(server, "kick " + std::to_string(guestId) + "\n"));
    ASSERT_TRUE(waitWatching(server, "Left: Guest (id=" + std::to_string(guestId) + ") from 127.0.0.2:", eventMs));
    ASSERT_TRUE(waitWatching(server, " (kicked)\n", eventMs)) << server.out;
    ASSERT_TRUE(writeToChild(server, "ban " + std::to_string(bannedId) + "\n"));
    ASSERT_TRUE(waitWatching(server, "Banned 127.0.0.3 for the life of the room.\n", eventMs)) << server.out;
    ASSERT_TRUE(waitWatching(server, " (banned)\n", eventMs)) << server.out;

    // The banned address comes back and hears nothing; another address still gets in.
    ChildProcess& again = bot(port, {"--name", "Banned", "--bind", "127.0.0.3"});
    ChildProcess& other = bot(port, {"--name", "Other", "--bind", "127.0.0.4"});
    ASSERT_TRUE(waitWatching(server, "Joined: Other (id=", eventMs)) << server.out;
    ASSERT_TRUE(waitWatching(server, ") from 127.0.0.4:", eventMs)) << server.out;
    ASSERT_TRUE(waitWatching(other, "[Other] Connected", eventMs)) << other.out;

    // Bad console input: one refusal each, and the room goes on.
    ASSERT_TRUE(writeToChild(server, std::string("kick 999\nunban 300.1.1.1\n\x01\xff\x00zz\n\n", 30) +
                                         std::string(3000, 'x') + "\nbans\n"));
    ASSERT_TRUE(waitWatching(server, "Banned: 127.0.0.3\n", eventMs)) << server.out;
    for (const char* refusal : {"Refused: no player has id 999.\n", "Refused: unban takes one IPv4 address",
                                "Refused: a console line holds at most 256 bytes.\n"})
        EXPECT_NE(server.out.find(refusal), std::string::npos) << refusal;

    // The players removed by the operator learn it as any loss of the room.
    EXPECT_TRUE(waitWatching(guest, "[Guest] Connection to the room lost", lossMs)) << guest.out;
    EXPECT_EQ(waitForExit(guest, eventMs), 1);
    EXPECT_TRUE(waitWatching(banned, "[Banned] Connection to the room lost", eventMs)) << banned.out;
    EXPECT_TRUE(waitWatching(again, "[Banned] No reply. Check the address and UDP port.", lossMs)) << again.out;
    EXPECT_EQ(again.out.find("Connected"), std::string::npos) << again.out;
    EXPECT_TRUE(waitWatching(server, "Left: Quiet (id=", eventMs)) << server.out;
    EXPECT_TRUE(waitWatching(server, " (time-out)\n", eventMs)) << server.out;

    // The host leaves: the next trusted player becomes host and the match ends.
    kill(first.pid, SIGINT);
    EXPECT_TRUE(waitWatching(server, "Left: First (id=1) from 127.0.0.1:", eventMs)) << server.out;
    EXPECT_TRUE(waitWatching(server, "(leave)\nHost: Second (id=", eventMs)) << server.out;
    EXPECT_TRUE(waitWatching(server, "Match ended: the host left\n", eventMs)) << server.out;
    kill(second.pid, SIGINT);
    EXPECT_TRUE(waitWatching(server, "Host: none\n", eventMs)) << server.out;

    ASSERT_TRUE(writeToChild(server, "quit\n"));
    EXPECT_EQ(waitForExit(server, eventMs), 0) << server.out;
    EXPECT_NE(server.out.find("Closing the room.\n"), std::string::npos);
    EXPECT_TRUE(waitWatching(other, "[Other] Connection to the room lost", lossMs)) << other.out;

    EXPECT_GT(statusReads, 1000);
    EXPECT_EQ(badStatusReads, 0);
    // Nothing secret reaches the console: no host code line in a loopback room, no key words.
    EXPECT_EQ(server.out.find("host code"), std::string::npos);
    EXPECT_EQ(server.out.find("token"), std::string::npos);
}

TEST_F(OperatorConsoleTest, RoomGoesOnWithoutAConsole) {
    // No input at all, the null device, and a pipe that ends at once: CI starts rooms all three ways.
    ChildProcess& closed = startServer({}, ChildInput::closed);
    ChildProcess& null = startServer({}, ChildInput::devNull);
    ChildProcess& ended = startServer({}, ChildInput::pipe);
    writeToChild(ended, "status");  // a last line without its newline still counts
    closeChildInput(ended);
    ChildProcess* rooms[] = {&closed, &null, &ended};
    std::vector<ChildProcess*> players;
    for (size_t i = 0; i < 3; ++i)
        players.push_back(&bot(ports[i], {"--name", "Solo", "--seconds", "2"}));
    EXPECT_TRUE(waitForOutput(ended, "Match: not started\nPlayers: ", eventMs)) << ended.out;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(waitForOutput(*rooms[i], "Joined: Solo (id=1) from 127.0.0.1:", eventMs)) << rooms[i]->out;
        EXPECT_EQ(waitForExit(*players[i], eventMs), 0) << players[i]->out;
        EXPECT_TRUE(waitForOutput(*rooms[i], "(leave)\n", eventMs)) << rooms[i]->out;
        EXPECT_EQ(waitForExit(*rooms[i], 0), -1) << "the room still runs";
    }
}

TEST_F(OperatorConsoleTest, StatusFileRefusalsAndLinks) {
    const fs::path missing = folder / "no-such-folder" / "room.json";
    struct Case {
        std::string path;
        std::string err;
    } cases[] = {
        {missing.string(), "--status: the folder of " + missing.string() + " does not exist.\n"},
        {folder.string(), "--status: cannot write " + folder.string() + ".\n"},
        {"/proc/room.json", "--status: cannot write /proc/room.json.\n"},
    };
    for (const Case& c : cases) {
        ChildProcess child;
        ASSERT_TRUE(spawnChild(child, buildDir() + "/KRVServer", {"--status", c.path, "--port", "1"}));
        EXPECT_EQ(waitForExit(child, eventMs), 2) << c.path;
        stopChild(child);
        EXPECT_EQ(child.err, c.err);
        EXPECT_EQ(child.out, "");
    }

    // A link at the status path is replaced by the file, never written through.
    const fs::path target = folder / "precious.txt";
    std::ofstream(target) << "keep me";
    fs::create_symlink(target, folder / "room.json");
    ChildProcess& server = startServer({"--status", (folder / "room.json").string()}, ChildInput::devNull);
    platform::sleepMs(1200);
    collectOutput(server);
    EXPECT_EQ(readFile(target), "keep me");
    EXPECT_FALSE(fs::is_symlink(folder / "room.json"));
    EXPECT_TRUE(isJson(readFile(folder / "room.json")));
    // Only the status file is left behind in the folder: no temporary files pile up.
    int entries = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        entries += entry.path().filename() != "precious.txt" ? 1 : 0;
    EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace mp::test
