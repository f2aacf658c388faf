// The command line: every refusal and what accepted options imply.
#include <gtest/gtest.h>

#include <vector>

#include "server/ConsoleText.h"
#include "server/ServerOptions.h"

namespace mp {
namespace {

// Hands parseServerOptions an argc/argv pair the way main receives one: the program name goes in
// front as argv[0], and the count is taken after the insert, so {"--port", "1"} arrives as three
// entries.
OptionsResult parse(std::vector<const char*> args, ServerOptions& out) {
    args.insert(args.begin(), "KRVServer");
    return parseServerOptions(int(args.size()), args.data(), out);
}

// Each row parses one argument list into a fresh ServerOptions and checks only the result code.
// The rows show that --help wins even over a conflicting mode pair, that an option missing its
// value counts as unknown, and that a bad port or empty-timeout is a usage error. Owner values
// have their own refusal, badOwner.
TEST(ServerOptionsTest, ResultsTable) {
    struct Case {
        std::vector<const char*> args;
        OptionsResult result;
    } cases[] = {
        {{}, OptionsResult::ok},
        {{"--no-port-map"}, OptionsResult::ok},
        {{"--lan", "--share"}, OptionsResult::ok},
        {{"--online", "--share", "--dedicated", "--address", "8.8.8.8:1000"}, OptionsResult::ok},
        {{"--tunnel", "--address", "8.8.8.8", "--owner", "4321"}, OptionsResult::ok},
        {{"--relay-room", "--port", "65535"}, OptionsResult::ok},
        {{"--port", "1"}, OptionsResult::ok},
        {{"--status", "/tmp/room.json"}, OptionsResult::ok},
        {{"--status"}, OptionsResult::unknownOption},
        {{"--help"}, OptionsResult::help},
        {{"--lan", "--online", "--help"}, OptionsResult::help},
        {{"-h"}, OptionsResult::unknownOption},
        {{"--bogus"}, OptionsResult::unknownOption},
        {{"--LAN"}, OptionsResult::unknownOption},
        {{"--port"}, OptionsResult::unknownOption},
        {{"--address"}, OptionsResult::unknownOption},
        {{"--owner"}, OptionsResult::unknownOption},
        {{"--owner", "12x"}, OptionsResult::badOwner},
        {{"--owner", "x12"}, OptionsResult::badOwner},
        {{"--owner", "0"}, OptionsResult::badOwner},
        {{"--owner", ""}, OptionsResult::badOwner},
        {{"--owner", "4294967296"}, OptionsResult::badOwner},  // beyond 32 bits: refused, not wrapped onto another process id
        {{"--owner", "-5"}, OptionsResult::badOwner},
        {{"--lan", "--online"}, OptionsResult::usage},
        {{"--lan", "--tunnel"}, OptionsResult::usage},
        {{"--relay-room", "--dedicated"}, OptionsResult::usage},
        {{"--relay-room", "--tunnel"}, OptionsResult::usage},  // the tunnel implies a host code
        {{"--relay-room", "--address", "8.8.8.8"}, OptionsResult::usage},
        {{"--tunnel", "--share"}, OptionsResult::usage},
        {{"--online", "--relay-room", "--share"}, OptionsResult::usage},
        {{"--share"}, OptionsResult::usage},
        {{"--dedicated"}, OptionsResult::usage},
        {{"--lan", "--address", "8.8.8.8"}, OptionsResult::usage},
        {{"--port", "0"}, OptionsResult::usage},
        {{"--port", "65536"}, OptionsResult::usage},
        {{"--port", "12a"}, OptionsResult::usage},
        {{"--port", ""}, OptionsResult::usage},
        {{"--port", "99999999999999999999"}, OptionsResult::usage},
        {{"--online", "--agones", "--empty-timeout", "86400"}, OptionsResult::ok},
        {{"--empty-timeout"}, OptionsResult::unknownOption},
        {{"--empty-timeout", "0"}, OptionsResult::usage},
        {{"--empty-timeout", "86401"}, OptionsResult::usage},
        {{"--empty-timeout", "-1"}, OptionsResult::usage},
        {{"--empty-timeout", "1s"}, OptionsResult::usage},
    };
    // The second table below shows that 4294967295 is accepted, so 4294967296 is refused one past
    // the 32-bit maximum.
    for (const Case& c : cases) {
        // A new options object per row keeps fields set by an earlier row out of the next one.
        ServerOptions options;
        // The arguments are joined with trailing spaces so that a failing row prints its whole
        // command line.
        std::string line;
        for (const char* a : c.args)
            line += std::string(a) + " ";
        EXPECT_EQ(parse(c.args, options), c.result) << line;
    }
}

// Checks what an accepted mode implies: room mode, bind address, display name and dedicated flag,
// with port 27920 when none is given. For example, --tunnel alone yields mode 2, a loopback bind
// and dedicated true, although --dedicated was not passed.
TEST(ServerOptionsTest, WhatTheOptionsImply) {
    struct Case {
        std::vector<const char*> args;
        uint8_t mode;
        uint32_t bind;
        const char* name;
        bool dedicated;
    } cases[] = {
        {{}, 0, platform::loopbackIp, "Loopback", false},
        {{"--lan"}, 1, platform::anyIp, "LAN", false},
        {{"--online"}, 2, platform::anyIp, "Internet", false},
        {{"--online", "--dedicated"}, 2, platform::anyIp, "Internet", true},
        {{"--tunnel"}, 2, platform::loopbackIp, "UDP tunnel", true},
        {{"--relay-room"}, 2, platform::loopbackIp, "Public relay", false},
    };
    for (const Case& c : cases) {
        ServerOptions options;
        ASSERT_EQ(parse(c.args, options), OptionsResult::ok);
        EXPECT_EQ(roomModeOf(options), c.mode);
        EXPECT_EQ(bindAddressOf(options), c.bind);
        EXPECT_STREQ(modeNameOf(options), c.name);
        EXPECT_EQ(options.dedicated, c.dedicated);
        EXPECT_EQ(options.port, 27920);
    }
    // One options object is used for two parses here. Owner 4294967295, the largest 32-bit value,
    // is kept exactly.
    ServerOptions options;
    ASSERT_EQ(parse({"--owner", "4294967295", "--port", "27921"}, options), OptionsResult::ok);
    EXPECT_EQ(options.owner, 4294967295u);
    EXPECT_EQ(options.port, 27921);
    // Without --agones or --empty-timeout, agones stays false and the timeout stays 0.
    EXPECT_FALSE(options.agones);
    EXPECT_EQ(options.emptyTimeoutSeconds, 0u);
    // Only the agones and empty-timeout fields are checked after this second parse into the same
    // object.
    ASSERT_EQ(parse({"--agones", "--empty-timeout", "90"}, options), OptionsResult::ok);
    EXPECT_TRUE(options.agones);
    EXPECT_EQ(options.emptyTimeoutSeconds, 90u);
}

// The second argument, 27925, is the listening port, which is used when the text names none.
// Refused texts include private and 100.64 ranges, host names, any text after a slash, port 0, a
// trailing space, empty text and bytes that are not UTF-8.
TEST(ServerOptionsTest, AdvertisedAddress) {
    struct Case {
        const char* text;
        bool ok;
        uint16_t port;
    } cases[] = {
        {"8.8.8.8", true, 27925},  // no port written: the listening port
        {"8.8.8.8:1000", true, 1000},
        {"223.255.255.255:1", true, 1},
        {"192.168.1.5", false, 0},
        {"100.64.0.1:80", false, 0},
        {"8.8.8.8/000102030405060708090A0B0C0D0E0F", false, 0},
        {"8.8.8.8:0", false, 0},
        {"host.example", false, 0},
        {"8.8.8.8 ", false, 0},
        {"", false, 0},
        {"\xff\xfe", false, 0},
        {"8.8.8.8:27920/00000000000000000000000000000001", false, 0},
    };
    for (const Case& c : cases) {
        platform::SocketAddress address;
        EXPECT_EQ(parseAdvertisedAddress(c.text, 27925, address), c.ok) << c.text;
        // The port is read only on success, because the rows say nothing of the address after a
        // refusal.
        if (c.ok) {
            EXPECT_EQ(address.port, c.port) << c.text;
        }
    }
}

// endpointLine writes one console line chosen by the endpoint's kind. The tunnel flag changes the
// text only for the no-public-IPv4 kind in these rows.
TEST(ServerOptionsTest, EndpointLines) {
    struct Case {
        Endpoint endpoint;
        bool tunnel;
        const char* line;
    } cases[] = {
        {{platform::ipv4(8, 8, 4, 4), 5000, endpointDirect}, false, "Room address: 8.8.4.4:5000 (public address)\n"},
        {{platform::ipv4(8, 8, 4, 4), 6000, endpointRelayAssigned}, false, "Room address: 8.8.4.4:6000 (public relay)\n"},
        {{0, 0, endpointNoPublicIPv4}, true, "Share the public IPv4 address and port assigned by your UDP tunnel.\n"},
        {{0, 0, endpointNoPublicIPv4}, false, "No public IPv4 detected. See Internet setup in the README.\n"},
        {{0, 0, endpointContactingRelay}, false, "Contacting the public relay\n"},
        {{0, 0, endpointRelaySilent}, false, "No response from the public relay\n"},
        {{0, 0, endpointRelayUnconfigured}, false, "Configure the public relay in KORVA.ini\n"},
    };
    for (const Case& c : cases) {
        // 160 bytes with the size passed in, enough for the longest expected line and its
        // terminator.
        char line[160];
        endpointLine(c.endpoint, c.tunnel, line, sizeof line);
        EXPECT_STREQ(line, c.line);
    }
}

}  // namespace
}  // namespace mp
