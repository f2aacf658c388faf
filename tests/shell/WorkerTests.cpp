// The network worker's passes with a clock of the test's choosing.
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "avatars/AvatarLoad.h"
#include "client/scene/SceneState.h"
#include "protocol/Credentials.h"
#include "shell/ShellFixture.h"
#include "skins/AssetSync.h"
#include "skins/AvatarPair.h"
#include "skins/AvatarPeers.h"
#include "skins/CacheLayout.h"
#include "skins/SkinExchange.h"
#include "support/ArchiveBuilder.h"
#include "support/ChildProcess.h"

namespace {

using korvatest::ShellTest;
using korvatest::writeFile;

// Binds a loopback UDP socket to port 0 so the system picks a free port, reads that port back and
// closes the socket; nothing listens there afterwards, so anything sent to the port gets no reply.
uint16_t unusedPort() {
    const mp::platform::Socket probe = mp::platform::openUdp(mp::platform::loopbackIp, 0);
    mp::platform::SocketAddress bound{};
    mp::platform::localAddress(probe, bound);
    mp::platform::closeSocket(probe);
    return bound.port;
}

// The lock is held for the whole test because the worker's passes are run directly here, with the
// test's own clock values.
TEST_F(ShellTest, AutomaticJoinsAreSevenSecondsApart) {
    std::lock_guard<std::mutex> hold(mp::networkLock);
    mp::autoJoin = true;
    mp::favorite = {mp::platform::loopbackIp, unusedPort()};
    // A reconnect time of zero makes the automatic join due at the first pass, at 1000 ms.
    mp::reconnectAt = 0;
    mp::networkPass(1000);
    const uint64_t first = mp::network.joinNonce;
    ASSERT_NE(first, 0u);
    EXPECT_STREQ(mp::network.status, "Joining room");

    // The attempt fails early (the room turned it away): the next waits for its time.
    mp::network.disconnect();
    // 7999 is one millisecond short of seven seconds after the first attempt began at 1000, so no
    // second join may start yet; at 8000 it does, with a fresh nonce.
    mp::networkPass(7999);
    EXPECT_EQ(mp::network.joinNonce, 0u);
    mp::networkPass(8000);
    EXPECT_NE(mp::network.joinNonce, 0u);
    EXPECT_NE(mp::network.joinNonce, first);

    // A join that is still running is never cut short.
    const uint64_t second = mp::network.joinNonce;
    // 15000 is again seven seconds on, but the join begun at 8000 still has its nonce, so no new
    // attempt replaces it.
    mp::networkPass(15000);
    EXPECT_EQ(mp::network.joinNonce, second);
    // Automatic joining is switched off before the disconnect so the session is left idle for the
    // fixture's teardown.
    mp::autoJoin = false;
    mp::network.disconnect();
}

// The pass at 100 records the generation with no session. Setting a token and a fresh lastHeard
// makes the pass at 200 see a new session: the generation rises by exactly one and player 3's skin
// progress is cleared.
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
    // Same session at 300: the generation must not rise a second time.
    mp::networkPass(300);
    EXPECT_EQ(mp::assetGeneration, generation + 1);
    // Sharing is off in this room: nothing is transferred.
    EXPECT_FALSE(mp::downloadRunning);
    mp::network.disconnect();
    // Losing the session counts as another change, so the generation is now two above the start.
    mp::networkPass(400);
    EXPECT_EQ(mp::assetGeneration, generation + 2);
}

