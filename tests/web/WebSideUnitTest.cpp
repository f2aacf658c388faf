// The web side's own parts without a network: the token and the forms, the answers from a
// snapshot, the documents with hostile player data, the action queue, and a snapshot published
// by one thread while others read it.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "server/Events.h"
#include "server/Room.h"
#include "server/web/WebActions.h"
#include "server/web/WebDocuments.h"
#include "server/web/WebRoutes.h"
#include "server/web/WebSnapshot.h"
#include "support/JsonCheck.h"

namespace mp::test {
namespace {

// A fixed clock for the whole suite. The room is made to have started 5000 ms before it, which the
// reader test relies on to work out uptime.
constexpr uint64_t now = 1'000'000;
// Collects every line passed to keep, both from the event sink and from runWebActions, so tests
// can check the exact text.
std::vector<std::string> lines;
void keep(const char* line) { lines.emplace_back(line); }

class WebSideUnitTest : public ::testing::Test {
protected:
    // Each test starts from a reset room and snapshot. The fixed token is parsed into access, so
    // routes that need a bearer compare against it; if parsing is refused, the test stops here.
    void SetUp() override {
        setEventSink(&keep);
        lines.clear();
        resetRoom();
        resetWebSnapshot();
        room.modeName = "Loopback";
        room.port = 27920;
        // This gives an uptime of 5000 ms at now, and 5000 plus the elapsed time after it.
        room.startedAt = now - 5000;
        ASSERT_TRUE(parseWebToken(token, std::strlen(token), access));
    }
    // Unhooks the sink, so later code never writes into lines after the fixture is gone.
    void TearDown() override { setEventSink(nullptr); }

    Peer& player(int slot, uint32_t id, const char* name) {
        Peer& peer = peers[slot];
        peer.token = 0x100u + uint64_t(slot);
        peer.address = {platform::ipv4(127, 0, 0, uint8_t(slot + 1)), uint16_t(40000 + slot)};
        peer.id = id;
        peer.lastSeen = now;
        std::snprintf(peer.name, sizeof peer.name, "%s", name);
        return peer;
    }

    // The authorization header is passed as given, and every answer is computed at the fixed now.
    platform::HttpReply ask(const char* method, const char* path, const std::string& authorization,
                            const char* body = "") {
        platform::HttpRequest request;
        request.method = method;
        request.path = path;
        request.authorization = authorization;
        request.body = body;
        platform::HttpReply reply;
        answerWebRequest(request, reply, access, now);
        return reply;
    }

