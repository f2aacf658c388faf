// Two or three simulated games with the plug-in, played through korva-sim scripts fed line by line,
// and the real room server that a hosting game starts as its child: hosting, joining by address,
// the map choice and the match start, chat through the panel, automatic joining, refusals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Clock.h"
#include "platform/Net.h"
#include "protocol/Framing.h"
#include "protocol/Packets.h"
#include "support/ArchiveBuilder.h"
#include "support/ChildProcess.h"
#include "support/ScriptedGame.h"

namespace mp::test {
namespace {

constexpr uint16_t roomPort = 27920;
constexpr uint32_t eventMs = 15000;

bool portFree(uint16_t port) {
    const platform::Socket any = platform::openUdp(platform::anyIp, port);
    if (any == platform::invalidSocket) return false;
    platform::closeSocket(any);
    return true;
}

bool waitPortFree(uint16_t port, uint32_t timeoutMs) {
    const uint64_t until = platform::tickCount() + timeoutMs;
    while (!portFree(port)) {
        if (platform::tickCount() >= until) return false;
        platform::sleepMs(50);
    }
    return true;
}

// One game: its folder (KORVA.ini, the room server beside the executable), the korva-sim process
// and the pipe its script lines arrive through.
struct Game : ScriptedGame {
    bool sees(const std::string& text, uint32_t timeoutMs = eventMs) { return waitFor(text, timeoutMs); }
};

class ShellProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!waitPortFree(roomPort, 5000)) GTEST_SKIP() << "UDP 27920 is busy on this machine";
        char name[96];
        std::snprintf(name, sizeof name, "korva-shell-%d-%llu", int(getpid()),
                      static_cast<unsigned long long>(platform::tickCount()));
        base = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directories(base);
    }

    void TearDown() override {
        for (Game& game : games) {
            if (game.script >= 0) close(game.script);
            stopChild(game.process);
        }
        waitPortFree(roomPort, 5000);
        std::error_code ignored;
        std::filesystem::remove_all(base, ignored);
    }

    Game& start(const std::string& nickname, const std::string& extraIni = "") {
        games.emplace_back();
        Game& game = games.back();
        game.folder = base / nickname;
        std::filesystem::create_directories(game.folder / "ModModels");
        std::ofstream(game.folder / "KORVA.ini") << "[Client]\nNickname=" << nickname << "\n" << extraIni;
        std::filesystem::create_symlink(std::filesystem::path(buildDir()) / "KRVServer", game.folder / "KRVServer");
        const std::filesystem::path pipe = game.folder / "script";
        EXPECT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        game.script = open(pipe.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(game.script, 0);
        EXPECT_TRUE(spawnChild(game.process, buildDir() + "/korva-sim",
                               {"--root", game.folder.string(), "--script", pipe.string(), "--trace",
                                (game.folder / "trace.json").string()}));
        EXPECT_TRUE(game.sees("korva-sim: plug-in installed", 5000)) << game.output();
        return game;
    }

    // Hosts a LAN room and waits until the host is in it.
    void host(Game& game, const std::string& nickname) {
        game.play("page korva host\nwait for joined within 8000 ms\n");
        ASSERT_TRUE(game.sees("text KORVA_PLAYER_1 = \"" + nickname + " [Host] [You]\"")) << game.output();
    }

    // Types the room address on the address page and applies it.
    void joinByAddress(Game& game) {
        game.play("page korva edit\npress delete\ntype \"127.0.0.1:27920\"\npage korva apply\n"
                  "wait for joined within 8000 ms\n");
    }

    std::filesystem::path base;
    std::deque<Game> games;
};

