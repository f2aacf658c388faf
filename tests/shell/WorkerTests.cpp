// The network worker's passes with a clock of the test's choosing.
#include <cstring>
#include <fstream>

#include "protocol/Credentials.h"
#include "shell/ShellFixture.h"
#include "support/ChildProcess.h"

namespace {

using korvatest::ShellTest;
using korvatest::writeFile;

uint16_t unusedPort() {
    const mp::platform::Socket probe = mp::platform::openUdp(mp::platform::loopbackIp, 0);
    mp::platform::SocketAddress bound{};
    mp::platform::localAddress(probe, bound);
    mp::platform::closeSocket(probe);
    return bound.port;
}

TEST_F(ShellTest, AutomaticJoinsAreSevenSecondsApart) {
    std::lock_guard<std::mutex> hold(mp::networkLock);
    mp::autoJoin = true;
    mp::favorite = {mp::platform::loopbackIp, unusedPort()};
    mp::reconnectAt = 0;
    mp::networkPass(1000);
    const uint64_t first = mp::network.joinNonce;
    ASSERT_NE(first, 0u);
    EXPECT_STREQ(mp::network.status, "Joining room");

    // The attempt fails early (the room turned it away): the next waits for its time.
    mp::network.disconnect();
    mp::networkPass(7999);
    EXPECT_EQ(mp::network.joinNonce, 0u);
    mp::networkPass(8000);
    EXPECT_NE(mp::network.joinNonce, 0u);
    EXPECT_NE(mp::network.joinNonce, first);

    // A join that is still running is never cut short.
    const uint64_t second = mp::network.joinNonce;
    mp::networkPass(15000);
    EXPECT_EQ(mp::network.joinNonce, second);
    mp::autoJoin = false;
    mp::network.disconnect();
}

TEST_F(ShellTest, SessionChangesClearSkinProgressOnce) {
    std::lock_guard<std::mutex> hold(mp::networkLock);
    mp::networkPass(100);
    const uint32_t generation = mp::assetGeneration;
    mp::avatarProgress[3].done = true;
    mp::network.token = 77;
    mp::network.lastHeard = 100;
    mp::networkPass(200);
    EXPECT_EQ(mp::assetGeneration, generation + 1);
    EXPECT_FALSE(mp::avatarProgress[3].done);
    mp::networkPass(300);
    EXPECT_EQ(mp::assetGeneration, generation + 1);
    // Sharing is off in this room: nothing is transferred.
    EXPECT_FALSE(mp::downloadRunning);
    mp::network.disconnect();
    mp::networkPass(400);
    EXPECT_EQ(mp::assetGeneration, generation + 2);
}

TEST_F(ShellTest, LaunchedServerThatEndsDropsTheLocalSession) {
    // A stand-in room server that exits at once.
    writeFile(root / "KRVServer", "#!/bin/sh\nexit 3\n");
    std::filesystem::permissions(root / "KRVServer", std::filesystem::perms::owner_all);
    mp::sim::showPage("korva host");
    frames(1);
    ASSERT_NE(mp::ownedRoom, mp::platform::noChild);
    EXPECT_STREQ(mp::network.status, "Joining room");
    const uint64_t until = mp::platform::tickCount() + 5000;
    while (mp::ownedRoom != mp::platform::noChild && mp::platform::tickCount() < until) {
        std::lock_guard<std::mutex> hold(mp::networkLock);
        mp::networkPass(mp::platform::tickCount());
        if (mp::ownedRoom != mp::platform::noChild) mp::platform::sleepMs(10);
    }
    EXPECT_EQ(mp::ownedRoom, mp::platform::noChild);
    EXPECT_STREQ(mp::network.status, "Could not keep the room open. Check whether UDP 27920 is busy.");
    EXPECT_EQ(mp::network.joinNonce, 0u);

    // Disconnect afterwards has no server left to end.
    mp::sim::showPage("korva disconnect");
    frames(1);
    EXPECT_STREQ(mp::network.status, "Left the room");
}

}  // namespace

