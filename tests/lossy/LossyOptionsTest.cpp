/*
 * Tests parseLossyOptions, which reads the korva-lossy command line into a LossyOptions. Both
 * --listen and --to are required. The link settings, each bounded, and the seed are optional.
 * --help gives help. Each refusal's message names the option at fault.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/lossy/LossyOptions.h"

namespace mp::lossy {
namespace {

// argv starts with the program name, as main receives it; a null reason becomes an empty string so
// find can run on it.
OptionsResult parse(const std::vector<std::string>& args, LossyOptions& out, std::string& problem) {
    std::vector<const char*> argv{"korva-lossy"};
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    const char* why = nullptr;
    const OptionsResult result = parseLossyOptions(int(argv.size()), argv.data(), out, why);
    problem = why != nullptr ? why : "";
    return result;
}

// Supplies both required options, so each case adds only what it tests.
std::vector<std::string> base(std::vector<std::string> extra) {
    std::vector<std::string> args{"--listen", "40000", "--to", "127.0.0.1:27920"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

TEST(LossyOptions, AcceptsTheSettingsWithinTheirBounds) {
    LossyOptions o;
    std::string problem;
    // The seed is UINT64_MAX, the largest value accepted; one more is refused below.
    ASSERT_EQ(parse(base({"--loss", "0.1", "--delay", "100", "--jitter", "30", "--duplicate", ".02", "--reorder",
                          "0.05", "--seed", "18446744073709551615"}),
                    o, problem),
              OptionsResult::ok)
        << problem;
    EXPECT_EQ(o.listenPort, 40000);
    EXPECT_EQ(o.to, (platform::SocketAddress{platform::loopbackIp, 27920}));
    EXPECT_DOUBLE_EQ(o.settings.loss, 0.1);
    EXPECT_EQ(o.settings.delayMs, 100u);
    EXPECT_EQ(o.settings.jitterMs, 30u);
    EXPECT_DOUBLE_EQ(o.settings.duplicate, 0.02);
    EXPECT_DOUBLE_EQ(o.settings.reorder, 0.05);
    EXPECT_TRUE(o.seeded);
    EXPECT_EQ(o.seed, UINT64_MAX);

    // Without the link options nothing is lost, late or doubled, and the seed is left to the run.
    ASSERT_EQ(parse(base({}), o, problem), OptionsResult::ok);
    EXPECT_EQ(o.settings.loss, 0.0);
    EXPECT_EQ(o.settings.delayMs, 0u);
    EXPECT_EQ(o.settings.jitterMs, 0u);
    EXPECT_FALSE(o.seeded);
    EXPECT_EQ(parse(base({"--help"}), o, problem), OptionsResult::help);
    // --help wins even after an unknown option and without the required ones.
    EXPECT_EQ(parse({"--bogus", "--help"}, o, problem), OptionsResult::help);
}

TEST(LossyOptions, TableOfValuesAcceptedAndRefused) {
    // Numbers must be plain decimals (no percent sign, exponent, comma or nan). Loss and the
    // chances must be within 0 to 1, the delay at most 5000, and the jitter at most the delay, so
    // jitter 30 with no delay is refused. --to needs a port from 1 to 65535 and must not point at
    // the tool's own port on the same host.
    const struct {
        std::vector<std::string> args;
        bool accepted;
        const char* problem;  // a part of the refusal
    } cases[] = {
        {base({"--loss", "0"}), true, ""},
        {base({"--loss", "1"}), true, ""},
        {base({"--loss", "1.000"}), true, ""},
        {base({"--loss", "0.5", "--duplicate", "0.5", "--reorder", "1"}), true, ""},
        {base({"--delay", "5000", "--jitter", "5000"}), true, ""},
        {base({"--jitter", "0"}), true, ""},
        {base({"--seed", "0"}), true, ""},
        {{"--listen", "0", "--to", "localhost:1"}, true, ""},
        {{"--to", "127.1.2.3:65535", "--listen", "65535"}, true, ""},
        {base({"--loss", "1.0001"}), false, "--loss"},
        {base({"--loss", "-0.1"}), false, "--loss"},
        {base({"--loss", "10%"}), false, "--loss"},
        {base({"--loss", "."}), false, "--loss"},
        {base({"--loss", ""}), false, "--loss"},
        {base({"--loss", "nan"}), false, "--loss"},
        {base({"--loss", "1e-1"}), false, "--loss"},
        {base({"--duplicate", "2"}), false, "--duplicate"},
        {base({"--reorder", "0,5"}), false, "--reorder"},
        {base({"--delay", "5001"}), false, "--delay"},
        {base({"--delay", "-1"}), false, "--delay"},
        {base({"--delay", "99999999999999999999999"}), false, "--delay"},
        {base({"--jitter", "30"}), false, "--jitter"},
        {base({"--delay", "10", "--jitter", "11"}), false, "--jitter"},
        {base({"--seed", "18446744073709551616"}), false, "--seed"},
        {base({"--seed", "x"}), false, "--seed"},
        {base({"--loss"}), false, "lacks its value"},
        {base({"--loss", "0.1", "--loss", "0.2"}), false, "twice"},
        {base({"--lose", "0.1"}), false, "unknown option"},
        {base({"extra"}), false, "unknown option"},
        {{"--to", "127.0.0.1:27920"}, false, "--listen"},
        {{"--listen", "65536", "--to", "127.0.0.1:27920"}, false, "--listen"},
        {{"--listen", "40000"}, false, "--to"},
        {{"--listen", "40000", "--to", "127.0.0.1"}, false, "--to"},
        {{"--listen", "40000", "--to", "127.0.0.1:0"}, false, "--to"},
        {{"--listen", "40000", "--to", "127.0.0.1:70000"}, false, "--to"},
        {{"--listen", "40000", "--to", "192.0.2.1:27920"}, false, "--to"},
        {{"--listen", "40000", "--to", "example.org:27920"}, false, "--to"},
        {{"--listen", "40000", "--to", ":27920"}, false, "--to"},
        {{"--listen", "40000", "--to", "localhost:40000"}, false, "own port"},
        {{"--listen", "40000", "--to", "127.0.0.2:40000"}, true, ""},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& a : c.args)
            shown += a + " ";
        LossyOptions o;
        std::string problem;
        // A refusal must be reported as refused, not as help.
        EXPECT_EQ(parse(c.args, o, problem), c.accepted ? OptionsResult::ok : OptionsResult::refused) << shown;
        if (!c.accepted) {
            // The reason must contain the expected fragment; the empty fragments of accepted cases
            // are never checked.
            EXPECT_NE(problem.find(c.problem), std::string::npos) << shown << "-> " << problem;
        }
    }
}

}  // namespace
}  // namespace mp::lossy
