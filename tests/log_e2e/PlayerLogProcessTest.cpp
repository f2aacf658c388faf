// KORVA.log across processes: three simulated games in one match against a real KRVServer that
// shares skins. Each game's log, read from its folder as a player would, tells the session: the
// start line with the configuration read and refused, the join, status changes, the host, the match
// start, skins loaded, refused and transferred, LAN searches, a hosted room's start and end, and a
// disconnect with its reason. A game whose log cannot be written plays the same session and says
// so once.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/ArchiveBuilder.h"
#include "support/ThreeGames.h"

namespace mp::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The simulated game's player skeleton: 64 bones numbered from 1000, every seventeenth without an id.
Bytes avatarModel(const char* internalName, bool lackOneBone) {
    ModelSpec spec;
    spec.rootName = internalName;
    for (int i = 0; i < 64; ++i)
        if (i % 17 != 16) spec.boneIds.push_back(int16_t(1000 + i));
    if (lackOneBone) spec.boneIds.erase(spec.boneIds.begin() + 20);
    return buildModel(spec).bytes;
}

void writeBytes(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The log lines without their time stamps ("YYYY-MM-DD HH:MM:SS.mmm ").
std::vector<std::string> logTexts(const fs::path& path) {
    std::vector<std::string> texts;
    std::istringstream lines(readText(path));
    for (std::string line; std::getline(lines, line);) texts.push_back(line.size() > 24 ? line.substr(24) : line);
    return texts;
}

class PlayerLogProcessTest : public ThreeGamesTest {
protected:
    std::vector<std::string> serverOptions() const override { return {"--lan", "--share"}; }

    void wear(const std::string& nickname, const char* name, const char* internal, bool lackOneBone) {
        const std::string stem(name, std::strlen(name) - 4);
        writeBytes(base / nickname / "ModModels" / name, avatarModel(internal, lackOneBone));
        writeBytes(base / nickname / "ModModels" / (stem + ".tex"), buildTexture().bytes);
        clientIni[nickname] += std::string("Avatar=") + name + "\n";
    }

    // Waits until the game's KORVA.log holds a line that starts with text (the worker writes within
    // a few milliseconds of the event); the whole log on failure.
    ::testing::AssertionResult logs(Game& game, const std::string& text, uint32_t timeoutMs = slowMs) {
        const uint64_t until = platform::tickCount() + timeoutMs;
        for (;;) {
            for (const std::string& line : logTexts(game.folder / "KORVA.log"))
                if (line.compare(0, text.size(), text) == 0) return ::testing::AssertionSuccess();
            if (platform::tickCount() >= until)
                return ::testing::AssertionFailure() << "no line \"" << text << "\" in\n" << readText(game.folder / "KORVA.log");
            platform::sleepMs(50);
        }
    }
};

TEST_F(PlayerLogProcessTest, EachGamesLogTellsItsSession) {
    wear("Bob", "Packed.mdl", "PackedModel", false);
    wear("Cid", "Short.mdl", "ShortModel", true);
    clientIni["Cid"] += "AutoJoin=5\n";
    threeInOneMatch();
    if (HasFatalFailure()) return;
    Game& ann = games[0];
    Game& bob = games[1];
    Game& cid = games[2];
    const std::string room = "127.0.0.1:" + std::to_string(port);

    for (Game* game : {&ann, &bob, &cid}) {
        SCOPED_TRACE(game->folder.filename().string());
        const std::vector<std::string> lines = logTexts(game->folder / "KORVA.log");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].find("KORVA 1.0 pre-release, build "), 0u) << lines[0];
        EXPECT_NE(lines[0].find("game check passed; Address=127.0.0.1 Port=27920 Nickname=\"" +
                                game->folder.filename().string() + "\""),
                  std::string::npos)
            << lines[0];
        EXPECT_TRUE(logs(*game, "Status: Joining room"));
        EXPECT_TRUE(logs(*game, "Joined the room at " + room + " as player "));
        EXPECT_TRUE(logs(*game, "Match started: level A02_The_Old_House, story mode off"));
    }
    EXPECT_TRUE(logs(ann, "Host is player " + std::to_string(ids[0]) + " \"Ann\" (this game)"));
    EXPECT_TRUE(logs(bob, "Host is player " + std::to_string(ids[0]) + " \"Ann\""));
    EXPECT_TRUE(logs(ann, "Player " + std::to_string(ids[2]) + " \"Cid\" joined the room"));
    EXPECT_TRUE(logs(cid, "Configuration: AutoJoin=5 is neither 0 nor 1; automatic joining is off"));

    // A skin loaded, word for word as the debugger output says it, and published to the room; a
    // skin refused; the room's copy fetched by another game.
    EXPECT_TRUE(logs(bob, "Loaded ModModels archive, internal model PackedModel."));
    EXPECT_TRUE(logs(bob, "Skin upload of \"Packed.mdl\" done"));
    EXPECT_TRUE(logs(cid, "KORVA: selected model is missing bones required by the local player."));
    EXPECT_TRUE(logs(ann, "Skin download of \"Packed.mdl\" done"));

    // Bob leaves: his log gives the reason, the others see him go.
    bob.play("page korva disconnect\npage main\nnote left\n");
    ASSERT_TRUE(bob.sees("note left")) << bob.output();
    EXPECT_TRUE(logs(bob, "Status: Left the room"));
    EXPECT_TRUE(logs(bob, "Disconnected from " + room + ": Left the room"));
    EXPECT_TRUE(logs(ann, "Player " + std::to_string(ids[1]) + " \"Bob\" left the room"));
    // Out of the room he searches the LAN.
    bob.play("page korva search\npage main\nnote searched\n");
    ASSERT_TRUE(bob.sees("note searched")) << bob.output();
    EXPECT_TRUE(logs(bob, "LAN search: asking 255.255.255.255 and 127.0.0.1 on UDP 27920"));
    EXPECT_TRUE(logs(bob, "Status: Searching LAN"));
    EXPECT_FALSE(fs::exists(bob.folder / "KORVA.log.1"));
}

