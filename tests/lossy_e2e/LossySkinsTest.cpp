// Skins travel over TCP to the room's port number; a game behind korva-lossy knows only the link's
// port, so the link passes those connections through while the room's datagrams suffer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "skins/SkinShareFixture.h"
#include "support/ChildProcess.h"

namespace skintest {
namespace {

namespace fs = std::filesystem;
using mp::test::ChildProcess;

// Used as the wait for every step, since under loss and delay everything is slower.
constexpr uint32_t lossyMs = 60000;

// Drops the last four characters of the name for the texture's stem: "Hero.mdl" gives "Hero.tex".
// The model and texture are both written under ModModels.
void wearPair(const TempFolder& root, const char* name, const mp::AvatarPair& pair) {
    const std::string stem = std::string(name).substr(0, std::strlen(name) - 4);
    root.write(fs::path("ModModels") / name, pair.model);
    root.write(fs::path("ModModels") / (stem + ".tex"), pair.texture);
}

class LossySkinsTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (ChildProcess& bot : bots) mp::test::stopChild(bot);
        mp::test::stopChild(lossy);
        mp::test::stopChild(server);
    }

    // The link's address is appended as the last argument, so linkPort must be set before any bot
    // starts. The deque keeps earlier bots' references valid.
    ChildProcess& bot(std::vector<std::string> args) {
        args.push_back("127.0.0.1:" + std::to_string(linkPort));
        bots.emplace_back();
        EXPECT_TRUE(mp::test::spawnChild(bots.back(), mp::test::buildDir() + "/krvbot", args));
        return bots.back();
    }

    uint16_t port = 0, linkPort = 0;
    ChildProcess server, lossy;
    std::deque<ChildProcess> bots;
};

TEST_F(LossySkinsTest, TwoPlayersShareTheirSkinsThroughTheLink) {
    TempFolder aliceRoot, bobRoot;
    const mp::AvatarPair hero = makePair(0), villain = makePair(1);
    wearPair(aliceRoot, "Hero.mdl", hero);
    wearPair(bobRoot, "Villain.mdl", villain);
    port = mp::test::freeLoopbackPort();
    ASSERT_TRUE(mp::test::spawnChild(server, mp::test::buildDir() + "/KRVServer",
                                     {"--lan", "--share", "--port", std::to_string(port)}));
    ASSERT_TRUE(mp::test::waitForOutput(server, "players\n", lossyMs)) << server.out << server.err;
    ASSERT_TRUE(mp::test::spawnChild(lossy, mp::test::buildDir() + "/korva-lossy",
                                     {"--listen", "0", "--to", "127.0.0.1:" + std::to_string(port), "--loss", "0.1",
                                      "--delay", "100", "--jitter", "30", "--duplicate", "0.02", "--reorder", "0.05",
                                      "--seed", "1604"},
                                     mp::test::ChildInput::pipe));
    ASSERT_TRUE(mp::test::waitForOutput(lossy, " -> 127.0.0.1:" + std::to_string(port) + "\n", lossyMs)) << lossy.out;
    unsigned relayPort = 0;
    ASSERT_EQ(std::sscanf(lossy.out.c_str() + lossy.out.find("korva-lossy: relaying"),
                          "korva-lossy: relaying 127.0.0.1:%u", &relayPort),
              1);
    // An empty "not relayed" check confirms the link forwards to the server's port, which the TCP
    // skin transfer depends on.
    ASSERT_EQ(lossy.err.find("not relayed"), std::string::npos) << lossy.err;
    linkPort = uint16_t(relayPort);

    ChildProcess& alice = bot({"--name", "Alice", "--avatar", "Hero.mdl", "--root", aliceRoot.path.string(),
                               "--start", "0"});
    // Alice is connected before Bob starts, so each has a peer whose skin it must fetch.
    ASSERT_TRUE(mp::test::waitForOutput(alice, "[Alice] Connected (id ", lossyMs)) << alice.out << alice.err;
    ChildProcess& bob = bot({"--name", "Bob", "--avatar", "Villain.mdl", "--root", bobRoot.path.string()});
    ASSERT_TRUE(mp::test::waitForOutput(bob, "[Bob] Connected (id ", lossyMs)) << bob.out << bob.err;
    // Each bot must report the other's skin as ready, which shows the skin connections went
    // through the link to the server.
    EXPECT_TRUE(mp::test::waitForOutput(alice, "[Alice] Skin Villain.mdl of Bob ready\n", lossyMs)) << alice.out;
    EXPECT_TRUE(mp::test::waitForOutput(bob, "[Bob] Skin Hero.mdl of Alice ready\n", lossyMs)) << bob.out;
}

}  // namespace
}  // namespace skintest
