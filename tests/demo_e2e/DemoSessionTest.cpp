// The demo's session as a test: Ann hosts from her menu, Bob joins by AutoJoin in a skin the room
// shares, Cid by the address editor; after chat and a story start the three play the first level
// (a hunter knifed, one executed, a door opened, the lift called), gather at the exit, go on to
// the next level together and agree on Ann's checkpoint. Every game must have shown the same, on a
// plain loopback and with the guests over lossy links.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/Clock.h"
#include "platform/Net.h"
#include "protocol/Hash.h"
#include "support/ChildProcess.h"
#include "tools/demo/Demo.h"

namespace mp::test {
namespace {

bool roomPortFree() {
    const uint64_t until = platform::tickCount() + 5000;
    for (;;) {
        const platform::Socket any = platform::openUdp(platform::anyIp, demo::roomPort);
        if (any != platform::invalidSocket) {
            platform::closeSocket(any);
            return true;
        }
        if (platform::tickCount() >= until) return false;
        platform::sleepMs(50);
    }
}

class DemoSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!roomPortFree()) GTEST_SKIP() << "UDP 27920 is busy on this machine";
        out = std::filesystem::temp_directory_path() /
              ("korva-demo-" + std::to_string(getpid()) + "-" + std::to_string(platform::tickCount()));
        options.buildDir = buildDir();
        options.outDir = out.string();
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(out, ignored);
    }

    // Runs the session and checks what every game showed.
    void expectAgreement() {
        demo::Report report;
        const bool completed = demo::runDemo(options, report);
        const std::string said = demo::formatReport(report);
        ASSERT_TRUE(completed) << said;
        for (const demo::Check& check : report.checks) EXPECT_TRUE(check.held) << check.what << ": " << check.detail;
        EXPECT_TRUE(report.agreed) << said;

        const std::vector<std::string> dead{"guardA", "guardB"};
        for (int g = 0; g < report.gameCount; ++g) {
            const demo::GameState& game = report.games[g];
            SCOPED_TRACE(demo::gameNames[g]);
            std::vector<std::string> seen = game.deadHunters;
            std::sort(seen.begin(), seen.end());
            EXPECT_EQ(seen, dead);
            EXPECT_TRUE(game.doorsOpen.count(demo::storeDoor) && game.doorsOpen.at(demo::storeDoor));
            EXPECT_TRUE(game.inNextLevel);
            EXPECT_EQ(game.checkpointId, foldedNameHash64(demo::agreedCheckpoint, std::strlen(demo::agreedCheckpoint)));
            EXPECT_EQ(game.checkpointSequence, report.games[0].checkpointSequence);
            EXPECT_EQ(game.exitCode, 0) << game.failure;
            // Each game showed all three players and every hunter on the first level.
            EXPECT_EQ(game.tracks.players.size(), 3u);
            EXPECT_EQ(game.tracks.hunters.size(), 3u);
        }
        // The guests' figures for the level come from their own counters: they sent and heard.
        for (int g = 0; g < report.gameCount; ++g) {
            const demo::GameState& game = report.games[g];
            EXPECT_GT(game.levelEnd.ms, game.levelStart.ms);
            EXPECT_GT(game.levelEnd.sent, game.levelStart.sent);
            EXPECT_GT(game.levelEnd.received, game.levelStart.received);
        }
        const std::string picture = demo::renderPicture(report);
        for (int g = 0; g < report.gameCount; ++g)
            EXPECT_NE(picture.find(std::string(demo::gameNames[g]) + "'s game"), std::string::npos);
        EXPECT_NE(picture.find(demo::verdictLine(report)), std::string::npos);
    }

    std::filesystem::path out;
    demo::Options options;
};

TEST_F(DemoSessionTest, ThreeGamesAgreeOnTheWholeSession) { expectAgreement(); }

// The same session with each guest behind korva-lossy: 10% loss, 100 +- 30 ms delay, 2% duplicates
// and 2% reordering, each way.
TEST_F(DemoSessionTest, ThreeGamesAgreeOverLossyLinks) {
    options.lossy = true;
    options.seed = 16;
    expectAgreement();
}

// A session with Ann's game native needs the Windows build, its launcher and a display; where one is
// missing, korva-demo plays nothing and says so with CTest's skip code (a plain ctest after a Linux
// build used to count demo_native as a failed session, every check FAIL).
TEST(DemoNative, SkipsNamingWhatIsMissing) {
    const std::filesystem::path windows = std::filesystem::temp_directory_path() /
                                          ("korva-demo-windows-" + std::to_string(getpid()));
    std::filesystem::create_directories(windows);
    struct Remove {
        std::filesystem::path path;
        ~Remove() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } remove{windows};
    const struct {
        const char* display;  // "" unsets it
        const char* launcher;
        bool build;
        const char* said;
    } cases[] = {
        {":99", "sh", false, "no korva-native.exe in "},
        {":99", "korva-no-such-launcher", true, "no korva-no-such-launcher here to run korva-native.exe"},
        {"", "sh", true, "no display for korva-native.exe's window"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        for (const char* file : {"korva-native.exe", "korva.asi", "KRVServer.exe"}) {
            std::error_code ignored;
            if (c.build) std::ofstream(windows / file) << "MZ";
            else std::filesystem::remove(windows / file, ignored);
        }
        std::vector<std::string> args{"-u", "DISPLAY"};
        if (*c.display) args.push_back(std::string("DISPLAY=") + c.display);
        for (const std::string& arg : {buildDir() + "/korva-demo", std::string("--native"), windows.string(),
                                       std::string("--launcher"), std::string(c.launcher), std::string("--out"),
                                       (windows / "out").string()})
            args.push_back(arg);
        ChildProcess demo;
        ASSERT_TRUE(spawnChild(demo, "env", args, ChildInput::devNull));
        const int code = waitForExit(demo, 30000);
        stopChild(demo);
        EXPECT_EQ(code, 77) << demo.out << demo.err;
        EXPECT_NE(demo.out.find(std::string("korva-demo: skipped: ") + c.said), std::string::npos) << demo.out;
        EXPECT_FALSE(std::filesystem::exists(windows / "out")) << "a skipped session left its games' folders";
    }
}

}  // namespace
}  // namespace mp::test
