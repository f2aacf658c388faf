// Skins across processes: three simulated games in one match against a real KRVServer that shares
// skins (and one that does not). A player's avatar comes from the Avatar key of his KORVA.ini and the pair in his ModModels
// folder; the others download it into their room skin cache and dress his replica with it. What a
// game built shows in its "hunters" lines: the files of its own player's model and of every replica
// it creates, and the plug-in's debugger messages.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/ArchiveBuilder.h"
#include "support/ChildProcess.h"
#include "support/ThreeGames.h"

namespace mp::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr const char* refusedNotice = "Skin could not load. Check MDL/TEX and the player skeleton.";

// The bone ids of the simulated game's own player skeleton: 64 bones numbered from 1000, every
// seventeenth without an id.
std::vector<int16_t> playerBoneIds() {
    std::vector<int16_t> ids;
    for (int i = 0; i < 64; ++i)
        if (i % 17 != 16) ids.push_back(int16_t(1000 + i));
    return ids;
}

// Every player bone and one of its own, or the player's bones less one.
Bytes avatarModel(const char* internalName, bool lackOneBone = false) {
    ModelSpec spec;
    spec.rootName = internalName;
    spec.boneIds = playerBoneIds();
    if (lackOneBone) spec.boneIds.erase(spec.boneIds.begin() + 20);
    else spec.boneIds.push_back(2001);
    return buildModel(spec).bytes;
}

void writeBytes(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes readBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The game's own player skin as its files lie in a game folder: the model with the player's
// skeleton (and a bone without an id), the texture compressed as the game ships it.
Bytes stockModel() {
    ModelSpec spec;
    spec.rootName = "Danny_Ingame";
    spec.boneIds = playerBoneIds();
    spec.boneIds.push_back(-1);
    return buildModel(spec).bytes;
}
Bytes stockTexture() { return compressTexture(buildTexture({.textures = 4}).bytes); }

struct Pair {
    const char* name;  // NAME.mdl; the texture is NAME.tex beside it
    Bytes model, texture;
};

// The two quoted file names of a trace line (model, texture); false when it names none.
bool quotedFiles(const std::string& line, std::string& model, std::string& texture) {
    const size_t a = line.find('"');
    const size_t b = a == std::string::npos ? a : line.find('"', a + 1);
    const size_t c = b == std::string::npos ? b : line.find('"', b + 1);
    const size_t d = c == std::string::npos ? c : line.find('"', c + 1);
    if (d == std::string::npos) return false;
    model = line.substr(a + 1, b - a - 1);
    texture = line.substr(c + 1, d - c - 1);
    return true;
}

std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    return found;
}

class AvatarProcessTest : public ThreeGamesTest {
protected:
    std::vector<std::string> serverOptions() const override { return {"--lan", "--share"}; }

    void SetUp() override {
        ThreeGamesTest::SetUp();
        // The games' temporary textures go to a folder of the test's own, so leftovers show.
        temporary = base / "tmp";
        fs::create_directories(temporary);
        if (const char* old = std::getenv("TMPDIR")) previousTemporary = old;
        setenv("TMPDIR", temporary.c_str(), 1);
    }

