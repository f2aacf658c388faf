/*
 * Drives parseRelayOptions with argument lists, mostly built on a fixed base of listen address,
 * advertised address and 64-port range. The tests check which key sources and key values are
 * accepted, and which addresses, port ranges, guest ranges and room counts are refused. Every
 * refusal must carry a problem text that never contains the key. A final parse checks the stored
 * values and the guest address numbering.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/Credentials.h"
#include "relay/RelayFixtures.h"
#include "tools/relay/RelayOptions.h"

namespace {

using mp::platform::ipv4;
using mp::relay::OptionsResult;
using namespace mp::test;

// A program name goes first and the rest are pointers into args. args is held by value for the
// whole call, so those c_str pointers stay valid. On refusal, problem must be set and must not
// include relayKeyText.
OptionsResult parse(std::vector<std::string> args, const char* envKey, mp::relay::RelayOptions& out) {
    std::vector<const char*> argv{"KRVRelay"};
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    const char* problem = nullptr;
    const OptionsResult result = mp::relay::parseRelayOptions(int(argv.size()), argv.data(), envKey, out, problem);
    if (result == OptionsResult::refused) {
        EXPECT_NE(problem, nullptr);
        // The key never appears in what is shown.
        if (problem != nullptr) {
            EXPECT_EQ(std::string(problem).find(relayKeyText), std::string::npos);
        }
    }
    return result;
}

// Ports 40000-40063 are 64 ports, which caps the room count in the last test.
std::vector<std::string> base(std::vector<std::string> extra) {
    std::vector<std::string> args{"--listen",    "127.0.0.1:39000", "--advertise",
                                  "198.51.99.1", "--ports",         "40000-40063"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

TEST(RelayOptions, AcceptsTheKeyFromTheCommandLineAFileOrTheEnvironment) {
    TempFolder folder;
    // The key file ends in CRLF, so line ends must be stripped; the short file holds 31 hex
    // digits.
    folder.write("key", std::string(relayKeyText) + "\r\n");
    folder.write("short", "00112233445566778899AABBCCDDEEF\n");
    folder.write("zero", "00000000000000000000000000000000");
    const std::string keyFile = (folder.path / "key").string();
    // A different valid key for the environment; the command-line case still expects relayKey, so
    // --key takes precedence.
    const std::string other = "FFEEDDCCBBAA99887766554433221100";
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* env;
        bool accepted;
    } cases[] = {
        {"--key", base({"--key", relayKeyText}), nullptr, true},
        {"--key in lower case", base({"--key", "00112233445566778899aabbccddeeff"}), nullptr, true},
        {"--key-file", base({"--key-file", keyFile}), nullptr, true},
        {"environment", base({}), relayKeyText, true},
        {"command line wins over environment", base({"--key", relayKeyText}), other.c_str(), true},
        {"no key", base({}), nullptr, false},
        {"--key and --key-file", base({"--key", relayKeyText, "--key-file", keyFile}), nullptr, false},
        {"31 digits", base({"--key", "00112233445566778899AABBCCDDEEF"}), nullptr, false},
        {"33 digits", base({"--key", "00112233445566778899AABBCCDDEEFF0"}), nullptr, false},
        {"zero key", base({"--key", "00000000000000000000000000000000"}), nullptr, false},
        {"short key file", base({"--key-file", (folder.path / "short").string()}), nullptr, false},
        {"zero key file", base({"--key-file", (folder.path / "zero").string()}), nullptr, false},
        {"missing key file", base({"--key-file", (folder.path / "none").string()}), nullptr, false},
        {"bad environment key", base({}), "xyz", false},
    };
    // Only accepted cases compare the stored key with relayKey.
    for (const auto& c : cases) {
        mp::relay::RelayOptions options;
        EXPECT_EQ(parse(c.args, c.env, options), c.accepted ? OptionsResult::ok : OptionsResult::refused) << c.name;
        if (c.accepted) {
            EXPECT_TRUE(mp::equalTag(options.key, relayKey)) << c.name;
        }
    }
}

TEST(RelayOptions, ChecksAddressesPortsAndRanges) {
    const std::string key = relayKeyText;
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool accepted;
    } cases[] = {
        {"minimal", {"--listen", "0.0.0.0:27930", "--key", key, "--advertise", "1.2.3.4", "--ports", "5-5"}, true},
        {"help anywhere", {"--listen", "--help"}, true},
        {"no listen", {"--key", key, "--advertise", "1.2.3.4", "--ports", "5-6"}, false},
        {"listen without port",
         {"--listen", "127.0.0.1", "--key", key, "--advertise", "1.2.3.4", "--ports", "5-6"},
         false},
        {"listen port 0", {"--listen", "127.0.0.1:0", "--key", key, "--advertise", "1.2.3.4", "--ports", "5-6"}, false},
        {"listen port 65536",
         {"--listen", "127.0.0.1:65536", "--key", key, "--advertise", "1.2.3.4", "--ports", "5-6"},
         false},
        {"listen host name",
         {"--listen", "localhost:5", "--key", key, "--advertise", "1.2.3.4", "--ports", "5-6"},
         false},
        {"private advertise",
         {"--listen", "127.0.0.1:9", "--key", key, "--advertise", "192.168.1.1", "--ports", "5-6"},
         false},
        {"documentation advertise",
         {"--listen", "127.0.0.1:9", "--key", key, "--advertise", "203.0.113.5", "--ports", "5-6"},
         false},
        {"ports reversed",
         {"--listen", "127.0.0.1:9", "--key", key, "--advertise", "1.2.3.4", "--ports", "6-5"},
         false},
        {"ports without dash",
         {"--listen", "127.0.0.1:9", "--key", key, "--advertise", "1.2.3.4", "--ports", "6"},
         false},
        {"port 0 in range",
         {"--listen", "127.0.0.1:9", "--key", key, "--advertise", "1.2.3.4", "--ports", "0-6"},
         false},
        {"unknown option", base({"--key", key, "--verbose", "1"}), false},
        {"repeated option", base({"--key", key, "--ports", "1-2"}), false},
        {"option without value", base({"--key"}), false},
        {"guest range /24 too small for 64 rooms", base({"--key", key, "--guest-range", "10.1.2.0/24"}), false},
        {"guest range /24 with 15 rooms", base({"--key", key, "--guest-range", "10.1.2.0/24", "--rooms", "15"}), true},
        {"guest range not aligned", base({"--key", key, "--guest-range", "10.99.1.0/16"}), false},
        {"public guest range", base({"--key", key, "--guest-range", "20.0.0.0/16"}), false},
        {"loopback guest range", base({"--key", key, "--guest-range", "127.0.0.0/16"}), false},
        {"guest range reaching public addresses", base({"--key", key, "--guest-range", "192.0.0.0/16"}), false},
        {"shared guest range", base({"--key", key, "--guest-range", "100.64.0.0/16"}), true},
        {"rooms 257", base({"--key", key, "--rooms", "257"}), false},
        {"rooms 0", base({"--key", key, "--rooms", "0"}), false},
    };
    for (const auto& c : cases) {
        mp::relay::RelayOptions options;
        const OptionsResult result = parse(c.args, nullptr, options);
        // Any result other than refused counts as accepted, so help need not return ok.
        EXPECT_EQ(result != OptionsResult::refused, c.accepted) << c.name;
    }

    mp::relay::RelayOptions options;
    // Asks for 200 rooms, which the parser caps at the 64 ports of base.
    ASSERT_EQ(parse(base({"--key", key, "--rooms", "200"}), nullptr, options), OptionsResult::ok);
    EXPECT_TRUE((options.listen == mp::platform::SocketAddress{ipv4(127, 0, 0, 1), 39000}));
    EXPECT_EQ(options.advertise, ipv4(198, 51, 99, 1));
    EXPECT_EQ(options.firstPort, 40000);
    EXPECT_EQ(options.lastPort, 40063);
    EXPECT_EQ(options.rooms, 64);  // no more rooms than ports
    // With no --guest-range, the range is 10.99.0.0.
    EXPECT_EQ(options.guestRange, ipv4(10, 99, 0, 0));
    // The expected labels fit range plus index plus one: index 300 gives 301 = 1*256 + 45, hence
    // 10.99.1.45.
    EXPECT_EQ(mp::relay::guestLabel(options, 0), ipv4(10, 99, 0, 1));
    EXPECT_EQ(mp::relay::guestLabel(options, 300), ipv4(10, 99, 1, 45));
}

}  // namespace