// Ann hosts a room from her menu (the room server beside her game, on UDP 27920), Bob's LAN search
// finds it, and Ann closes it.
TEST_F(PlayerLogProcessTest, AHostedRoomsStartAndEndAreLogged) {
    Game& ann = start("Ann");
    fs::create_symlink(fs::path(buildDir()) / "KRVServer", ann.folder / "KRVServer");
    ann.play("page korva host\nwait for joined within 8000 ms\nnote hosting\n");
    ASSERT_TRUE(ann.sees("note hosting")) << ann.output();
    EXPECT_TRUE(logs(ann, "Hosted room started"));
    EXPECT_TRUE(logs(ann, "Joined the room at 127.0.0.1:27920 as player "));
    EXPECT_TRUE(logs(ann, "Host is player "));
    // Bob's LAN search finds it.
    Game& bob = start("Bob");
    bob.play("page korva search\npage main\nnote searched\n");
    ASSERT_TRUE(bob.sees("note searched")) << bob.output();
    EXPECT_TRUE(logs(bob, "LAN search: asking 255.255.255.255 and 127.0.0.1 on UDP 27920"));
    EXPECT_TRUE(logs(bob, "LAN room found at 127.0.0.1:27920: \""));
    ann.play("page korva disconnect\npage main\nnote closed\n");
    ASSERT_TRUE(ann.sees("note closed")) << ann.output();
    EXPECT_TRUE(logs(ann, "Hosted room ended"));
    EXPECT_TRUE(logs(ann, "Disconnected from 127.0.0.1:27920: Left the room"));
}

// Bob's KORVA.log cannot be written (a folder stands where it would be): he joins and plays the
// same match, the debugger output says so once, and his frames keep running.
TEST_F(PlayerLogProcessTest, AGameWhoseLogCannotBeWrittenPlaysTheSessionUnaffected) {
    fs::create_directories(base / "Bob" / "KORVA.log");
    threeInOneMatch();
    if (HasFatalFailure()) return;
    Game& ann = games[0];
    Game& bob = games[1];
    for (Game* game : {&ann, &bob}) {
        game->play("frames\nwait 300 frames\nframes\nnote paced\n");
        ASSERT_TRUE(game->sees("note paced")) << game->output();
    }
    const std::string out = bob.output();
    const std::string said = "korva-sim: debug: [KORVA] KORVA.log cannot be written; its lines are lost until it can.\n";
    EXPECT_NE(out.find(said), std::string::npos) << out;
    EXPECT_EQ(out.find(said, out.find(said) + 1), std::string::npos) << "said once";
    EXPECT_TRUE(fs::is_directory(bob.folder / "KORVA.log"));
    EXPECT_TRUE(logs(ann, "Player " + std::to_string(ids[1]) + " \"Bob\" joined the room"));
    // The frame times of both, for whoever reads the test's output (not asserted: a loaded
    // machine's timing is no test).
    for (Game* game : {&ann, &bob}) {
        const std::string text = game->output();
        const size_t at = text.rfind("korva-sim: frames 300 ");
        EXPECT_NE(at, std::string::npos) << text;
        if (at != std::string::npos)
            std::printf("%s %s\n", game->folder.filename().c_str(), text.substr(at, text.find('\n', at) - at).c_str());
    }
}

}  // namespace
}  // namespace mp::test