TEST_F(ShellTest, LaunchedServerThatEndsDropsTheLocalSession) {
    // A stand-in room server that exits at once.
    writeFile(root / "KRVServer", "#!/bin/sh\nexit 3\n");
    // The owner's execute bit lets the script be started as the room server.
    std::filesystem::permissions(root / "KRVServer", std::filesystem::perms::owner_all);
    mp::sim::showPage("korva host");
    frames(1);
    ASSERT_NE(mp::ownedRoom, mp::platform::noChild);
    EXPECT_STREQ(mp::network.status, "Joining room");
    // Real clock, not the skipped one: the loop gives the child up to five seconds to exit and be
    // noticed by a pass.
    const uint64_t until = mp::platform::tickCount() + 5000;
    while (mp::ownedRoom != mp::platform::noChild && mp::platform::tickCount() < until) {
        std::lock_guard<std::mutex> hold(mp::networkLock);
        mp::networkPass(mp::platform::tickCount());
        // Sleeps only while the child is still recorded, so the loop stops right after the pass
        // that drops it.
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

// Marks the session's world as a started match with the given map, revision and story flag, and
// refreshes lastHeard to now as a fresh update from the room would.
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
    // While an editing page is shown no level command runs; it runs only after the frontend is
    // back on the main page, and the level is running one frame later.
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
    // The clock is moved on 400 ms before the frames that expect the second level command.
    mp::platform::skipClock(400);
    frames(2);
    EXPECT_EQ(mp::sim::levelCommandsRun(), 2u);
    frames(1);
    EXPECT_STREQ(mp::sim::runningLevel(), "A04_SM_Nightclub");
}

TEST_F(ShellTest, MissingMatchMapIsReportedEveryTwoAndAHalfSeconds) {
    // Map 5's level folder is removed, so the match cannot load it.
    std::filesystem::remove_all(root / "levels" / "A07_Tolerance_Zone");
    admit(2, 1, {{1, "Ann"}, {2, "Bob"}});
    startMatch(5, 9, false);
    frames(1);
    EXPECT_EQ(status(), "The selected map is missing from this installation");
    mp::network.status = "marker";
    frames(3);
    EXPECT_EQ(status(), "marker");
    // 2600 ms is past the two and a half second interval, so the report comes back; lastHeard is
    // refreshed because the skipped clock would otherwise leave the session's last news 2600 ms
    // old.
    mp::platform::skipClock(2600);
    mp::network.lastHeard = mp::platform::tickCount();
    frames(1);
    EXPECT_EQ(status(), "The selected map is missing from this installation");
    EXPECT_EQ(mp::sim::levelCommandsRun(), 0u);
}

TEST_F(ShellTest, TunnelRoomPublishesItsKeyUntilTheHostIsIn) {
    writeFile(root / "KORVA.ini", "[OnlineTunnel]\nAddress=8.8.8.8:27921\n");
    // exec replaces the shell with sleep, so the child stays alive as the same process after
    // writing its arguments, and the room stays owned until the disconnect ends it.
    writeFile(root / "KRVServer", "#!/bin/sh\necho \"$@\" > arguments\nexec sleep 30\n");
    std::filesystem::permissions(root / "KRVServer", std::filesystem::perms::owner_all);
    mp::sim::showPage("korva online");
    frames(1);
    ASSERT_NE(mp::ownedRoom, mp::platform::noChild) << status();
    mp::Tag published{};
    ASSERT_TRUE(mp::readLocalRoomKey(mp::platform::currentProcessId(), published));
    EXPECT_EQ(std::memcmp(&published, &mp::network.hostCode, sizeof published), 0) << "the join proves the same key";

    std::string arguments;
    // The child writes its arguments on its own schedule; this polls for up to about two seconds.
    for (int i = 0; i < 200 && arguments.empty(); ++i) {
        mp::platform::sleepMs(10);
        std::ifstream in(root / "arguments");
        std::getline(in, arguments);
    }
    EXPECT_EQ(arguments, "--tunnel --owner " + std::to_string(mp::platform::currentProcessId()) +
                             " --address 8.8.8.8:27921");

    {
        std::lock_guard<std::mutex> hold(mp::networkLock);
        // A cleared nonce with a token and a fresh lastHeard stands for the host being admitted;
        // the pass at 1000 must then withdraw the published key.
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
    // An unused loopback port: the skin transfer has no server to reach and fails.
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
    // The transfer runs on its own thread and sets ended when it stops; this waits up to five
    // seconds for that.
    for (int i = 0; i < 500 && !mp::download.ended.load(); ++i) mp::platform::sleepMs(10);
    mp::network.lastHeard = 6000;
    mp::networkPass(6000);
    EXPECT_FALSE(mp::downloadRunning);
    EXPECT_STREQ(mp::downloadStatus, "Waiting for shared skins");
    EXPECT_FALSE(mp::avatarProgress[1].done);
    // The failure was noted at 6000, so a retry is due at 8500, not a millisecond earlier.
    mp::networkPass(8499);
    EXPECT_FALSE(mp::downloadRunning) << "retried before 2500 ms";
    mp::networkPass(8500);
    EXPECT_TRUE(mp::downloadRunning);
    // The second attempt is waited for too, so no transfer is still running when the session is
    // dropped.
    for (int i = 0; i < 500 && !mp::download.ended.load(); ++i) mp::platform::sleepMs(10);
    mp::network.disconnect();
    mp::networkPass(9000);
}

// Each finished skin download used to make the frame hash every replica's room copy again (up to
// 7 x 2 x 32 MiB on the render thread). Players 2 and 3 are dressed in their room copies; then
// player 4's skin is downloaded from a share over loopback while the frames and the worker's passes
// run, and the game dresses him too without reading player 2's or 3's files again.
TEST_F(ShellTest, FinishedDownloadLeavesTheOtherReplicasSkinFilesUnread) {
    // Emptying the model cache first makes the final count of three cover only the models loaded
    // in this test.
    mp::resetModelCache();
    playLevel("A01_Escape_Asylum");
    const uint64_t token = 0x4321;
    // Builds a model and texture pair whose root name and texture count differ per player, with
    // its manifest filled in from the bytes.
    auto pairOf = [](const char* internalName, uint32_t textures) {
        mp::AvatarPair pair;
        pair.model = mp::test::buildModel({.rootName = internalName}).bytes;
        pair.texture = mp::test::buildTexture({.textures = textures}).bytes;
        EXPECT_TRUE(mp::describePair(pair, pair.manifest));
        return pair;
    };
    std::vector<std::filesystem::path> watched;
    for (uint32_t player : {2u, 3u}) {
        const mp::AvatarPair pair = pairOf(player == 2 ? "SecondModel" : "ThirdModel", player);
        // Room copies for players 2 and 3 at revision 1, matching the skinRevision of 1 they get
        // below; the ready file holds the manifest's raw bytes, and the model and texture paths
        // are kept for watching later.
        const std::filesystem::path folder = root / mp::roomAvatarDirectory(token, player, 1);
        watched.push_back(folder / "model.mdl");
        watched.push_back(folder / "texture.tex");
        writeFile(watched[watched.size() - 2], std::string(pair.model.begin(), pair.model.end()));
        writeFile(watched.back(), std::string(pair.texture.begin(), pair.texture.end()));
        writeFile(folder / "ready", std::string(reinterpret_cast<const char*>(&pair.manifest), sizeof pair.manifest));
    }
    const std::filesystem::path share = root / "share";
    std::filesystem::create_directories(share);
    uint16_t port = 0;
    // Port 0 lets the asset server pick its port, which is written back into port and used as the
    // session's server address.
    ASSERT_TRUE(mp::startAssetServerAt(share, 0, mp::platform::loopbackIp, true, &port));
    mp::registerAvatarPeer(1, token, mp::platform::loopbackIp);
    mp::registerAvatarPeer(4, 44, mp::platform::loopbackIp);
    const mp::platform::SocketAddress shared{mp::platform::loopbackIp, port};
    mp::platform::Socket socket = mp::openSkinConnection(shared);
    EXPECT_TRUE(mp::uploadSkin(socket, mp::SkinRequest{44, 4, 0, 1, "Fourth.mdl"}, pairOf("FourthModel", 4)));
    mp::platform::closeSocket(socket);
    const char fourth[40] = "Fourth.mdl";
    // The revision the share now publishes for player 4; it is given to him only after players 2
    // and 3 are dressed, which starts his download.
    const uint32_t fourthRevision = mp::publishedAvatarRevision(4, fourth);
    ASSERT_NE(fourthRevision, 0u);

    {
        std::lock_guard<std::mutex> hold(mp::networkLock);
        mp::network.token = token;
        mp::network.playerId = 1;
        mp::network.serverAddress = shared;
        mp::World& world = mp::network.world;
        world.token = token;
        world.hostId = 1;
        world.started = 1;
        world.skinSharing = 1;
        for (uint32_t id = 1; id <= 4; ++id) {
            mp::WorldPlayer& p = world.players[id - 1];
            p.playerId = id;
            std::snprintf(p.name, sizeof p.name, "Player%u", id);
            if (id == 1) continue;
            // Player 1 is the local player and gets no pose; player 4 starts at revision 0 so the
            // first dressing covers only players 2 and 3.
            p.skinRevision = id == 4 ? 0 : 1;
            p.pose.active = 1;
            p.pose.health = 100;
            p.pose.position = mp::Vec{-44.0f + float(id), 1.5f, 9.3f};
            std::snprintf(p.pose.skin, sizeof p.pose.skin, id == 4 ? "Fourth.mdl" : "Player%u.mdl", id);
        }
    }
    // Worker passes and frames until every replica with a shared skin wears it.
    auto dressed = [&](int players) {
        // Each round refreshes the session times, runs a pass under the lock, checks that every
        // replica slot up to players minus one is done, has a clump and carries the current asset
        // generation, and that no download is running, then runs one frame after the guard is
        // released; at most 2000 rounds, 5 ms apart.
        for (int round = 0; round < 2000; ++round) {
            bool done = true;
            {
                std::lock_guard<std::mutex> hold(mp::networkLock);
                const uint64_t now = mp::platform::tickCount();
                mp::network.lastHeard = now;
                mp::network.world.serverTime = uint32_t(now);
                for (mp::WorldPlayer& p : mp::network.world.players) p.arrivalTime = uint32_t(now);
                mp::networkPass(now);
                for (int slot = 1; slot < players; ++slot)
                    done = done && mp::avatarProgress[slot].done && mp::ghosts[slot].clump != 0 &&
                           mp::ghosts[slot].skinGeneration == mp::assetGeneration;
                done = done && !mp::downloadRunning;
            }
            frames(1);
            if (done) return true;
            mp::platform::sleepMs(5);
        }
        return false;
    };
    ASSERT_TRUE(dressed(3));

    // The watches are added only after players 2 and 3 are dressed, so the reads from that first
    // dressing are not counted; non-blocking, so read returns at once when no access event is
    // queued.
    const int notes = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(notes, 0);
    for (const std::filesystem::path& file : watched) ASSERT_GE(inotify_add_watch(notes, file.c_str(), IN_ACCESS), 0);
    {
        std::lock_guard<std::mutex> hold(mp::networkLock);
        mp::network.world.players[3].skinRevision = fourthRevision;
    }
    EXPECT_TRUE(dressed(4));
    // A few more frames, so a late re-read of the watched files would still show up.
    frames(5);
    alignas(inotify_event) char events[4096];
    const ssize_t read = ::read(notes, events, sizeof events);
    EXPECT_LE(read, 0) << "a frame read the room copy of a replica dressed before";
    close(notes);
    // One cached model for each of players 2, 3 and 4.
    EXPECT_EQ(mp::modelCacheCount(), 3u);

    // The asset server and both registered peers are removed before the session is dropped.
    mp::stopAssetServers();
    mp::unregisterAvatarPeer(1);
    mp::unregisterAvatarPeer(4);
    std::lock_guard<std::mutex> hold(mp::networkLock);
    mp::network.disconnect();
}

}  // namespace