    const char* token = "unit-token-0123456789";
    const std::string bearer = std::string("Bearer ") + "unit-token-0123456789";
    WebAccess access{};
};

// The cases cover the token file rules: surrounding white space is trimmed, and only one ASCII
// word on one line with no zero byte is accepted. 15 characters are refused and 16 taken, and 128
// are taken while 129 are refused.
TEST_F(WebSideUnitTest, TokenFiles) {
    const struct {
        std::string text;
        const char* token;  // null: refused
    } cases[] = {
        {"abcdefghijklmnop", "abcdefghijklmnop"},
        {" \t abcdefghijklmnop\r\n\n", "abcdefghijklmnop"},
        {"abcdefghijklmno\n", nullptr},                 // 15 characters
        {"abcdefgh ijklmnopq\n", nullptr},              // two words
        {"abcdefghijklmnop\nsecond-line-here\n", nullptr},
        {std::string("abcdefgh\0ijklmnop", 17), nullptr},
        {"abcdefghijklmnop\xc3\xa9", nullptr},          // not ASCII
        {std::string(128, 'x'), nullptr},                // checked below: exactly 128 is taken
        {std::string(129, 'x'), nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        WebAccess parsed{};
        const bool ok = parseWebToken(c.text.data(), c.text.size(), parsed);
        // The 128-character case is listed as refused but checked here as accepted, without
        // comparing the token.
        if (c.text == std::string(128, 'x')) {
            EXPECT_TRUE(ok);
            continue;
        }
        EXPECT_EQ(ok, c.token != nullptr) << c.text;
        if (ok && c.token) {
            EXPECT_STREQ(parsed.token, c.token);
        }
    }
}

// The scheme's case, the single space, leading or trailing spaces and every character of the token
// all have to match exactly.
TEST_F(WebSideUnitTest, OnlyTheExactBearerTokenOpens) {
    const std::string good = "unit-token-0123456789";
    for (const std::string& header : {std::string(), std::string("Bearer"), "Bearer " + good + " ", " Bearer " + good,
                                      "bearer " + good, "Bearer " + good.substr(1), "Bearer x" + good.substr(1),
                                      "Basic " + good, good, "Bearer  " + good})
        EXPECT_FALSE(bearerMatches(header, access)) << header;
    EXPECT_TRUE(bearerMatches("Bearer " + good, access));
    WebAccess none{};
    // A room whose access holds no token refuses even an empty bearer.
    EXPECT_FALSE(bearerMatches("Bearer ", none)) << "a room without a token opens to nobody";
}

// An id must be a single lowercase field in 1..4294967295 with nothing after the digits. Ban takes
// an id and not an address, and unban takes only a complete dotted address with each part at most
// 255. Quit and status are not actions a form can ask for.
TEST_F(WebSideUnitTest, ActionFormsReadByTheConsole) {
    const struct {
        const char* path;
        const char* body;
        bool ok;
        ConsoleCommandKind kind;
        uint32_t id;
        uint32_t ip;
    } cases[] = {
        {"/kick", "id=7", true, ConsoleCommandKind::kick, 7, 0},
        {"/ban", "id=4294967295", true, ConsoleCommandKind::ban, 4294967295u, 0},
        {"/unban", "address=10.0.0.5", true, ConsoleCommandKind::unban, 0, platform::ipv4(10, 0, 0, 5)},
        {"/kick", "id=0", false, {}, 0, 0},
        {"/kick", "id=4294967296", false, {}, 0, 0},
        {"/kick", "id=7&id=8", false, {}, 0, 0},
        {"/kick", "id=7%20", false, {}, 0, 0},
        {"/kick", "id=-7", false, {}, 0, 0},
        {"/kick", "ID=7", false, {}, 0, 0},
        {"/kick", "id=7\n", false, {}, 0, 0},
        {"/ban", "address=10.0.0.5", false, {}, 0, 0},
        {"/unban", "address=10.0.0.256", false, {}, 0, 0},
        {"/unban", "address=10.0.0", false, {}, 0, 0},
        {"/unban", "id=3", false, {}, 0, 0},
        {"/quit", "", false, {}, 0, 0},
        {"/status", "", false, {}, 0, 0},
    };
    for (const auto& c : cases) {
        ConsoleCommand command{};
        EXPECT_EQ(parseWebAction(c.path, c.body, command), c.ok) << c.path << " " << c.body;
        if (!c.ok)
            continue;
        EXPECT_EQ(command.kind, c.kind) << c.body;
        EXPECT_EQ(command.id, c.id) << c.body;
        EXPECT_EQ(command.ip, c.ip) << c.body;
    }
}

TEST_F(WebSideUnitTest, RoutesAndWhatTheyNeed) {
    // Before any publication there is no snapshot to answer from, so the data route answers 503
    // even with a valid token.
    EXPECT_EQ(ask("GET", "/room.json", bearer).status, 503) << "nothing published yet";
    player(0, 1, "Ann");
    publishWebSnapshot(now);
    const struct {
        const char* method;
        const char* path;
        bool withToken;
        int status;
    } cases[] = {
        {"GET", "/", false, 200},           {"POST", "/", false, 405},
        {"GET", "/healthz", false, 503},    // no tick has run in this process's room yet
        {"HEAD", "/healthz", false, 503},   {"POST", "/healthz", false, 405},
        {"HEAD", "/metrics", false, 401},   {"HEAD", "/metrics", true, 200},
        {"GET", "/room.json", false, 401},  {"GET", "/room.json", true, 200},
        {"GET", "/status.json", false, 401}, {"GET", "/status.json", true, 200},
        {"GET", "/metrics", false, 401},    {"GET", "/metrics", true, 200},
        {"POST", "/metrics", true, 405},    {"GET", "/kick", true, 405},
        {"POST", "/kick", false, 401},      {"GET", "/Room.json", true, 404},
        {"GET", "/room.json/", true, 404},  {"GET", "/../room.json", true, 404},
    };
    // The cases show that / and /healthz need no token, while data, metrics and actions do. A
    // wrong method gives 405, even without a token in one case. Paths match exactly, so a
    // different case, a trailing slash or a dot segment gives 404.
    for (const auto& c : cases)
        EXPECT_EQ(ask(c.method, c.path, c.withToken ? bearer : "").status, c.status) << c.method << " " << c.path;
    const platform::HttpReply page = ask("GET", "/", "");
    EXPECT_STREQ(page.contentType, "text/html; charset=utf-8");
    // The public page must not embed the access token.
    EXPECT_EQ(page.body.find(token), std::string::npos);
    EXPECT_EQ(page.body.rfind("<!doctype html>", 0), 0u);
}

// Names and positions come from players: the page's data stays one valid JSON value whatever
// they hold, and never shows a non-number as a number.
TEST_F(WebSideUnitTest, DocumentsStayValidWithHostilePlayerData) {
    // The name holds a quote, a backslash and control characters, and the position is not finite,
    // to test escaping and number output.
    Peer& a = player(0, 1, "q\"uo\\te\x01\x7f");
    a.pose.position = {NAN, INFINITY, -INFINITY};
    Peer& b = player(1, 2, "</script><b>");
    b.pose.position = {1.5f, 2, 3e30f};
    room.hostId = 1;
    std::snprintf(room.chat.lines[0].name, playerNameSize, "%s", "Ann");
    // The chat text holds JSON closing characters, a literal backslash-u sequence and a byte that
    // is not valid UTF-8.
    std::snprintf(room.chat.lines[0].text, chatTextSize, "%s", "\"}]} \\u0000 \xff");
    room.chat.lines[0].sequence = 1;
    recordWebEvent("Joined: \"x\" (id=1) from 127.0.0.1:1\n", now);
    // Three publications one second apart, so the snapshot carries history over several
    // publications.
    for (int second = 0; second < 3; ++second)
        publishWebSnapshot(now + uint64_t(second) * 1000);
    WebSnapshot snapshot;
    ASSERT_TRUE(copyWebSnapshot(snapshot));
    const std::string json = roomJson(snapshot);
    EXPECT_TRUE(isJson(json)) << json;
    for (const char* part : {"\"x\":null,\"y\":null,\"z\":null", "\"name\":\"q\\\"uo\\\\te\\u0001\\u007f\"",
                             "\"line\":\"Joined: \\\"x\\\" (id=1) from 127.0.0.1:1\"", "\"host\":true"})
        EXPECT_NE(json.find(part), std::string::npos) << part << " in " << json;
    platform::ProcessUsage usage{1.25, 4096};
    const std::string metrics = metricsText(snapshot, &usage, true);
    EXPECT_NE(metrics.find("korva_players 2\n"), std::string::npos) << metrics;
    // The 1.25 CPU seconds in usage are printed with three decimals, as 1.250.
    EXPECT_NE(metrics.find("process_cpu_seconds_total 1.250\n"), std::string::npos);
    EXPECT_NE(metrics.find("korva_datagrams_sent_total{kind=\"world\"} 0\n"), std::string::npos);
    // Kinds without a label, such as 27 or anything above highestKind, give null, and the metrics
    // text must never print that as a label.
    EXPECT_EQ(metrics.find("kind=\"(null)\""), std::string::npos);
    EXPECT_EQ(kindLabel(27), nullptr);
    EXPECT_EQ(kindLabel(highestKind + 1), nullptr);
}

// The queue is filled to webActionCapacity with kicks of an unknown id. A further action is
// refused because the queue is full, and quit is refused as a kind. Running the queue writes one
// refusal line per action. A ban then writes its own line plus the leave line for the banned peer,
// and afterwards the queue is empty.
TEST_F(WebSideUnitTest, ActionsWaitForTheMainLoopAndRunAsConsoleCommands) {
    player(0, 1, "Ann");
    player(1, 2, "Bob");
    for (int i = 0; i < webActionCapacity; ++i)
        EXPECT_TRUE(queueWebAction({ConsoleCommandKind::kick, 99, 0}));
    EXPECT_FALSE(queueWebAction({ConsoleCommandKind::kick, 2, 0})) << "the line is full";
    EXPECT_FALSE(queueWebAction({ConsoleCommandKind::quit, 0, 0})) << "only kick, ban and unban";
    EXPECT_EQ(runWebActions(now, &keep), webActionCapacity);
    EXPECT_EQ(lines.size(), size_t(webActionCapacity));
    EXPECT_EQ(lines.front(), "Refused: no player has id 99.\n");
    lines.clear();
    EXPECT_TRUE(queueWebAction({ConsoleCommandKind::ban, 2, 0}));
    EXPECT_EQ(runWebActions(now, &keep), 1);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Banned 127.0.0.2 for the life of the room.\n");
    EXPECT_EQ(lines[1].rfind("Left: Bob (id=2) from 127.0.0.2:40001 (banned)", 0), 0u) << lines[1];
    EXPECT_EQ(runWebActions(now, &keep), 0);
}

// One thread publishes as the main loop does while others read, as the web workers do: every copy
// is one whole publication (ThreadSanitizer runs this too).
TEST_F(WebSideUnitTest, ReadersAlwaysSeeAWholePublication) {
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back([&] {
            auto snapshot = std::make_unique<WebSnapshot>();
            uint64_t last = 0;
            while (!done.load()) {
                // Copying fails until the first publication, so a reader just tries again.
                if (!copyWebSnapshot(*snapshot))
                    continue;
                // Each round has as many players as its number says (the round shows in the uptime),
                // all of them whole.
                const uint64_t round = (snapshot->uptimeMs - 5000) / webPublishPeriodMs;
                const int expected = int(round % maxPlayers);
                // The publication number must never go back between copies, and the player count
                // must match the round.
                bool whole = snapshot->publication >= last && snapshot->playerCount == expected;
                for (int i = 0; i < snapshot->playerCount; ++i)
                    whole = whole && snapshot->players[i].id == uint32_t(i + 1);
                bad.fetch_add(whole ? 0 : 1);
                last = snapshot->publication;
            }
        });
    uint64_t clock = now;  // round r publishes at now + r * webPublishPeriodMs
    for (int round = 1; round <= 3000; ++round) {
        const int present = round % maxPlayers;
        // Slots beyond this round's count are reset, so a round with fewer players leaves none of
        // the previous round's players behind.
        for (int i = 0; i < maxPlayers; ++i) {
            if (i < present)
                player(i, uint32_t(i + 1), "p");
            else
                resetPeer(peers[i]);
        }
        clock += webPublishPeriodMs;
        publishWebSnapshot(clock);
    }
    // Set only after the last publication, so the readers check every round up to the end before
    // stopping.
    done.store(true);
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace mp::test