TEST_F(ShellProcessTest, HostedServerIsAChildThatEndsWithDisconnectOrTheGame) {
    Game& ann = start("Ann");
    host(ann, "Ann");
    EXPECT_FALSE(portFree(roomPort)) << "the room server listens on UDP 27920";

    // Disconnect ends the server; a second disconnect has nothing left to end.
    ann.play("page korva disconnect\n");
    ASSERT_TRUE(ann.sees("status \"Left the room\"")) << ann.output();
    EXPECT_TRUE(waitPortFree(roomPort, 5000)) << "the server outlived Disconnect";
    ann.play("page korva lan\npage korva disconnect\nwait 5 frames\nexpect status \"Left the room\"\n"
             "note second disconnect\n");
    ASSERT_TRUE(ann.sees("note second disconnect")) << ann.output();

    // A server whose owner is killed goes with it.
    host(ann, "Ann");
    EXPECT_FALSE(portFree(roomPort));
    stopChild(ann.process);
    EXPECT_TRUE(waitPortFree(roomPort, 5000)) << "the server outlived its owner";
}

TEST_F(ShellProcessTest, GuestJoinsByTypedAddressAndBothRostersShowIt) {
    Game& ann = start("Ann");
    host(ann, "Ann");
    Game& bob = start("Bob");

    // A host code is only ever shown as a marker; the text is edited key by key.
    bob.play("page korva edit\npress delete\ntype \"127.0.0.1:27920/AB\"\n");
    ASSERT_TRUE(bob.sees("text KORVA_ADDRESS = \"127.0.0.1:27920 / [host code]\"")) << bob.output();
    bob.play("press backspace\npress backspace\npress backspace\n"
             "expect text KORVA_ADDRESS \"127.0.0.1:27920\"\n"
             "page korva apply\nwait for joined within 8000 ms\n");
    // Each page lists both players with their marks; a guest's room line counts the players.
    EXPECT_TRUE(bob.sees("text KORVA_ROOM = \"Players (2/8)\"")) << bob.output();
    EXPECT_TRUE(bob.sees("text KORVA_PLAYER_1 = \"Ann [Host]\"")) << bob.output();
    EXPECT_TRUE(bob.sees("text KORVA_PLAYER_2 = \"Bob [You]\"")) << bob.output();
    EXPECT_TRUE(ann.sees("text KORVA_ROOM = \"Story mode (2/8)\"")) << ann.output();
    EXPECT_TRUE(ann.sees("text KORVA_PLAYER_2 = \"Bob\"")) << ann.output();

    // The typed address became the configured one, without any host code.
    bob.play("note saved\n");
    ASSERT_TRUE(bob.sees("note saved"));
    std::ifstream ini(bob.folder / "KORVA.ini");
    const std::string saved((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
    EXPECT_NE(saved.find("Address=127.0.0.1"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Port=27920"), std::string::npos) << saved;

    // Hosting while in a room is refused.
    bob.play("page korva host\n");
    EXPECT_TRUE(bob.sees("status \"Leave the current room first\"")) << bob.output();
}

TEST_F(ShellProcessTest, HostChoosesTheMapAndBothGamesStartIt) {
    Game& ann = start("Ann");
    host(ann, "Ann");
    Game& bob = start("Bob");
    joinByAddress(bob);
    ASSERT_TRUE(bob.sees("text KORVA_PLAYER_2 = \"Bob [You]\"")) << bob.output();

    // The Old House is not installed for the host: the chooser steps over it.
    std::filesystem::remove_all(ann.folder / "levels" / "A02_The_Old_House");
    ann.play("page korva maps\nexpect text KORVA_MAP \"Story mode\"\npress right\n"
             "expect text KORVA_MAP \"Escape from Asylum\"\npress right\n"
             "expect text KORVA_MAP \"Neighborhood\"\npage korva apply map\n");
    ASSERT_TRUE(ann.sees("status \"Neighborhood\"")) << ann.output();
    ASSERT_TRUE(ann.sees("text KORVA_ROOM = \"Neighborhood (2/8)\"")) << ann.output();

    bob.play("page korva maps\npress right\npage korva apply map\n");
    ASSERT_TRUE(bob.sees("status \"The host chooses the map\"")) << bob.output();

    ann.play("page korva start\n");
    ASSERT_TRUE(ann.sees("status \"Starting match\"")) << ann.output();
    // The level starts once each game is back on its main page.
    ann.play("page main\nwait for level A03_Neighbourhood within 8000 ms\nnote ann playing\n");
    bob.play("page main\nwait for level A03_Neighbourhood within 8000 ms\nnote bob playing\n");
    EXPECT_TRUE(ann.sees("note ann playing")) << ann.output();
    EXPECT_TRUE(bob.sees("note bob playing")) << bob.output();
    bob.play("hold tab\nwait 5 frames\nexpect overlay \"Players | Name / Position\"\nrelease tab\nnote roster\n");
    EXPECT_TRUE(bob.sees("note roster")) << bob.output();
}

// A guest whose avatar lacks the player's bones plays in the default skin, told by the debugger
// output and the menu's notice; the host wears its own avatar.
TEST_F(ShellProcessTest, AvatarWithoutThePlayersBonesIsRefusedWithTheNotice) {
    auto install = [this](const char* game, const char* name, const std::vector<uint8_t>& model) {
        const std::filesystem::path folder = base / game / "ModModels";
        std::filesystem::create_directories(folder);
        const std::vector<uint8_t> texture = compressTexture(buildTexture({.backLinkDefect = true}).bytes);
        const std::string stem(name, std::strlen(name) - 4);
        std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(model.data()), std::streamsize(model.size()));
        std::ofstream(folder / (stem + ".tex"), std::ios::binary)
            .write(reinterpret_cast<const char*>(texture.data()), std::streamsize(texture.size()));
    };
    // The game's own player has bones 1000 to 1063 (a few without an id).
    ModelSpec fits;
    for (int16_t i = 0; i < 64; ++i) fits.boneIds.push_back(int16_t(1000 + i));
    install("Ann", "Fits.mdl", buildModel(fits).bytes);
    install("Bob", "Short.mdl", buildModel().bytes);
    Game& ann = start("Ann", "Avatar=Fits.mdl\n");
    host(ann, "Ann");
    Game& bob = start("Bob", "Avatar=Short.mdl\n");
    joinByAddress(bob);
    ASSERT_TRUE(bob.sees("text KORVA_PLAYER_2 = \"Bob [You]\"")) << bob.output();

    ann.play("page korva maps\npress right\npress right\npage korva apply map\npage korva start\n");
    ASSERT_TRUE(ann.sees("status \"Starting match\"")) << ann.output();
    ann.play("page main\nwait for level A02_The_Old_House within 8000 ms\nnote ann playing\n");
    bob.play("page main\nwait for level A02_The_Old_House within 8000 ms\nwait 5 frames\n"
             "expect overlay \"Skin could not load. Check MDL/TEX and the player skeleton.\"\nnote bob notice\n");
    EXPECT_TRUE(ann.sees("note ann playing")) << ann.output();
    EXPECT_TRUE(bob.sees("note bob notice")) << bob.output();
    EXPECT_NE(bob.output().find("KORVA: selected model is missing bones required by the local player."), std::string::npos);
    EXPECT_NE(ann.output().find("Loaded ModModels archive, internal model KorvaTestModel."), std::string::npos)
        << ann.output();
    EXPECT_EQ(ann.output().find("missing bones"), std::string::npos);
}

TEST_F(ShellProcessTest, ChatFromThePanelReachesTheOtherGame) {
    Game& ann = start("Ann");
    host(ann, "Ann");
    Game& bob = start("Bob");
    joinByAddress(bob);
    ASSERT_TRUE(bob.sees("text KORVA_PLAYER_2 = \"Bob [You]\"")) << bob.output();

    bob.play("press slash\nexpect panel-open\ntype \"hello from Bob\"\npress enter\nwait 2 frames\n"
             "expect no panel-open\n");
    EXPECT_TRUE(ann.sees("overlay + \"Bob: hello from Bob\"")) << ann.output();

    // The game's font shows ASCII only: accented lines are read in the panel.
    bob.play("wait 30 frames\npress slash\ntype \"caf\xC3\xA9 ol\xC3\xA9\"\npress enter\n");
    EXPECT_TRUE(ann.sees("overlay + \"Bob: [Open / chat to read]\"")) << ann.output();
    ann.play("press slash\nexpect panel \"Bob: caf\xC3\xA9 ol\xC3\xA9\"\npress escape\nwait 2 frames\n"
             "expect no panel-open\nnote panel read\n");
    EXPECT_TRUE(ann.sees("note panel read")) << ann.output();
}

TEST_F(ShellProcessTest, AutoJoinRetriesOnTheClockUntilTheRoomAppears) {
    // A room port that does not answer yet: the test reads what arrives there.
    const uint16_t port = freeLoopbackPort();
    platform::Socket silent = platform::openUdp(platform::loopbackIp, port);
    ASSERT_NE(silent, platform::invalidSocket);
    Game& cid = start("Cid", "AutoJoin=1\nAddress=127.0.0.1\nPort=" + std::to_string(port) + "\n");

    // Hellos of one join carry one nonce; a new join draws a new one.
    auto nonces = [&](uint32_t forMs) {
        std::vector<uint64_t> seen;
        const uint64_t until = platform::tickCount() + forMs;
        while (platform::tickCount() < until) {
            uint8_t buffer[1500];
            platform::SocketAddress from;
            platform::NetError error;
            const long got = platform::receiveFrom(silent, buffer, sizeof buffer, from, error);
            if (got == long(sizeof(HelloPacket))) {
                HelloPacket hello;
                std::memcpy(&hello, buffer, sizeof hello);
                if (seen.empty() || seen.back() != hello.nonce) seen.push_back(hello.nonce);
            } else if (got < 0) {
                platform::sleepMs(5);
            }
        }
        return seen;
    };
    ASSERT_TRUE(cid.sees("status \"Joining room\"")) << cid.output();
    const std::vector<uint64_t> first = nonces(800);
    ASSERT_EQ(first.size(), 1u);

    // Nothing new before the join gives up, then the next attempt follows at once. (The give-up
    // status lasts one worker pass, too short for a frame to be sure to see it.)
    cid.play("skip 5000 ms\n");
    for (uint64_t nonce : nonces(600)) EXPECT_EQ(nonce, first[0]) << "a second join while the first still ran";
    cid.play("skip 3000 ms\n");
    const std::vector<uint64_t> later = nonces(1200);
    ASSERT_FALSE(later.empty());
    EXPECT_NE(later.back(), first[0]) << "no new attempt after the first gave up";
    platform::closeSocket(silent);

    // The room appears on that port; the running attempt gets in.
    ChildProcess server;
    ASSERT_TRUE(spawnChild(server, buildDir() + "/KRVServer", {"--port", std::to_string(port)}));
    cid.play("wait for member \"Cid\" within 20000 ms\nnote in\n");
    EXPECT_TRUE(cid.sees("note in", 25000)) << cid.output();
    stopChild(server);
}

TEST_F(ShellProcessTest, ServerThatCannotBindIsReported) {
    // Something else holds the room port: the launched server exits at once.
    platform::Socket squatter = platform::openUdp(platform::anyIp, roomPort);
    ASSERT_NE(squatter, platform::invalidSocket);
    Game& ann = start("Ann");
    ann.play("page korva host\n");
    EXPECT_TRUE(ann.sees("status \"Could not keep the room open. Check whether UDP 27920 is busy.\"")) << ann.output();
    // Hosting again is allowed: nothing of the dead server is kept.
    ann.play("page korva lan\nexpect no joined\nnote free\n");
    EXPECT_TRUE(ann.sees("note free")) << ann.output();
    platform::closeSocket(squatter);
}

}  // namespace
}  // namespace mp::test
