// The network worker's passes with a clock of the test's choosing.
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
