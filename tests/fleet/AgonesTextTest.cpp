// What the room reads from the fleet: the sidecar's GameServer document, AGONES_SDK_HTTP_PORT, and
// the empty-room clock.
#include <gtest/gtest.h>

#include <cstring>

#include "server/fleet/AgonesSdk.h"
#include "server/fleet/Fleet.h"

namespace mp {
namespace {

// When ports lists several entries, the one named "room" wins even if it comes second. With no
// "room" entry, the sole entry is used, as node-1.example gives 7100. Refusals cover an empty
// address, port 0 or 65536, a port given as a string or a fraction, a newline inside the address,
// a non-string address, ports that are not an array, a status that is not an object, a top-level
// array, cut-short JSON and empty input.
TEST(AgonesTextTest, GameServerAddress) {
    struct Case {
        const char* json;
        const char* host;  // null: refused
        uint16_t port;
    } cases[] = {
        {R"({"status":{"address":"203.0.113.7","ports":[{"name":"room","port":7031}]}})", "203.0.113.7", 7031},
        {R"({"status":{"address":"203.0.113.7","ports":[{"name":"web","port":7300},{"name":"room","port":7031}]}})",
         "203.0.113.7", 7031},
        {R"({"status":{"address":"node-1.example","ports":[{"name":"other","port":7100}]}})", "node-1.example", 7100},
        {R"({"object_meta":{},"status":{"state":"Scheduled","address":"","ports":[]}})", nullptr, 0},
        {R"({"status":{"address":"203.0.113.7","ports":[{"name":"room","port":0}]}})", nullptr, 0},
        {R"({"status":{"address":"203.0.113.7","ports":[{"name":"room","port":65536}]}})", nullptr, 0},
        {R"({"status":{"address":"203.0.113.7","ports":[{"name":"room","port":"7031"}]}})", nullptr, 0},
        {R"({"status":{"address":"203.0.113.7","ports":[{"name":"room","port":70.5}]}})", nullptr, 0},
        {R"({"status":{"address":"203.0.113.7\nForged line","ports":[{"name":"room","port":7031}]}})", nullptr, 0},
        {R"({"status":{"address":7,"ports":[{"port":7031}]}})", nullptr, 0},
        {R"({"status":{"address":"203.0.113.7","ports":{"port":7031}}})", nullptr, 0},
        {R"({"status":[]})", nullptr, 0},
        {R"([1,2,3])", nullptr, 0},
        {R"({"status":{"address":"203.0.113.7","ports":[{"name":"room","port":7031}]})", nullptr, 0},  // cut short
        {"", nullptr, 0},
    };
    for (const Case& c : cases) {
        char host[64];
        uint16_t port = 0;
        const bool ok = parseGameServerAddress(c.json, std::strlen(c.json), host, port);
        // A success is only checked against a case that expects a host; any other success fails on
        // this line alone.
        EXPECT_EQ(ok, c.host != nullptr) << c.json;
        if (ok && c.host != nullptr) {
            EXPECT_STREQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
    // A host name longer than the console line keeps is cut, not overrun.
    const std::string longName = R"({"status":{"address":")" + std::string(200, 'a') + R"(","ports":[{"port":1}]}})";
    char host[64];
    uint16_t port = 0;
    ASSERT_TRUE(parseGameServerAddress(longName.data(), longName.size(), host, port));
    // The 200-character host fills the 64-byte buffer with 63 characters plus the terminator, and
    // the sole unnamed port is still accepted.
    EXPECT_EQ(std::strlen(host), 63u);
}

// Unset or empty text keeps port 9358, and Agones stays on only if the option asked for it. Any
// valid number turns Agones on even without the option. 0, 65536, overflow, an embedded space and
// a minus sign are all refused.
TEST(AgonesTextTest, SdkPortFromTheEnvironment) {
    struct Case {
        const char* text;
        bool agonesOption;
        bool ok;
        bool agones;
        uint16_t port;
    } cases[] = {
        {nullptr, false, true, false, 9358},
        {"", false, true, false, 9358},
        {nullptr, true, true, true, 9358},
        {"9357", false, true, true, 9357},
        {"65535", true, true, true, 65535},
        {"0", false, false, false, 0},
        {"65536", false, false, false, 0},
        {"99999999999", false, false, false, 0},
        {"93 58", false, false, false, 0},
        {"-1", false, false, false, 0},
    };
    // Every case gets fresh options and settings, so no result leaks into the next case.
    for (const Case& c : cases) {
        ServerOptions options;
        options.agones = c.agonesOption;
        FleetSettings settings;
        EXPECT_EQ(fleetSettingsOf(options, c.text, settings), c.ok) << (c.text ? c.text : "(unset)");
        if (c.ok) {
            EXPECT_EQ(settings.agones, c.agones);
            EXPECT_EQ(settings.sdkPort, c.port);
        }
    }
}

// The clock counts only once a match has started and the room then empties. Traced: the room
// empties at 93000, and at 95999 (2999 ms later) it is not yet closing. A player returns at 96000
// and resets the count. The room empties again at 97000, so 99999 stays open and 100000, exactly
// 3000 ms later, closes. Before any match, 89 s of emptiness never closes.
TEST(AgonesTextTest, EmptyRoomClockCountsOnlyAfterAMatch) {
    struct Step {
        uint64_t now;
        bool started;
        uint32_t players;
        bool close;
    } steps[] = {
        {1000, false, 0, false},   // empty from the start: no match yet, never closes
        {90000, false, 0, false},
        {91000, false, 2, false},
        {92000, true, 2, false},   // the match runs
        {93000, false, 0, false},  // all gone: the clock starts
        {95999, false, 0, false},
        {96000, false, 1, false},  // someone came back: the clock stops
        {97000, false, 0, false},  // empty again: counted from here
        {99999, false, 0, false},
        {100000, false, 0, true},
    };
    EmptyRoomClock clock{3000, false, false, 0};
    for (const Step& step : steps)
        EXPECT_EQ(emptyTooLong(clock, step.started, step.players, step.now), step.close) << step.now;
    // Built with 0 in place of 3000, the clock never reports closing, whether or not a match has
    // run or however much time passes.
    EmptyRoomClock off{0, false, false, 0};
    EXPECT_FALSE(emptyTooLong(off, true, 0, 1));
    EXPECT_FALSE(emptyTooLong(off, false, 0, 1000000));
}

}  // namespace
}  // namespace mp