namespace {

using korvatest::ShellTest;
using korvatest::writeFile;

void startMatch(uint8_t map, uint32_t revision, bool story) {
    std::lock_guard<std::mutex> hold(mp::networkLock);
    mp::network.lastHeard = mp::platform::tickCount();
    mp::network.world.started = 1;
    mp::network.world.map = map;
    mp::network.world.mapRevision = revision;
    mp::network.world.storyMode = story ? 1 : 0;
}

TEST_F(ShellTest, MatchStartsFromTheFrontendAndTheStoryMovesOnByItself) {
    admit(2, 1, {{1, "Ann"}, {2, "Bob"}});
    startMatch(2, 3, true);
    mp::sim::showPage("korva lan");
    frames(2);
    EXPECT_EQ(mp::sim::levelCommandsRun(), 0u) << "an editing page is open";
    mp::sim::showPage("main");
    frames(2);
    EXPECT_EQ(mp::sim::levelCommandsRun(), 1u);
    frames(1);
    EXPECT_STREQ(mp::sim::runningLevel(), "A03_Neighbourhood");

    // The next story level: the running one is left and the next loads without any page.
    startMatch(3, 4, true);
    frames(1);
    EXPECT_EQ(mp::sim::quitsRun(), 1u);
    EXPECT_STREQ(mp::sim::activePage(), "main");
    mp::platform::skipClock(400);
    frames(2);
    EXPECT_EQ(mp::sim::levelCommandsRun(), 2u);
    frames(1);
    EXPECT_STREQ(mp::sim::runningLevel(), "A04_SM_Nightclub");
}

TEST_F(ShellTest, MissingMatchMapIsReportedEveryTwoAndAHalfSeconds) {
    std::filesystem::remove_all(root / "levels" / "A07_Tolerance_Zone");
    admit(2, 1, {{1, "Ann"}, {2, "Bob"}});
    startMatch(5, 9, false);
    frames(1);
    EXPECT_EQ(status(), "The selected map is missing from this installation");
    mp::network.status = "marker";
    frames(3);
    EXPECT_EQ(status(), "marker");
    mp::platform::skipClock(2600);
    mp::network.lastHeard = mp::platform::tickCount();
    frames(1);
    EXPECT_EQ(status(), "The selected map is missing from this installation");
    EXPECT_EQ(mp::sim::levelCommandsRun(), 0u);
}

TEST_F(ShellTest, TunnelRoomPublishesItsKeyUntilTheHostIsIn) {
    writeFile(root / "KORVA.ini", "[OnlineTunnel]\nAddress=8.8.8.8:27921\n");
    writeFile(root / "KRVServer", "#!/bin/sh\necho \"$@\" > arguments\nexec sleep 30\n");
    std::filesystem::permissions(root / "KRVServer", std::filesystem::perms::owner_all);
    mp::sim::showPage("korva online");
    frames(1);
    ASSERT_NE(mp::ownedRoom, mp::platform::noChild) << status();
    mp::Tag published{};
    ASSERT_TRUE(mp::readLocalRoomKey(mp::platform::currentProcessId(), published));
    EXPECT_EQ(std::memcmp(&published, &mp::network.hostCode, sizeof published), 0) << "the join proves the same key";

    std::string arguments;
    for (int i = 0; i < 200 && arguments.empty(); ++i) {
        mp::platform::sleepMs(10);
        std::ifstream in(root / "arguments");
        std::getline(in, arguments);
    }
    EXPECT_EQ(arguments, "--tunnel --owner " + std::to_string(mp::platform::currentProcessId()) +
                             " --address 8.8.8.8:27921");

    {
        std::lock_guard<std::mutex> hold(mp::networkLock);
        mp::network.joinNonce = 0;
        mp::network.token = 3;
        mp::network.lastHeard = 1000;
        mp::networkPass(1000);
    }
    EXPECT_EQ(mp::roomCredential, mp::platform::noSharedSection);
    EXPECT_FALSE(mp::readLocalRoomKey(mp::platform::currentProcessId(), published));
    mp::sim::showPage("korva disconnect");
    frames(1);
    EXPECT_EQ(mp::ownedRoom, mp::platform::noChild);
}

TEST_F(ShellTest, FailedSkinTransferWaitsAndIsRetried) {
    std::lock_guard<std::mutex> hold(mp::networkLock);
    mp::network.token = 21;
    mp::network.playerId = 1;
    mp::network.lastHeard = 5000;
    mp::network.serverAddress = {mp::platform::loopbackIp, unusedPort()};
    mp::network.world.skinSharing = 1;
    mp::network.world.players[1].playerId = 2;
    mp::network.world.players[1].skinRevision = 4;
    std::strcpy(mp::network.world.players[1].pose.skin, "remote.mdl");
    mp::networkPass(5000);
    ASSERT_TRUE(mp::downloadRunning);
    EXPECT_STREQ(mp::downloadStatus, "Synchronizing room skins");
    EXPECT_EQ(mp::pendingAvatar.player, 2u);
    EXPECT_FALSE(mp::pendingAvatar.upload);
    for (int i = 0; i < 500 && !mp::download.ended.load(); ++i) mp::platform::sleepMs(10);
    mp::network.lastHeard = 6000;
    mp::networkPass(6000);
    EXPECT_FALSE(mp::downloadRunning);
    EXPECT_STREQ(mp::downloadStatus, "Waiting for shared skins");
    EXPECT_FALSE(mp::avatarProgress[1].done);
    mp::networkPass(8499);
    EXPECT_FALSE(mp::downloadRunning) << "retried before 2500 ms";
    mp::networkPass(8500);
    EXPECT_TRUE(mp::downloadRunning);
    for (int i = 0; i < 500 && !mp::download.ended.load(); ++i) mp::platform::sleepMs(10);
    mp::network.disconnect();
    mp::networkPass(9000);
}

}  // namespace
