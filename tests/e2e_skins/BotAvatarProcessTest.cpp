// krvbot processes wearing skins in a real KRVServer room that shares them: each publishes its own
// pair and ends with the others' pairs as ready room avatar folders in its own cache.
#include <gtest/gtest.h>
#include <signal.h>

#include <deque>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "skins/CacheLayout.h"
#include "skins/SkinShareFixture.h"
#include "support/ChildProcess.h"

namespace skintest {
namespace {

namespace fs = std::filesystem;
using mp::test::ChildProcess;

constexpr uint32_t eventMs = 8000;

// A whole file, or nothing when it cannot be read.
std::vector<uint8_t> readBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The number after marker in text, or 0.
uint32_t numberAfter(const std::string& text, const std::string& marker) {
    const size_t at = text.find(marker);
    return at == std::string::npos ? 0 : uint32_t(std::strtoul(text.c_str() + at + marker.size(), nullptr, 10));
}

size_t countOf(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// Every room avatar folder below root, relative to it.
std::vector<fs::path> roomFolders(const fs::path& root) {
    std::vector<fs::path> folders;
    std::error_code error;
    const fs::path avatars = root / mp::cacheFolder / mp::avatarsFolder;
    for (auto it = fs::recursive_directory_iterator(avatars, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        if (it.depth() == 2 && it->is_directory()) folders.push_back(fs::relative(it->path(), root));
    return folders;
}

void wearPair(const TempFolder& root, const char* name, const mp::AvatarPair& pair) {
    const std::string stem = std::string(name).substr(0, std::strlen(name) - 4);
    root.write(fs::path("ModModels") / name, pair.model);
    root.write(fs::path("ModModels") / (stem + ".tex"), pair.texture);
}

class BotAvatarProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        port = mp::test::freeLoopbackPort();
        ASSERT_NE(port, 0);
    }
    void startServer() {
        ASSERT_TRUE(mp::test::spawnChild(server, mp::test::buildDir() + "/KRVServer",
                                         {"--lan", "--share", "--port", std::to_string(port)}));
        ASSERT_TRUE(mp::test::waitForOutput(server, "players\n", 5000)) << server.out << server.err;
        // The skin listener starts right after the banner.
        const uint64_t deadline = platform::tickCount() + 5000;
        Socket probe = platform::invalidSocket;
        while (probe == platform::invalidSocket && platform::tickCount() < deadline) {
            probe = connectTo(port);
            if (probe == platform::invalidSocket) platform::sleepMs(20);
        }
        ASSERT_NE(probe, platform::invalidSocket);
        platform::closeSocket(probe);
    }
    void TearDown() override {
        for (ChildProcess& bot : bots) mp::test::stopChild(bot);
        mp::test::stopChild(server);
    }

    // windows: the bot is krvbot.exe when a launcher for Windows programs is configured.
    ChildProcess& bot(std::vector<std::string> args, bool windows = false) {
        args.push_back("127.0.0.1:" + std::to_string(port));
        bots.emplace_back();
        EXPECT_TRUE(mp::test::spawnProgram(bots.back(), "krvbot", args, windows));
        return bots.back();
    }

    // Waits until text has appeared count times on child's stdout.
    static bool waitForCount(ChildProcess& child, const std::string& text, size_t count) {
        const uint64_t deadline = platform::tickCount() + eventMs;
        while (countOf(child.out, text) < count) {
            if (platform::tickCount() >= deadline) return false;
            platform::sleepMs(5);
            mp::test::collectOutput(child);
        }
        return true;
    }

    int interrupt(ChildProcess& child) {
        if (child.pid > 0) kill(child.pid, SIGINT);
        return mp::test::waitForExit(child, eventMs);
    }

    // owner's skin lies in root's cache, ready, in the folder of owner's id and the revision the
    // viewer reported, holding exactly pair.
    static void expectRoomCopy(const ChildProcess& viewer, const std::string& line, const fs::path& root,
                               uint32_t owner, const mp::AvatarPair& pair) {
        const uint32_t revision = numberAfter(viewer.out, line + " (rev ");
        ASSERT_NE(revision, 0u) << viewer.out;
        std::vector<fs::path> folders = roomFolders(root);
        ASSERT_EQ(folders.size(), 1u) << viewer.out;
        const fs::path& folder = folders.front();
        std::vector<std::string> parts;
        for (const fs::path& part : folder) parts.push_back(part.string());
        ASSERT_EQ(parts.size(), 5u) << folder;
        EXPECT_EQ(parts[3], std::to_string(owner));
        EXPECT_EQ(parts[4], std::to_string(revision));
        EXPECT_TRUE(mp::roomAvatarReady(root, folder)) << folder;
        EXPECT_EQ(readBytes(root / folder / "model.mdl"), pair.model);
        EXPECT_EQ(readBytes(root / folder / "texture.tex"), pair.texture);
    }

    uint16_t port = 0;
    ChildProcess server;
    std::deque<ChildProcess> bots;
};

TEST_F(BotAvatarProcessTest, TwoBotsPublishTheirSkinsAndFetchEachOthers) {
    TempFolder aliceRoot, bobRoot;
    const mp::AvatarPair hero = makePair(0), villain = makePair(1);
    wearPair(aliceRoot, "Hero.mdl", hero);
    wearPair(bobRoot, "Villain.mdl", villain);
    startServer();

    // The first loopback player hosts and starts the match: poses, and the skins in them, count
    // only on the match map.
    ChildProcess& alice = bot({"--name", "Alice", "--avatar", "Hero.mdl", "--root", aliceRoot.path.string(),
                               "--start", "0"});
    ASSERT_TRUE(mp::test::waitForOutput(alice, "[Alice] Connected (id ", eventMs)) << alice.out << alice.err;
    // Under a Windows launcher Bob is the Windows program: the two builds share skins in one room.
    ChildProcess& bob = bot({"--name", "Bob", "--avatar", "Villain.mdl", "--root", bobRoot.path.string()}, true);
    ASSERT_TRUE(mp::test::waitForOutput(bob, "[Bob] Connected (id ", eventMs)) << bob.out << bob.err;
    const uint32_t aliceId = numberAfter(alice.out, "[Alice] Connected (id ");
    const uint32_t bobId = numberAfter(bob.out, "[Bob] Connected (id ");

    EXPECT_TRUE(mp::test::waitForOutput(alice, "[Alice] Uploading skin Hero.mdl\n", eventMs)) << alice.out;
    EXPECT_TRUE(mp::test::waitForOutput(bob, "[Bob] Uploading skin Villain.mdl\n", eventMs)) << bob.out;
    EXPECT_TRUE(mp::test::waitForOutput(alice, "[Alice] Skin Hero.mdl published\n", eventMs)) << alice.out;
    EXPECT_TRUE(mp::test::waitForOutput(bob, "[Bob] Skin Villain.mdl published\n", eventMs)) << bob.out;
    ASSERT_TRUE(mp::test::waitForOutput(alice, "[Alice] Skin Villain.mdl of Bob ready\n", eventMs)) << alice.out;
    ASSERT_TRUE(mp::test::waitForOutput(bob, "[Bob] Skin Hero.mdl of Alice ready\n", eventMs)) << bob.out;

    expectRoomCopy(alice, "[Alice] Downloading skin Villain.mdl of Bob", aliceRoot.path, bobId, villain);
    expectRoomCopy(bob, "[Bob] Downloading skin Hero.mdl of Alice", bobRoot.path, aliceId, hero);

    EXPECT_EQ(interrupt(alice), 0) << alice.out;
    EXPECT_EQ(interrupt(bob), 0) << bob.out;
    // A finished transfer is not repeated, and nothing failed on the way.
    for (const ChildProcess* child : {&alice, &bob}) {
        EXPECT_EQ(countOf(child->out, "Uploading skin "), 1u) << child->out;
        EXPECT_EQ(countOf(child->out, "Downloading skin "), 1u) << child->out;
        EXPECT_EQ(child->out.find("Skin transfer failed"), std::string::npos) << child->out;
        EXPECT_EQ(child->err, "");
    }
    EXPECT_EQ(server.err, "");
}

TEST_F(BotAvatarProcessTest, EveryBotOfAProcessWearsTheSameSkin) {
    TempFolder root;
    const mp::AvatarPair hero = makePair(0);
    wearPair(root, "Hero.mdl", hero);
    startServer();
    ChildProcess& crowd =
        bot({"--name", "Crowd", "--count", "2", "--avatar", "Hero.mdl", "--root", root.path.string(), "--start", "0"});
    for (const char* line : {"[Crowd1] Skin Hero.mdl published\n", "[Crowd2] Skin Hero.mdl published\n",
                             "[Crowd1] Skin Hero.mdl of Crowd2 ready\n", "[Crowd2] Skin Hero.mdl of Crowd1 ready\n"})
        EXPECT_TRUE(mp::test::waitForOutput(crowd, line, eventMs)) << line << crowd.out;
    EXPECT_EQ(interrupt(crowd), 0) << crowd.out;
    // One folder per bot's session, each holding the other bot's copy.
    std::vector<fs::path> folders = roomFolders(root.path);
    ASSERT_EQ(folders.size(), 2u);
    for (const fs::path& folder : folders) {
        EXPECT_TRUE(mp::roomAvatarReady(root.path, folder)) << folder;
        EXPECT_EQ(readBytes(root.path / folder / "model.mdl"), hero.model);
    }
}

TEST_F(BotAvatarProcessTest, ChangedSkinIsRetriedAndPublishedOnceRestored) {
    TempFolder root;
    const mp::AvatarPair hero = makePair(0);
    wearPair(root, "Hero.mdl", hero);
    // The bot has checked its pair once it tries to join; the room opens only after the pair has
    // changed on disk, so what the bot wears is no longer what lies there and is not published.
    ChildProcess& solo = bot({"--name", "Solo", "--avatar", "Hero.mdl", "--root", root.path.string()});
    ASSERT_TRUE(mp::test::waitForOutput(solo, "[Solo] Joining room\n", eventMs)) << solo.out << solo.err;
    wearPair(root, "Hero.mdl", makePair(1));
    startServer();
    ASSERT_TRUE(waitForCount(solo, "[Solo] Skin transfer failed: upload of Hero.mdl; trying again in 2.5 s\n", 2))
        << "a failed upload is tried again" << solo.out;
    EXPECT_EQ(solo.out.find("published"), std::string::npos) << solo.out;
    wearPair(root, "Hero.mdl", hero);
    EXPECT_TRUE(mp::test::waitForOutput(solo, "[Solo] Skin Hero.mdl published\n", eventMs)) << solo.out;
    EXPECT_EQ(interrupt(solo), 0) << solo.out;
}

TEST_F(BotAvatarProcessTest, FailedDownloadIsRetriedUntilTheCacheTakesIt) {
    TempFolder aliceRoot, bobRoot;
    const mp::AvatarPair hero = makePair(0);
    wearPair(aliceRoot, "Hero.mdl", hero);
    // A file where the cache folder should be: no room avatar folder can be made.
    bobRoot.write("KORVACache", std::string("in the way"));
    startServer();
    ChildProcess& alice = bot({"--name", "Alice", "--avatar", "Hero.mdl", "--root", aliceRoot.path.string(),
                               "--start", "0"});
    ASSERT_TRUE(mp::test::waitForOutput(alice, "[Alice] Connected", eventMs)) << alice.out << alice.err;
    ChildProcess& bob = bot({"--name", "Bob", "--root", bobRoot.path.string()});
    ASSERT_TRUE(mp::test::waitForOutput(bob, "[Bob] Skin transfer failed: download of Hero.mdl of Alice (rev ",
                                        eventMs))
        << bob.out;
    fs::remove(bobRoot.path / "KORVACache");
    ASSERT_TRUE(mp::test::waitForOutput(bob, "[Bob] Skin Hero.mdl of Alice ready\n", eventMs)) << bob.out;
    EXPECT_EQ(countOf(bob.out, "[Bob] Downloading skin Hero.mdl of Alice (rev "), 2u) << bob.out;
    EXPECT_EQ(bob.out.find("Uploading"), std::string::npos) << "Bob wears no skin" << bob.out;
    const std::vector<fs::path> folders = roomFolders(bobRoot.path);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(mp::roomAvatarReady(bobRoot.path, folders.front()));
}

// Refused before joining: exit code 2, the reason on stderr, nothing on stdout.
TEST(KrvbotAvatarArguments, BadPairsAreRefusedAtStart) {
    TempFolder noTexture, badArchives, linked, good;
    const mp::AvatarPair hero = makePair(0);
    noTexture.write("ModModels/Hero.mdl", hero.model);
    badArchives.write("ModModels/Hero.mdl", std::string(600, 'm'));
    badArchives.write("ModModels/Hero.tex", hero.texture);
    wearPair(good, "Hero.mdl", hero);
    fs::create_directory_symlink(good.path / "ModModels", linked.path / "ModModels");
    struct Case {
        std::string root;
        std::string avatar;
        std::string reason;
    };
    const Case cases[] = {
        {good.path.string(), "Other.mdl", "ModModels/Other.mdl is missing"},
        {noTexture.path.string(), "Hero.mdl", "ModModels/Hero.tex is missing"},
        {badArchives.path.string(), "Hero.mdl", "not a valid model and texture"},
        {linked.path.string(), "Hero.mdl", "reached through a link"},
        {(good.path / "nothing").string(), "Hero.mdl", "is not a folder"},
        {(good.path / "ModModels" / "Hero.mdl").string(), "", "is not a folder"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.root + " " + k.avatar);
        std::vector<std::string> args = {"--root", k.root, "127.0.0.1:9"};
        if (!k.avatar.empty()) args.insert(args.begin(), {"--avatar", k.avatar});
        ChildProcess child;
        ASSERT_TRUE(mp::test::spawnChild(child, mp::test::buildDir() + "/krvbot", args));
        EXPECT_EQ(mp::test::waitForExit(child, eventMs), 2);
        EXPECT_NE(child.err.find(k.reason), std::string::npos) << child.err;
        EXPECT_EQ(child.out, "");
        mp::test::stopChild(child);
    }
}

}  // namespace
}  // namespace skintest
