// What the room tells its operator and what the operator can do to it: event lines, the console's
// commands, bans, the status JSON and the traffic counters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RoomFixture.h"
#include "server/Bans.h"
#include "server/Console.h"
#include "server/Membership.h"
#include "server/Room.h"
#include "server/StatusReport.h"
#include "server/Traffic.h"
#include "support/JsonCheck.h"

namespace mp::test {
namespace {

// runConsoleCommand is handed a plain function with no state, so answers can only be collected in
// a file-level vector. SetUp and type() clear it, and each entry is one answer line, newline
// included.
std::vector<std::string> answers;
void captureAnswer(const char* line) { answers.emplace_back(line); }

class OperatorTest : public RoomFixture {
protected:
    // The room's start time is pinned to the fixture clock, so uptimes in the status line and the
    // JSON count only the test's own advance() calls. For example, 65'000 + 250 ms reads as "up
    // 0:01:05".
    void SetUp() override {
        RoomFixture::SetUp();
        room.modeName = "Loopback";
        room.port = 27920;
        room.startedAt = now;
        answers.clear();
    }
    // Runs one console line as typed; true when it asked the room to close.
    bool type(const std::string& line) {
        // Both captures are emptied first, so a test sees only what this one line produced.
        answers.clear();
        events.clear();
        bool quit = false;
        ConsoleLines lines{};
        // feedConsole hands over each complete line as it finds one. The command runs before the
        // || so it is never skipped, and a quit seen earlier in the same call is still kept.
        feedConsole(lines, line.data(), line.size(), [&](const ConsoleCommand& command) {
            quit = runConsoleCommand(command, now, &captureAnswer) || quit;
        });
        // A final line without a newline is only handed over here; without this, an unterminated
        // command would never run.
        finishConsole(lines, [&](const ConsoleCommand& command) {
            quit = runConsoleCommand(command, now, &captureAnswer) || quit;
        });
        return quit;
    }
    // The string is built from the returned length rather than from a terminator, so the result
    // holds exactly the bytes formatStatusJson wrote.
    std::string json() {
        char text[statusJsonCapacity];
        const size_t length = formatStatusJson(now, text, sizeof text);
        return std::string(text, length);
    }
};

// A substring search over every line. It returns false for an empty vector.
bool contains(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// Keywords must match exactly and in lower case. Spaces, tabs and a trailing \r around them are
// ignored, and extra words turn a command into unknown, or badId for kick. Ids must lie in
// 1..4294967295, so 0, -1, 2^32 and a 20-digit number are all refused. Addresses need exactly four
// dotted parts, each at most 255.
TEST(ConsoleParseTest, LinesAndWhatTheyAsk) {
    struct Case {
        std::string line;
        ConsoleCommandKind kind;
        uint32_t id;
        uint32_t ip;
    } cases[] = {
        {"status", ConsoleCommandKind::status, 0, 0},
        {"  status \r", ConsoleCommandKind::status, 0, 0},
        {"status now", ConsoleCommandKind::unknown, 0, 0},
        {"STATUS", ConsoleCommandKind::unknown, 0, 0},
        {"", ConsoleCommandKind::unknown, 0, 0},
        {"\r", ConsoleCommandKind::unknown, 0, 0},
        {std::string("\0\xff\x01 kick", 8), ConsoleCommandKind::unknown, 0, 0},
        {"kick 7", ConsoleCommandKind::kick, 7, 0},
        {"kick\t4294967295", ConsoleCommandKind::kick, 4294967295u, 0},
        {"kick 4294967296", ConsoleCommandKind::badId, 0, 0},
        {"kick 0", ConsoleCommandKind::badId, 0, 0},
        {"kick -1", ConsoleCommandKind::badId, 0, 0},
        {"kick 7 8", ConsoleCommandKind::badId, 0, 0},
        {"kick", ConsoleCommandKind::badId, 0, 0},
        {std::string("kick 7\0", 7), ConsoleCommandKind::badId, 0, 0},
        {"ban 12", ConsoleCommandKind::ban, 12, 0},
        {"ban 99999999999999999999", ConsoleCommandKind::badId, 0, 0},
        {"unban 127.0.0.2", ConsoleCommandKind::unban, 0, platform::ipv4(127, 0, 0, 2)},
        {"unban 127.0.0", ConsoleCommandKind::badAddress, 0, 0},
        {"unban 256.0.0.1", ConsoleCommandKind::badAddress, 0, 0},
        {"unban 1.2.3.4.5.6.7.8.9", ConsoleCommandKind::badAddress, 0, 0},
        {"unban", ConsoleCommandKind::badAddress, 0, 0},
        {"bans", ConsoleCommandKind::bans, 0, 0},
        {"quit", ConsoleCommandKind::quit, 0, 0},
        {"quit!", ConsoleCommandKind::unknown, 0, 0},
    };
    for (const Case& c : cases) {
        // The parser gets a pointer and a length, so embedded NULs reach it. "\0\xff\x01 kick" is
        // 8 bytes, and "kick 7\0" is 7 bytes and is refused as badId.
        const ConsoleCommand command = parseConsoleLine(c.line.data(), c.line.size());
        EXPECT_EQ(int(command.kind), int(c.kind)) << c.line;
        // id and ip are compared only for the kinds that carry them; refused lines are checked by
        // kind alone.
        if (c.kind == ConsoleCommandKind::kick || c.kind == ConsoleCommandKind::ban) {
            EXPECT_EQ(command.id, c.id) << c.line;
        }
        if (c.kind == ConsoleCommandKind::unban) {
            EXPECT_EQ(command.ip, c.ip) << c.line;
        }
    }
}

// Traced: "sta" + "tus\n" joins into one status line. "qu" plus 100000 'k's up to the next newline
// yields a single tooLong, not one per read. "bans\n" gives bans, the empty line gives unknown,
// and the final "quit" has no newline, so only finishConsole reports it.
TEST(ConsoleParseTest, LinesAreGatheredAcrossReadsAndOverlongOnesRefusedOnce) {
    ConsoleLines lines{};
    std::vector<ConsoleCommandKind> seen;
    auto onLine = [&](const ConsoleCommand& command) { seen.push_back(command.kind); };
    feedConsole(lines, "sta", 3, onLine);
    feedConsole(lines, "tus\nqu", 6, onLine);
    const std::string huge(100000, 'k');
    feedConsole(lines, huge.data(), huge.size(), onLine);
    feedConsole(lines, "\nbans\n\n", 7, onLine);
    feedConsole(lines, "quit", 4, onLine);
    finishConsole(lines, onLine);
    const std::vector<ConsoleCommandKind> expected = {ConsoleCommandKind::status, ConsoleCommandKind::tooLong,
                                                      ConsoleCommandKind::bans, ConsoleCommandKind::unknown,
                                                      ConsoleCommandKind::quit};
    EXPECT_EQ(seen, expected);
}

// The first joiner from loopback becomes host, and the 203.0.113.x guest never can. So when the
// host leaves, the host line reads "none".
TEST_F(OperatorTest, EventLinesForJoinLeaveTimeOutAndHost) {
    host = joined(loopbackAt(40001), "host");
    EXPECT_EQ(events, (std::vector<std::string>{"Joined: host (id=1) from 127.0.0.1:40001\n", "Host: host (id=1)\n"}));
    guest = joined(remoteAt(5, 40002), "guest");
    EXPECT_EQ(events.back(), "Joined: guest (id=2) from 203.0.113.5:40002\n");

    events.clear();
    Bytes leave(7, 190);
    // The leave datagram carries the host's token and its next state sequence.
    leave.u64(8, host.token).u32(16, ++host.stateSequence);
    feed(leave, host.address);
    EXPECT_EQ(events, (std::vector<std::string>{"Left: host (id=1) from 127.0.0.1:40001 (leave)\n",
                                                "Host: none\n"}));

    events.clear();
    // After 8001 ms without hearing from the guest, the next tick drops it, and the line ends in
    // "(time-out)" instead of "(leave)".
    advance(8001);
    tick();
    EXPECT_EQ(events, (std::vector<std::string>{"Left: guest (id=2) from 203.0.113.5:40002 (time-out)\n"}));
}

// Once the match has started, the host leaving ends the match and prints its own line.
TEST_F(OperatorTest, EventLinesForTheMatchEndingAndNoSecrets) {
    startedMatch(1);
    events.clear();
    Bytes leave(7, 190);
    leave.u64(8, host.token).u32(16, ++host.stateSequence);
    feed(leave, host.address);
    EXPECT_TRUE(contains(events, "Match ended: the host left\n"));
    // Neither the token nor the keys ever appear in what the operator sees.
    char token[17];
    // The guest's token is formatted as 16 zero-padded hex digits, with one more byte for the
    // terminator, and then searched for in every event line.
    std::snprintf(token, sizeof token, "%016llx", static_cast<unsigned long long>(guest.token));
    for (const std::string& line : events)
        EXPECT_EQ(line.find(token), std::string::npos) << line;
}

// The host never sends a state after joining, so its last-heard time dates from the join, 65'000 +
// 250 = 65250 ms ago. The guest's state was sent 250 ms before the status call.
TEST_F(OperatorTest, StatusListsThePlayers) {
    host = joined(loopbackAt(40001), "host");
    guest = joined(remoteAt(5, 40002), "guest");
    advance(65'000);
    state(guest, PoseSpec{.active = 0}, "guest");
    advance(250);
    EXPECT_FALSE(type("status\n"));
    EXPECT_EQ(answers, (std::vector<std::string>{
                           "Room: Loopback | UDP 27920 | up 0:01:05\n",
                           "Match: not started\n",
                           "Players: 2 of 8\n",
                           "  id=1 name=host address=127.0.0.1:40001 heard=65250 ms ago skin=0 host\n",
                           "  id=2 name=guest address=203.0.113.5:40002 heard=250 ms ago skin=0\n",
                       }));
}

// A kick prints no answer line, only the Left and Host events. Afterwards a state from the kicked
// address draws nothing on the next tick, yet a fresh handshake from the same address is welcomed
// (kind 4).
TEST_F(OperatorTest, KickFreesTheSlotAndTheClientHearsNothingMore) {
    host = joined(loopbackAt(40001), "host");
    guest = joined(remoteAt(5, 40002), "guest");
    type("kick 1\n");
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(events, (std::vector<std::string>{"Left: host (id=1) from 127.0.0.1:40001 (kicked)\n", "Host: none\n"}));
    EXPECT_EQ(count(), 1u);
    clearSent();
    state(host, PoseSpec{}, "host");
    tick();
    EXPECT_TRUE(sentTo(host).empty());
    // The kicked player may come back.
    Player again{loopbackAt(40001)};
    EXPECT_EQ(join(again, "host"), 4);
}

TEST_F(OperatorTest, BanRefusesTheAddressOnEveryPortUntilUnbanned) {
    host = joined(loopbackAt(40001), "host");
    guest = joined(remoteAt(5, 40002), "guest");
    type("ban 2\n");
    EXPECT_EQ(answers, (std::vector<std::string>{"Banned 203.0.113.5 for the life of the room.\n"}));
    EXPECT_EQ(events, (std::vector<std::string>{"Left: guest (id=2) from 203.0.113.5:40002 (banned)\n"}));

    clearSent();
    Player back{remoteAt(5, 40999)};
    EXPECT_EQ(join(back, "guest"), 0);
    feed(Bytes(1, 16).u64(8, 77), remoteAt(5, 40999));
    EXPECT_TRUE(captured.empty()) << "a banned address gets no answer at all";
    EXPECT_EQ(traffic.banned, 2u);
    Player other{remoteAt(6, 40002)};
    EXPECT_EQ(join(other, "other"), 4);

    type("bans\n");
    EXPECT_EQ(answers, (std::vector<std::string>{"Banned: 203.0.113.5\n"}));
    type("unban 203.0.113.5\n");
    EXPECT_EQ(answers, (std::vector<std::string>{"Unbanned 203.0.113.5.\n"}));
    EXPECT_EQ(join(back, "guest"), 4);
    type("bans\n");
    EXPECT_EQ(answers, (std::vector<std::string>{"Banned: none\n"}));
}

// Every refusal, including an unban of an address that was never banned and a 5000-byte line,
// gives exactly one answer line. None of them raises an event, removes the player or reports quit.
TEST_F(OperatorTest, BadLinesGetOneRefusalAndChangeNothing) {
    host = joined(loopbackAt(40001), "host");
    const std::string lines[] = {"kick 9\n", "ban 9\n", "kick x\n", "unban 1.2.3\n", "unban 9.9.9.9\n",
                                 "hello\n", "\n", std::string("\0\x80\xff\n", 4), std::string(5000, 'z') + "\n"};
    for (const std::string& line : lines) {
        EXPECT_FALSE(type(line));
        EXPECT_EQ(answers.size(), 1u) << line;
        EXPECT_TRUE(events.empty()) << line;
        EXPECT_EQ(count(), 1u);
    }
    type("hello\n");
    EXPECT_EQ(answers[0], "Commands: status | kick ID | ban ID | unban ADDRESS | bans | quit\n");
    type("kick 9\n");
    EXPECT_EQ(answers[0], "Refused: no player has id 9.\n");
}

// The list is filled with maxBans addresses in 198.51.100.x first, so the next ban cannot be
// stored.
TEST_F(OperatorTest, BanListHasAnEnd) {
    for (int i = 0; i < maxBans; ++i)
        ASSERT_TRUE(banAddress(platform::ipv4(198, 51, 100, uint8_t(i))));
    host = joined(loopbackAt(40001), "host");
    type("ban 1\n");
    EXPECT_EQ(answers, (std::vector<std::string>{"Refused: the ban list is full; unban an address first.\n"}));
    EXPECT_EQ(count(), 1u) << "a ban that cannot be kept does not remove the player";
}

TEST_F(OperatorTest, QuitAsksTheRoomToClose) {
    EXPECT_TRUE(type("quit\n"));
    EXPECT_EQ(answers, (std::vector<std::string>{"Closing the room.\n"}));
}

// The empty room is checked first, so a report with no players is already valid JSON.
TEST_F(OperatorTest, StatusJsonIsValidAndCarriesTheRoom) {
    EXPECT_TRUE(isJson(json())) << json();
    host = joined(loopbackAt(40001), "host");
    guest = joined(remoteAt(5, 40002), "guest");
    // Names may hold quotes and backslashes; the file stays valid JSON.
    state(guest, PoseSpec{}, "a\"b\\c");
    start(host, 3);
    // One malformed datagram, then a state with a made-up token, give malformed and unknown_sender
    // a count of 1 each.
    feed(Bytes(5, 12), remoteAt(9, 1));               // malformed: no such length
    state(host, PoseSpec{}, "host");
    Player stranger{remoteAt(9, 2)};
    stranger.token = 0xDEAD;
    state(stranger, PoseSpec{}, "stranger");           // unknown sender
    rollTrafficSecond();
    // Only this advance moves the clock after SetUp, so uptime_ms and the host's last_heard_ms are
    // both 1500.
    advance(1500);
    const std::string text = json();
    ASSERT_TRUE(isJson(text)) << text;
    for (const char* field :
         {"\"room\":\"Loopback\"", "\"port\":27920", "\"uptime_ms\":1500", "\"started\":true,\"map\":3",
          "{\"id\":1,\"name\":\"host\",\"address\":\"127.0.0.1:40001\",\"last_heard_ms\":1500}",
          "\"name\":\"a\\\"b\\\\c\"", "\"malformed\":1", "\"unknown_sender\":1", "\"bytes_out\":"})
        EXPECT_NE(text.find(field), std::string::npos) << field << " in " << text;
    EXPECT_EQ(text.back(), '\n');
}

// 130 hellos from one address, each with its own port and nonce. All 130 count as received, 128
// get a challenge, and the other 2 are counted as rate-limited.
TEST_F(OperatorTest, JoinLimiterRefusalsAreCounted) {
    for (int i = 0; i < 130; ++i)
        feed(Bytes(3, 40).u64(8, uint64_t(1000 + i)).text(16, "x"), remoteAt(7, uint16_t(1000 + i)));
    EXPECT_EQ(traffic.rateLimited, 2u);
    EXPECT_EQ(traffic.datagramsIn, 130u);
    EXPECT_EQ(traffic.datagramsOut, 128u);
}

}  // namespace
}  // namespace mp::test