    void TearDown() override {
        for (ChildProcess& crowd : crowds) stopChild(crowd);
        if (previousTemporary.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", previousTemporary.c_str(), 1);
        ThreeGamesTest::TearDown();
    }

    // The player wears the pair: its files in his ModModels folder, its name in his KORVA.ini.
    void wear(const std::string& nickname, const Pair& pair) {
        const std::string stem(pair.name, std::strlen(pair.name) - 4);
        writeBytes(base / nickname / "ModModels" / pair.name, pair.model);
        writeBytes(base / nickname / "ModModels" / (stem + ".tex"), pair.texture);
        clientIni[nickname] += std::string("Avatar=") + pair.name + "\n";
    }

    // Waits until the game has printed text at any time since it started (sees looks only past
    // what was looked at last, and samples move that on).
    static bool printed(Game& game, const std::string& text, uint32_t timeoutMs = slowMs) {
        const uint64_t until = platform::tickCount() + timeoutMs;
        for (;;) {
            if (game.output().find(text) != std::string::npos) return true;
            if (platform::tickCount() >= until) return false;
            platform::sleepMs(50);
        }
    }

    // The model line of this game's own player, from a fresh "hunters" line.
    std::string ownModelLine(Game& game) {
        const size_t from = game.process.out.size();
        game.sample();
        const std::vector<std::string> lines =
            linesStartingWith(game.process.out.substr(from), "korva-sim: player model from ");
        return lines.empty() ? std::string() : lines.back();
    }

    // Waits until the game shows player id's replica dressed in the files of a room skin cache
    // folder; what it wears then, or empty.
    std::string replicaInRoomSkin(Game& game, uint32_t id) {
        Sample s;
        const bool seen = game.sampleUntil(
            [&](const Sample& x) { return x.wears.count(id) && x.wears.at(id).find("KORVACache") != std::string::npos; },
            s, 2 * slowMs);
        return seen ? s.wears[id] : std::string();
    }

    // Which room skin folder a game's replica of player id wears, checked against the pair: the
    // model file is the pair's model byte for byte, the texture as the player has it on disk, and
    // the game's loader read a prepared copy of the texture that is gone again. A pair that another
    // player shares too may be worn from that player's copy, which the game loaded first.
    void expectReplicaWears(Game& game, uint32_t id, const Pair& pair, bool ownersCopy = true) {
        SCOPED_TRACE(std::string("replica of ") + pair.name + " on " + game.folder.filename().string());
        const std::string worn = replicaInRoomSkin(game, id);
        ASSERT_FALSE(worn.empty()) << "no replica of player " << id << " in a downloaded skin\n" << game.output();
        std::string model, texture;
        ASSERT_TRUE(quotedFiles(worn, model, texture)) << worn;
        EXPECT_NE(worn.find("\" bones 62 head hidden 1"), std::string::npos)
            << "the skeleton of the pair's model, the body's own head hidden: " << worn;
        const fs::path modelFile(model);
        EXPECT_EQ(modelFile.filename(), "model.mdl");
        if (ownersCopy) {
            EXPECT_EQ(modelFile.parent_path().parent_path().filename(), std::to_string(id)) << "the owner's folder";
        }
        EXPECT_EQ(modelFile.parent_path().parent_path().parent_path().parent_path(),
                  game.folder / "KORVACache" / "avatars");
        EXPECT_EQ(readBytes(modelFile), pair.model);
        EXPECT_EQ(readBytes(modelFile.parent_path() / "texture.tex"), pair.texture);
        EXPECT_EQ(readBytes(modelFile.parent_path() / "ready").size(), 72u);
        EXPECT_EQ(fs::path(texture).parent_path(), temporary) << "the expanded or mended copy";
        EXPECT_FALSE(fs::exists(texture));
    }

    // count krvbot players that walk the match's level, every one wearing and sharing Crowd.mdl.
    ChildProcess* crowd(const char* name, int count) {
        const fs::path root = base / "crowd";
        if (!fs::exists(root / "ModModels" / "Crowd.mdl")) {
            writeBytes(root / "ModModels" / "Crowd.mdl", avatarModel("CrowdModel"));
            writeBytes(root / "ModModels" / "Crowd.tex", buildTexture().bytes);
        }
        return bots(name, count, root, "Crowd.mdl");
    }

    // count krvbot players that walk the match's level, each wearing and sharing a pair of its own.
    std::vector<ChildProcess*> distinctCrowd(const std::string& name, int count) {
        std::vector<ChildProcess*> crowd;
        for (int i = 0; i < count; ++i) {
            const std::string bot = name + std::to_string(i);
            const fs::path root = base / ("crowd-" + bot);
            writeBytes(root / "ModModels" / "Crowd.mdl", avatarModel((bot + "Model").c_str()));
            writeBytes(root / "ModModels" / "Crowd.tex", buildTexture().bytes);
            crowd.push_back(bots(bot.c_str(), 1, root, "Crowd.mdl"));
        }
        return crowd;
    }

    ChildProcess* bots(const char* name, int count, const fs::path& root, const char* avatar) {
        crowds.emplace_back();
        EXPECT_TRUE(spawnProgram(crowds.back(), "krvbot",
                                 {"--name", name, "--count", std::to_string(count), "--walk", "--root", root.string(),
                                  "--avatar", avatar, "127.0.0.1:" + std::to_string(port)}));
        return &crowds.back();
    }

    fs::path temporary;
    std::string previousTemporary;
    std::deque<ChildProcess> crowds;  // krvbot processes of the test's own
};

// Bob wears a pair whose texture is compressed, Cid one whose texture needs its back links
// mended; Ann, the host, keeps the game's own skin.
TEST_F(AvatarProcessTest, GuestsWearTheirSkinsOnEveryGame) {
    const Pair packed{"Packed.mdl", avatarModel("PackedModel"), compressTexture(buildTexture({.textures = 3}).bytes)};
    const Pair mended{"Mended.mdl", avatarModel("MendedModel"), buildTexture({.backLinkDefect = true}).bytes};
    wear("Bob", packed);
    wear("Cid", mended);
    threeInOneMatch();
    if (HasFatalFailure()) return;
    Game& ann = games[0];
    Game& bob = games[1];
    Game& cid = games[2];

    // Each guest's own player is built with his pair, read by the game from a prepared texture.
    struct Own {
        Game& game;
        const Pair& pair;
        const char* internal;
    } owners[] = {{bob, packed, "PackedModel"}, {cid, mended, "MendedModel"}};
    for (const Own& own : owners) {
        SCOPED_TRACE(own.pair.name);
        EXPECT_NE(own.game.output().find(std::string("korva-sim: debug: Loaded ModModels archive, internal model ") +
                                         own.internal + ".\n"),
                  std::string::npos)
            << own.game.output();
        const std::string line = ownModelLine(own.game);
        std::string model, texture;
        ASSERT_TRUE(quotedFiles(line, model, texture)) << line << "\n" << own.game.output();
        EXPECT_EQ(model, (own.game.folder / "ModModels").string() + "\\" + own.pair.name);
        EXPECT_EQ(fs::path(texture).parent_path(), temporary);
        EXPECT_NE(line.find(" bones 62 head hidden 1"), std::string::npos) << line;
        EXPECT_EQ(own.game.output().find("missing bones"), std::string::npos);
    }
    EXPECT_EQ(ownModelLine(ann), "korva-sim: player model from the game's own models head hidden 0");

    // The other two games download each guest's pair and dress his replica in it.
    expectReplicaWears(ann, ids[1], packed);
    expectReplicaWears(cid, ids[1], packed);
    expectReplicaWears(ann, ids[2], mended);
    expectReplicaWears(bob, ids[2], mended);
    // Nobody shares a skin for Ann: her replica keeps the game's own models.
    for (Game* game : {&bob, &cid}) {
        Sample s;
        EXPECT_TRUE(game->sampleUntil([&](const Sample& x) { return x.wears.count(ids[0]) != 0; }, s));
        EXPECT_EQ(s.wears[ids[0]], "the game's own models head hidden 0");
    }
    EXPECT_TRUE(fs::is_empty(temporary)) << "every prepared texture is removed after the load";
}

// When one game's JSON trace shows the overlay line appear and go: its game clock in ms, 0 if never.
struct OverlaySpan {
    uint64_t shown = 0, gone = 0;
};
OverlaySpan overlaySpan(const fs::path& trace, const std::string& text) {
    OverlaySpan span;
    std::ifstream in(trace);
    std::string line;
    const std::string quoted = "\"text\":\"" + text + "\"";
    while (std::getline(in, line)) {
        if (line.find("\"event\":\"overlay\"") == std::string::npos || line.find(quoted) == std::string::npos) continue;
        const size_t at = line.find("\"ms\":");
        if (at == std::string::npos) continue;
        const uint64_t ms = std::strtoull(line.c_str() + at + 5, nullptr, 10);
        if (line.find("\"shown\":true") != std::string::npos) {
            if (!span.shown) span.shown = ms;
        } else if (span.shown && !span.gone) {
            span.gone = ms;
        }
    }
    return span;
}

// Cid's avatar lacks one bone of the player's skeleton: his player is built with the game's own
// skin, the debugger says why and the menu shows its notice for 6.5 s. The game folders hold the
// game's own player files, so the default skin is what Cid shares: the others dress his replica in
// it, while Bob's skin reaches everyone.
TEST_F(AvatarProcessTest, SkinLackingAPlayerBoneIsRefused) {
    const Pair mended{"Mended.mdl", avatarModel("MendedModel"), buildTexture({.backLinkDefect = true}).bytes};
    const Pair shortOne{"Short.mdl", avatarModel("ShortModel", true), buildTexture().bytes};
    const Pair stock{"Danny_Ingame.mdl", stockModel(), stockTexture()};
    for (const char* name : {"Ann", "Bob", "Cid"}) {
        writeBytes(base / name / "GLOBAL" / "Danny_Ingame.mdl", stock.model);
        writeBytes(base / name / "GLOBAL" / "Danny_Ingame-DAsy_PC.tex", stock.texture);
    }
    wear("Bob", mended);
    wear("Cid", shortOne);
    traceGames = true;
    threeInOneMatch();
    if (HasFatalFailure()) return;
    Game& ann = games[0];
    Game& bob = games[1];
    Game& cid = games[2];

    EXPECT_TRUE(printed(cid, "korva-sim: overlay - \"" + std::string(refusedNotice) + "\"", 2 * slowMs)) << cid.output();
    const std::string out = cid.output();
    EXPECT_NE(out.find("korva-sim: debug: KORVA: selected model is missing bones required by the local player.\n"),
              std::string::npos)
        << out;
    const std::string own = ownModelLine(cid);
    EXPECT_EQ(own.find("korva-sim: player model from \"GLOBAL/Danny_Ingame.mdl\" \""), 0u) << own;
    EXPECT_NE(own.find(" bones 62 head hidden 0"), std::string::npos) << "the default skin shows its head: " << own;
    const OverlaySpan notice = overlaySpan(cid.folder / "trace.jsonl", refusedNotice);
    ASSERT_NE(notice.shown, 0u) << "the notice never showed";
    ASSERT_NE(notice.gone, 0u) << "the notice never went";
    EXPECT_GE(notice.gone - notice.shown, 6300u);
    EXPECT_LE(notice.gone - notice.shown, 9000u) << "a frame late at most, on a busy machine";
    EXPECT_EQ(out.find("korva-sim: overlay + \"" + std::string(refusedNotice), out.find("korva-sim: overlay - \"" + std::string(refusedNotice))),
              std::string::npos)
        << "shown once in the level";

    // Bob's skin reaches both other games, and Cid's default skin does too.
    expectReplicaWears(ann, ids[1], mended);
    expectReplicaWears(cid, ids[1], mended);
    // Ann shares the default skin as well: Bob may dress Cid in the copy he loaded for Ann.
    expectReplicaWears(ann, ids[2], stock);
    expectReplicaWears(bob, ids[2], stock, false);
    for (Game* game : {&ann, &bob})
        EXPECT_EQ(game->output().find(std::string("korva-sim: overlay + \"") + refusedNotice), std::string::npos);
    EXPECT_TRUE(fs::is_empty(temporary));
}

// Replicas a game shows dressed in a downloaded skin, and in the game's own models.
size_t inRoomSkins(const Sample& s) {
    size_t n = 0;
    for (const auto& [id, worn] : s.wears) n += worn.find("KORVACache") != std::string::npos;
    return n;
}
size_t inOwnModels(const Sample& s) {
    size_t n = 0;
    for (const auto& [id, worn] : s.wears) n += worn == "the game's own models head hidden 0";
    return n;
}

// A room of eight: Ann, Bob and Cid wear skins of their own, and two crowds of five krvbot players
// come one after the other, every one of them sharing a skin of his own. Each game gets a distinct
// pair per player that shares a skin: the first crowd brings each game to eight pairs, the second
// to thirteen, and the game's cache of twelve refuses the last one, whose replica keeps the game's
// own models.
TEST_F(AvatarProcessTest, ThirteenthDistinctPairIsRefusedByAFullModelCache) {
    wear("Ann", {"Host.mdl", avatarModel("HostModel"), buildTexture().bytes});
    wear("Bob", {"Packed.mdl", avatarModel("PackedModel"), compressTexture(buildTexture({.textures = 3}).bytes)});
    wear("Cid", {"Mended.mdl", avatarModel("MendedModel"), buildTexture({.backLinkDefect = true}).bytes});
    threeInOneMatch();
    if (HasFatalFailure()) return;

    auto crowd = [&](const char* name) { return distinctCrowd(name, 5); };
    auto leave = [&](const std::vector<ChildProcess*>& crowd) {
        for (ChildProcess* bot : crowd) kill(bot->pid, SIGINT);
        for (ChildProcess* bot : crowd) EXPECT_EQ(waitForExit(*bot, slowMs), 0) << bot->out << bot->err;
    };
    // Each game shows seven replicas, so many of them in downloaded skins and the rest in the
    // game's own models.
    auto dressed = [&](size_t wanted) {
        for (Game& game : games) {
            Sample s;
            EXPECT_TRUE(game.sampleUntil(
                [&](const Sample& x) {
                    return x.replicas.size() == 7 && inRoomSkins(x) == wanted && inOwnModels(x) == 7 - wanted;
                },
                s, 3 * slowMs))
                << game.folder.filename() << " shows " << s.replicas.size() << " replicas, " << inRoomSkins(s)
                << " in downloaded skins, " << inOwnModels(s) << " in its own models\n"
                << game.output();
        }
    };

    const std::vector<ChildProcess*> first = crowd("First");
    dressed(7);
    for (Game& game : games)
        EXPECT_EQ(game.output().find("Model cache is full"), std::string::npos) << game.folder.filename();
    leave(first);
    for (Game& game : games) {
        Sample s;
        EXPECT_TRUE(game.sampleUntil([](const Sample& x) { return x.replicas.size() == 2; }, s))
            << "the first crowd has left\n" << game.output();
    }

    // Two skins of the others, one of its own and four of the second crowd make twelve; the fifth
    // of the second crowd is refused once all five are downloaded.
    const std::vector<ChildProcess*> second = crowd("Second");
    for (Game& game : games)
        EXPECT_TRUE(printed(game, "korva-sim: debug: Model cache is full. Restart the game to clear it.\n", 3 * slowMs))
            << game.output();
    dressed(6);
    leave(second);
    EXPECT_TRUE(fs::is_empty(temporary));
}

// Cid leaves the room and joins it again thirteen times. Every session of his has a token of its
// own, so each game downloads the skins again into new room folders; each copy used to take a new
// slot of the model cache, until "Model cache is full" left the replicas in the game's own models
// although no new skin had come. A copy of a pair already loaded wears that pair's model.
TEST_F(AvatarProcessTest, RejoiningThirteenTimesKeepsTheSameSkins) {
    wear("Ann", {"Host.mdl", avatarModel("HostModel"), buildTexture().bytes});
    wear("Bob", {"Packed.mdl", avatarModel("PackedModel"), compressTexture(buildTexture({.textures = 3}).bytes)});
    wear("Cid", {"Mended.mdl", avatarModel("MendedModel"), buildTexture({.backLinkDefect = true}).bytes});
    threeInOneMatch();
    if (HasFatalFailure()) return;
    Game& cid = games[2];

    // What each game shows a player's replica wearing, by the player's place (Ann, Bob, Cid).
    std::string first[3][3];
    for (size_t viewer = 0; viewer < 3; ++viewer)
        for (size_t worn = 0; worn < 3; ++worn) {
            if (viewer == worn) continue;
            first[viewer][worn] = replicaInRoomSkin(games[viewer], ids[worn]);
            ASSERT_FALSE(first[viewer][worn].empty()) << games[viewer].output();
        }
    // Samples until the game shows the replica of the player at place worn (with id) in the same
    // files as at first, not hidden.
    auto sameSkin = [&](size_t viewer, size_t worn, uint32_t id, int round) {
        Sample s;
        const bool same = games[viewer].sampleUntil(
            [&](const Sample& x) {
                return x.wears.count(id) && x.wears.at(id) == first[viewer][worn] && x.replicas.count(id) &&
                       !x.hidden.at(id);
            },
            s, 2 * slowMs);
        EXPECT_TRUE(same) << "round " << round << ": game " << viewer << " shows player " << id << " wearing "
                          << (s.wears.count(id) ? s.wears.at(id) : std::string("nothing")) << ", at first "
                          << first[viewer][worn] << "\n"
                          << games[viewer].output();
        return same;
    };

    for (int round = 1; round <= 13; ++round) {
        const std::string back = "note back " + std::to_string(round);
        cid.play("page korva disconnect\npage main\npage korva connect\npage main\nwait for players 3 within 20000 ms\n" +
                 back + "\n");
        ASSERT_TRUE(cid.sees(back)) << cid.output();
        Sample s;
        ASSERT_TRUE(cid.sampleUntil([&](const Sample& x) { return x.ownId != 0 && x.replicas.size() == 2; }, s))
            << cid.output();
        const uint32_t cidId = s.ownId;
        bool same = sameSkin(2, 0, ids[0], round) && sameSkin(2, 1, ids[1], round);
        same = sameSkin(0, 2, cidId, round) && sameSkin(1, 2, cidId, round) && same;
        if (!same) break;
    }
    for (Game& game : games) {
        EXPECT_EQ(game.output().find("Model cache is full"), std::string::npos) << game.folder.filename();
        EXPECT_EQ(game.output().find("The engine could not load"), std::string::npos) << game.folder.filename();
    }
}

// Ann's game refuses a pair once (its loader fails while a krvbot's skin arrives): from then on the
// pair fails fast, without reaching the loader again, even once the loader works and a later skin
// loads and the replicas are dressed anew.
TEST_F(AvatarProcessTest, PairTheGameCouldNotLoadFailsFastUntilRestart) {
    threeInOneMatch();
    if (HasFatalFailure()) return;
    Game& ann = games[0];
    ann.play("loader refuse\nnote refusing\n");
    ASSERT_TRUE(ann.sees("note refusing")) << ann.output();
    auto wearing = [](const Sample& s, uint32_t id) {
        auto worn = s.wears.find(id);
        return worn == s.wears.end() ? std::string() : worn->second;
    };
    // A replica not from this match's three players.
    auto stranger = [&](const Sample& s, uint32_t besides) {
        for (const auto& [id, worn] : s.wears)
            if (id != ids[1] && id != ids[2] && id != besides) return id;
        return 0u;
    };

    crowd("First", 1);
    ASSERT_TRUE(printed(ann, "korva-sim: debug: The engine could not load this model pair.\n", 2 * slowMs))
        << ann.output();
    Sample s;
    ASSERT_TRUE(ann.sampleUntil([&](const Sample& x) { return stranger(x, 0) != 0; }, s)) << ann.output();
    const uint32_t first = stranger(s, 0);
    EXPECT_EQ(wearing(s, first), "the game's own models head hidden 0");
    for (Game* other : {&games[1], &games[2]}) {
        Sample seen;
        EXPECT_TRUE(other->sampleUntil([&](const Sample& x) { return wearing(x, first).find("KORVACache") != std::string::npos; },
                                       seen, 2 * slowMs))
            << "the other games load the same skin\n" << other->output();
    }

    ann.play("loader accept\nnote accepting\n");
    ASSERT_TRUE(ann.sees("note accepting")) << ann.output();
    const size_t before = ann.output().size();
    crowd("Second", 1);
    ASSERT_TRUE(ann.sampleUntil(
        [&](const Sample& x) {
            const uint32_t second = stranger(x, first);
            return second && wearing(x, second).find("KORVACache") != std::string::npos;
        },
        s, 2 * slowMs))
        << "the later skin loads\n" << ann.output();
    EXPECT_EQ(wearing(s, first), "the game's own models head hidden 0");
    const std::string after = ann.output().substr(before);
    EXPECT_NE(after.find("korva-sim: debug: This pair failed to load. Restart the game to retry it.\n"), std::string::npos)
        << after;
    EXPECT_EQ(after.find("The engine could not load this model pair."), std::string::npos) << after;
    EXPECT_TRUE(fs::is_empty(temporary));
}

// A room that does not share skins: a replica wears the skin of the same name from the viewer's own
// ModModels folder when the viewer has one, else the game's own models.
class AvatarWithoutSharingTest : public AvatarProcessTest {
protected:
    std::vector<std::string> serverOptions() const override { return {"--lan"}; }
};

TEST_F(AvatarWithoutSharingTest, ReplicasWearTheViewersOwnPairOfThatName) {
    const Pair bobs{"Packed.mdl", avatarModel("PackedModel"), compressTexture(buildTexture({.textures = 3}).bytes)};
    wear("Bob", bobs);
    // Ann has a pair of the same name, her own files.
    const Pair anns{"Packed.mdl", avatarModel("AnnsPackedModel"), buildTexture().bytes};
    writeBytes(base / "Ann" / "ModModels" / "Packed.mdl", anns.model);
    writeBytes(base / "Ann" / "ModModels" / "Packed.tex", anns.texture);
    threeInOneMatch();
    if (HasFatalFailure()) return;
    Game& ann = games[0];
    Game& bob = games[1];
    Game& cid = games[2];

    EXPECT_NE(ownModelLine(bob).find("ModModels\\Packed.mdl\" "), std::string::npos) << bob.output();
    Sample s;
    ASSERT_TRUE(ann.sampleUntil([&](const Sample& x) { return x.wears.count(ids[1]) != 0; }, s)) << ann.output();
    EXPECT_EQ(s.wears[ids[1]], "\"" + (ann.folder / "ModModels").string() + "\\Packed.mdl\" \"" +
                                   (ann.folder / "ModModels").string() + "\\Packed.tex\" bones 62 head hidden 1");
    EXPECT_NE(ann.output().find("korva-sim: debug: Loaded ModModels archive, internal model AnnsPackedModel.\n"),
              std::string::npos);
    ASSERT_TRUE(cid.sampleUntil([&](const Sample& x) { return x.wears.count(ids[1]) != 0; }, s)) << cid.output();
    EXPECT_EQ(s.wears[ids[1]], "the game's own models head hidden 0");
    EXPECT_NE(cid.output().find("korva-sim: debug: Put matching MDL and TEX files with the same base name in ModModels.\n"),
              std::string::npos)
        << cid.output();
    for (Game& game : games) EXPECT_FALSE(fs::exists(game.folder / "KORVACache" / "avatars")) << "nothing downloaded";
    EXPECT_TRUE(fs::is_empty(temporary));
}

}  // namespace
}  // namespace mp::test
