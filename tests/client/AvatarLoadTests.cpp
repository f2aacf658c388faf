// Avatars loaded into the simulated game: the local player dressed through the game's own call
// sites, the 12-slot model cache, and every refusal with its message and without leftovers.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "GameFixture.h"
#include "avatars/AvatarLoad.h"
#include "avatars/AvatarLoadTexture.h"
#include "client/shell/Install.h"
#include "host/Call.h"
#include "platform/FileBuffer.h"
#include "sim/game/Layout.h"
#include "sim/game/Models.h"
#include "skins/CacheLayout.h"
#include "support/ArchiveBuilder.h"

namespace {

using korvatest::debugLines;
using mp::host::Addr;
using namespace mp::test;
namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

// The host's player skeleton: ids 1000 to 1018 and one bone without an id.
std::vector<int16_t> playerBones() {
    std::vector<int16_t> ids;
    for (int16_t i = 0; i < 19; ++i) ids.push_back(int16_t(1000 + i));
    // The bone without an id must stay last, because fittingModel removes it with pop_back before
    // adding its own ids.
    ids.push_back(-1);
    return ids;
}

// Returns only the archive bytes and drops the offsets buildModel records. The rootName is what a
// successful load reports as the internal model in its log line.
Bytes avatarModel(std::vector<int16_t> ids, const char* rootName = "KorvaTestModel") {
    ModelSpec spec;
    spec.boneIds = std::move(ids);
    spec.rootName = rootName;
    return buildModel(spec).bytes;
}

// Every player bone and two of its own.
Bytes fittingModel(const char* rootName = "KorvaTestModel") {
    // 19 player ids, minus the id-less entry, plus 2001 and 2002, gives 21 bones.
    // LocalPlayerWearsTheStagedAvatar expects exactly this count from the loaded pair.
    std::vector<int16_t> ids = playerBones();
    ids.pop_back();
    ids.push_back(2001);
    ids.push_back(2002);
    return avatarModel(ids, rootName);
}

// 64-bit FNV-1a using the standard offset basis and prime. The tests compare it with the hash the
// simulated loader records for the bytes it read, so it shows which bytes reached the game: the
// original, the expanded or the mended ones.
uint64_t fnv1a(const Bytes& bytes) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (uint8_t b : bytes) hash = (hash ^ b) * 0x100000001B3ull;
    return hash;
}

// Parent folders are created first. The stream is a temporary, so it is closed and flushed at the
// end of the statement, before any later read. An existing file is truncated, which lets
// installAvatar replace a pair in place.
void writeBytes(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A failed conversion is recorded as a test failure that names the path. The call still returns
// whatever the buffer holds.
std::wstring wide(const fs::path& path) {
    wchar_t text[mp::platform::widePathUnits];
    EXPECT_TRUE(mp::platform::widePathOf(path, text)) << path;
    return text;
}

// Checking the sizes first keeps the unsigned offset text.size() - tail.size() from wrapping
// around.
bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The per-frame hook installed in SetUp, so frames advance with no extra work.
void noFrame() {}

// Every test starts with an empty model cache, a private temporary folder, the working folder at
// root, and the stock player model and texture on disk.
class AvatarLoad : public korvatest::GameTest {
protected:
    // The folder TMPDIR points to during the test; temporaryFolderEmpty inspects it.
    fs::path temporary;
    // The outside TMPDIR value. Empty means it was unset, and TearDown then unsets it again.
    std::string previousTemporary;
    fs::path previousFolder;

    void SetUp() override {
        GameTest::SetUp();
        // The cache is global state that outlives a test. Tests assert exact slot counts through
        // modelCacheCount, so it must start at zero.
        mp::resetModelCache();
        // Temporary textures go to a folder of the test's own, so leftovers can be seen.
        temporary = root / "tmp";
        fs::create_directories(temporary);
        if (const char* old = std::getenv("TMPDIR")) previousTemporary = old;
        // The third argument, 1, overwrites any existing value, so prepared textures land in the
        // test's folder.
        setenv("TMPDIR", temporary.c_str(), 1);
        // The game runs in its own folder and names its assets relative to it.
        previousFolder = fs::current_path();
        // The game names its stock files relative to the working folder, as in
        // "GLOBAL/Danny_Ingame.mdl", so root must be current before any level loads.
        fs::current_path(root);
        // The stock model carries every player bone and an id-less bone. The default-skin tests
        // rebuild it byte for byte to compare manifests.
        writeBytes(root / "GLOBAL" / "Danny_Ingame.mdl", avatarModel(playerBones(), "Danny_Ingame"));
        writeBytes(root / "GLOBAL" / "Danny_Ingame-DAsy_PC.tex", buildTexture().bytes);
        // An ASSERT in SetUp stops the test before its body runs if the frame hook cannot be
        // installed.
        ASSERT_TRUE(mp::installFrame(noFrame));
    }

    void TearDown() override {
        // The working folder is restored before GameTest::TearDown, so later tests do not resolve
        // paths against this test's root.
        fs::current_path(previousFolder);
        if (previousTemporary.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", previousTemporary.c_str(), 1);
        GameTest::TearDown();
    }

    bool temporaryFolderEmpty() const { return fs::is_empty(temporary); }

    // The name must end in a four-character extension: "Plain.mdl" loses its last 4 characters,
    // giving "Plain", and the texture is written as "Plain.tex". A name shorter than 4 characters
    // breaks this.
    void installAvatar(const char* name, const Bytes& model, const Bytes& texture) {
        const std::string base(name, std::strlen(name) - 4);
        writeBytes(root / "ModModels" / name, model);
        writeBytes(root / "ModModels" / (base + ".tex"), texture);
    }

    // Turns co-op on and copies the name into the staged buffer. The buffer is zeroed first and
    // strncpy fills at most size - 1 bytes, so the name always ends in a zero; longer names are
    // cut short.
    void stage(const char* name) {
        mp::inCoop = true;
        std::memset(mp::stagedAvatar, 0, sizeof mp::stagedAvatar);
        std::strncpy(mp::stagedAvatar, name, sizeof mp::stagedAvatar - 1);
    }

    // Reads of guest memory follow 32-bit pointers from the simulated player to its model, head,
    // and the last description's clump.
    Addr playerModel() { return mp::host::read<uint32_t>(mp::sim::player() + mp::sim::layout::ped::model); }
    Addr playerHead() { return mp::host::read<uint32_t>(mp::sim::player() + mp::sim::layout::ped::head); }
    // Only bit value 8 of the head's hidden byte is tested; the other bits are ignored.
    bool headHidden() { return (mp::host::read<uint8_t>(playerHead() + mp::sim::layout::head::hidden) & 8) != 0; }
    Addr descriptionClump() { return mp::host::read<uint32_t>(mp::sim::lastDescription() + mp::sim::layout::description::clump); }
    uint32_t loaderContext() { return mp::host::read<uint32_t>(mp::sim::layout::loaderContext); }

    // The whole line plus its newline is searched anywhere in the log, so it matches even when
    // other lines come before or after it.
    bool logged(const std::string& line) { return debugLines().find(line + "\n") != std::string::npos; }

    // If describeSkin refuses, the failure is recorded and a zero-filled manifest is returned.
    // Comparisons against it then fail as well.
    mp::SkinManifest manifestOf(const Bytes& model, const Bytes& texture) {
        mp::SkinManifest manifest{};
        EXPECT_TRUE(mp::describeSkin(model.data(), uint32_t(model.size()), texture.data(), uint32_t(texture.size()), manifest));
        return manifest;
    }

    // A room copy of a pair, as a finished download leaves it: both files and their "ready" manifest.
    void writeRoomCopy(uint64_t token, uint32_t player, uint32_t revision, const Bytes& model, const Bytes& texture) {
        // Model and texture are written before "ready", the order a finished download leaves.
        // "ready" holds the first 72 bytes of the manifest as they lie in memory.
        const fs::path folder = root / mp::roomAvatarDirectory(token, player, revision);
        writeBytes(folder / "model.mdl", model);
        writeBytes(folder / "texture.tex", texture);
        const mp::SkinManifest m = manifestOf(model, texture);
        writeBytes(folder / "ready", Bytes(reinterpret_cast<const uint8_t*>(&m), reinterpret_cast<const uint8_t*>(&m) + 72));
    }
};

// The local player is built with the staged avatar whatever form its texture takes; the game reads
// the prepared texture, which is gone once the load returns.
TEST_F(AvatarLoad, LocalPlayerWearsTheStagedAvatar) {
    const Bytes plain = buildTexture().bytes;
    // A texture with the back-link defect. RepairAndExpansionStayInsideTheirBuffers shows that
    // mending it yields the plain texture exactly.
    const Bytes defective = buildTexture({.backLinkDefect = true}).bytes;
    struct Case {
        const char* name;
        Bytes texture;
        bool temporaryFile;  // the game is handed a prepared copy
    } cases[] = {
        {"Plain.mdl", plain, false},
        {"Packed.mdl", compressTexture(plain), true},
        {"Backlinks.mdl", defective, true},
        {"PackedBacklinks.mdl", compressTexture(defective), true},
    };
    // One model serves every case; only the texture and the avatar's name differ from case to
    // case.
    const Bytes model = fittingModel();
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        installAvatar(c.name, model, c.texture);
        stage(c.name);
        // Snapshots taken before the level: the loader context must come back unchanged, and the
        // pair-load counter must grow by exactly two.
        const uint32_t context = loaderContext();
        const uint32_t loads = mp::sim::pairLoads();
        playLevel("A01_Escape_Asylum");

        const mp::sim::LoadedPair* pair = mp::sim::pairOf(playerModel());
        ASSERT_NE(pair, nullptr);
        EXPECT_TRUE(endsWith(pair->modelFile, std::string("ModModels\\") + c.name)) << pair->modelFile;
        EXPECT_EQ(pair->modelHash, fnv1a(model));
        // All four cases must yield the plain hash, because compressed textures are expanded and
        // defective ones mended before the loader sees them.
        EXPECT_EQ(pair->textureHash, fnv1a(plain)) << "the game reads the expanded, mended archive";
        // Only the plain case hands the game ModModels\Plain.tex itself. The other cases pass a
        // prepared file whose name does not end in ".tex".
        EXPECT_EQ(endsWith(pair->textureFile, ".tex"), !c.temporaryFile) << pair->textureFile;
        EXPECT_EQ(pair->bones, 21u);
        EXPECT_EQ(mp::sim::pairLoads(), loads + 2) << "the player's own pair, then the avatar";
        EXPECT_EQ(loaderContext(), context);
        // The prepared copy is deleted by the time playLevel returns, in every case.
        EXPECT_TRUE(temporaryFolderEmpty());

        EXPECT_FALSE(mp::avatarRejected);
        EXPECT_EQ(mp::avatarPlayer, mp::sim::player());
        EXPECT_EQ(mp::avatarRenderClump, playerModel());
        EXPECT_STREQ(mp::appliedAvatar, c.name);
        // The manifest comes from the installed files, such as the compressed or defective
        // texture, not from the prepared copy.
        EXPECT_TRUE(mp::appliedSkin.manifest == manifestOf(model, c.texture)) << "described by the files on disk";
        // A ModModels avatar leaves modelPath empty. The default skin below fills it with the
        // stock path instead.
        EXPECT_EQ(mp::appliedSkin.modelPath[0], 0);
        EXPECT_TRUE(mp::hideLocalAvatarHead);
        EXPECT_TRUE(headHidden());
        EXPECT_TRUE(mp::sim::pairOf(descriptionClump())->modelHash != fnv1a(model)) << "the player's clump is back";
        EXPECT_TRUE(logged("Loaded ModModels archive, internal model KorvaTestModel."));
        EXPECT_EQ(mp::constructedPlayer, mp::sim::player());
        EXPECT_EQ(mp::constructedMap, 0);
        // Leaving the level and running one frame lets the next case build a fresh player.
        mp::sim::quitToFrontend();
        frames(1);
    }
}

// Without the bones the player's animations drive, the avatar is refused and the player keeps the
// host's own skin, which the base-player record describes.
TEST_F(AvatarLoad, AvatarMissingAPlayerBoneGetsTheDefaultSkin) {
    std::vector<int16_t> ids = playerBones();
    // Erasing index 7 removes id 1007. The model keeps 19 entries but lacks one player bone.
    ids.erase(ids.begin() + 7);
    installAvatar("Short.mdl", avatarModel(ids), buildTexture().bytes);
    stage("Short.mdl");
    playLevel("A01_Escape_Asylum");

    EXPECT_TRUE(mp::avatarRejected);
    EXPECT_TRUE(mp::localAvatarRejected());
    EXPECT_TRUE(logged("KORVA: selected model is missing bones required by the local player."));
    const mp::sim::LoadedPair* pair = mp::sim::pairOf(playerModel());
    ASSERT_NE(pair, nullptr);
    EXPECT_STREQ(pair->modelFile, "GLOBAL/Danny_Ingame.mdl");
    // On refusal the description clump is the player model's own source clump, not an avatar
    // clump.
    EXPECT_EQ(descriptionClump(), mp::host::read<uint32_t>(playerModel() + mp::sim::layout::model::source));

    // Built exactly as in SetUp, so the manifest the code recorded from the stock files can be
    // checked against the same bytes.
    const Bytes stockModel = avatarModel(playerBones(), "Danny_Ingame");
    EXPECT_TRUE(mp::appliedSkin.manifest == manifestOf(stockModel, buildTexture().bytes));
    EXPECT_STREQ(mp::appliedSkin.name, "Danny_Ingame.mdl");
    EXPECT_STREQ(mp::appliedAvatar, "Danny_Ingame.mdl");
    EXPECT_EQ(std::u16string(mp::appliedSkin.modelPath), u"GLOBAL/Danny_Ingame.mdl");
    EXPECT_FALSE(mp::hideLocalAvatarHead);
    EXPECT_FALSE(headHidden());
    EXPECT_EQ(mp::avatarPlayer, mp::sim::player());
}

TEST_F(AvatarLoad, DefaultSkinOutsideCoopLeavesTheAvatarStateEmpty) {
    installAvatar("Plain.mdl", fittingModel(), buildTexture().bytes);
    stage("Plain.mdl");
    // Staging sets inCoop to true, so it is cleared afterwards to model a single-player session.
    mp::inCoop = false;
    playLevel("A01_Escape_Asylum");
    EXPECT_EQ(mp::avatarPlayer, 0u);
    EXPECT_EQ(mp::appliedSkin.manifest.modelSize, 0u);
    // No slot is taken, even though a valid avatar is staged and installed.
    EXPECT_EQ(mp::modelCacheCount(), 0u) << "outside co-op no avatar is loaded";
    EXPECT_EQ(mp::constructedPlayer, mp::sim::player());
}

TEST_F(AvatarLoad, FailedConstructionStillPutsThePlayersClumpBack) {
    installAvatar("Plain.mdl", fittingModel(), buildTexture().bytes);
    stage("Plain.mdl");
    // From here on the simulated game fails to construct the player, so no player exists after the
    // level request.
    mp::sim::setConstructionFails(true);
    ASSERT_TRUE(mp::sim::requestLevel("A01_Escape_Asylum"));
    // One frame processes the level request.
    frames(1);
    EXPECT_EQ(mp::sim::player(), 0u);
    const mp::sim::LoadedPair* pair = mp::sim::pairOf(descriptionClump());
    ASSERT_NE(pair, nullptr);
    // Even with no player built, the description is left pointing at the stock pair.
    EXPECT_STREQ(pair->modelFile, "GLOBAL/Danny_Ingame.mdl");
    EXPECT_EQ(mp::avatarPlayer, 0u);
    EXPECT_FALSE(mp::hideLocalAvatarHead);
}

// The host's compressed stock texture is expanded for its loader; the base player is described by
// the files the host named.
TEST_F(AvatarLoad, BasePlayerSkinAndTheCompressedStockTexture) {
    const Bytes stockModel = avatarModel(playerBones(), "Danny_Ingame");
    const Bytes stockTexture = compressTexture(buildTexture().bytes);
    // This overwrites SetUp's stock texture with a compressed one, so the host's own player load
    // needs expansion.
    writeBytes(root / "GLOBAL" / "Danny_Ingame-DAsy_PC.tex", stockTexture);
    // 0x1000 is an arbitrary clump; before any level runs, nothing is recorded.
    EXPECT_EQ(mp::nativePlayerSkin(0x1000).manifest.modelSize, 0u) << "nothing recorded yet";

    playLevel("A01_Escape_Asylum");

    const Addr clump = descriptionClump();
    const mp::sim::LoadedPair* pair = mp::sim::pairOf(clump);
    ASSERT_NE(pair, nullptr);
    EXPECT_FALSE(endsWith(pair->textureFile, "DAsy_PC.tex")) << "the loader got the expanded copy";
    EXPECT_EQ(pair->textureHash, fnv1a(buildTexture().bytes));
    EXPECT_TRUE(temporaryFolderEmpty());

    const mp::SkinSource skin = mp::nativePlayerSkin(clump);
    // The record describes the compressed file the host named, while the loader received the
    // expanded bytes.
    EXPECT_TRUE(skin.manifest == manifestOf(stockModel, stockTexture));
    EXPECT_STREQ(skin.name, "Danny_Ingame.mdl");
    EXPECT_EQ(std::u16string(skin.texturePath), u"GLOBAL/Danny_Ingame-DAsy_PC.tex");
    // Only the description clump has a record; the player's model clump and a zero address give an
    // empty manifest.
    EXPECT_EQ(mp::nativePlayerSkin(playerModel()).manifest.modelSize, 0u) << "another model";
    EXPECT_EQ(mp::nativePlayerSkin(0).manifest.modelSize, 0u);
}

TEST_F(AvatarLoad, TwelvePairsFillTheCacheAndRequestsRepeatWithoutReading) {
    std::vector<Addr> clumps;
    // Thirteen pairs, each with its own root name, so every model differs. Twelve fill the cache
    // and the thirteenth is refused with the cache-full message.
    for (int i = 0; i < 13; ++i) {
        // Each name sits in a zero-filled 40-byte array, the form every call in this file uses.
        char name[40] = {};
        std::snprintf(name, sizeof name, "Pair%02d.mdl", i);
        installAvatar(name, fittingModel(name), buildTexture().bytes);
        clumps.push_back(mp::avatarClump(name));
    }
    for (int i = 0; i < 12; ++i) EXPECT_NE(clumps[i], 0u) << i;
    EXPECT_EQ(clumps[12], 0u);
    EXPECT_TRUE(logged("Model cache is full. Restart the game to clear it."));
    EXPECT_EQ(mp::modelCacheCount(), 12u);

    // Cached pairs answer from the cache, even with their files gone, in any letter case.
    fs::remove_all(root / "ModModels");
    const uint32_t loads = mp::sim::pairLoads();
    const char first[40] = "PAIR00.MDL";
    // An upper-case request still finds the entry stored as "Pair00.mdl".
    EXPECT_EQ(mp::avatarClump(first), clumps[0]);
    const char last[40] = "Pair11.mdl";
    EXPECT_EQ(mp::avatarClump(last), clumps[11]);
    EXPECT_EQ(mp::sim::pairLoads(), loads);
    EXPECT_TRUE(mp::loadedAvatarManifest(clumps[3]) == manifestOf(fittingModel("Pair03.mdl"), buildTexture().bytes));
    // 0x1234 is not a loaded clump, so like zero it yields an empty manifest.
    EXPECT_EQ(mp::loadedAvatarManifest(0x1234).modelSize, 0u);
    EXPECT_EQ(mp::loadedAvatarManifest(0).modelSize, 0u);
}

TEST_F(AvatarLoad, SameModelWithAnotherTextureTakesANewSlot) {
    installAvatar("One.mdl", fittingModel(), buildTexture().bytes);
    // Same model, but a three-texture archive, so the pair's content differs.
    writeBytes(root / "ModModels" / "Other.tex", buildTexture({.textures = 3}).bytes);
    const std::wstring model = wide(root / "ModModels" / "One.mdl");
    const Addr a = mp::loadModel(model.c_str(), wide(root / "ModModels" / "One.tex").c_str());
    // The cache key includes the texture: the second call takes its own slot.
    const Addr b = mp::loadModel(model.c_str(), wide(root / "ModModels" / "Other.tex").c_str());
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(mp::modelCacheCount(), 2u);
}

// The same pair under other paths (the room's copies of later sessions, a local copy) wears the
// model loaded first: it takes no slot and reaches the game's loader no more. A pair with another
// texture is another pair.
TEST_F(AvatarLoad, SamePairElsewhereWearsTheModelLoaded) {
    const Bytes model = fittingModel("RoomModel");
    const Bytes texture = buildTexture().bytes;
    const mp::SkinManifest manifest = manifestOf(model, texture);
    // Every copy is for player 3 at revision 5; only the room token and the texture change.
    auto roomCopy = [&](uint64_t token, const Bytes& texture) { writeRoomCopy(token, 3, 5, model, texture); };
    const char name[40] = "Room.mdl";
    roomCopy(77, texture);
    const Addr clump = mp::sharedAvatarClump(name, 77, 3, 5);
    ASSERT_NE(clump, 0u);
    const uint32_t loads = mp::sim::pairLoads();

    // Tokens 78 to 91 add 14 more copies of the same pair. Each returns the first clump without a
    // new load or slot.
    for (uint64_t token = 78; token < 92; ++token) {
        roomCopy(token, texture);
        EXPECT_EQ(mp::sharedAvatarClump(name, token, 3, 5), clump) << token;
    }
    installAvatar("Local.mdl", model, texture);
    const char local[40] = "Local.mdl";
    // A local install of the same bytes under another name is matched too.
    EXPECT_EQ(mp::avatarClump(local), clump);
    EXPECT_EQ(mp::modelCacheCount(), 1u);
    EXPECT_EQ(mp::sim::pairLoads(), loads);
    EXPECT_TRUE(mp::loadedAvatarManifest(clump) == manifest);

    // A three-texture archive makes a different pair, so token 92 takes a second slot.
    roomCopy(92, buildTexture({.textures = 3}).bytes);
    const Addr second = mp::sharedAvatarClump(name, 92, 3, 5);
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, clump);
    EXPECT_EQ(mp::modelCacheCount(), 2u);
}

// A room copy the engine refused kept failing only until an equal pair loaded under another
// player's folder: a replica recreated after that wore the other copy, so the same player changed
// skin depending on when its replica happened to be dressed again.
TEST_F(AvatarLoad, RoomCopyThatFailedKeepsFailingAfterAnEqualPairLoadedElsewhere) {
    const Bytes model = fittingModel("RoomModel");
    const Bytes texture = buildTexture().bytes;
    auto roomCopy = [&](uint32_t player) { writeRoomCopy(77, player, 1, model, texture); };
    const char name[40] = "Room.mdl";
    roomCopy(4);
    roomCopy(5);
    // While loads fail, player 4's copy is refused, and the refusal takes a slot that remembers
    // it.
    mp::sim::setModelLoadFails(true);
    EXPECT_EQ(mp::sharedAvatarClump(name, 77, 4, 1), 0u);
    mp::sim::setModelLoadFails(false);
    const Addr loaded = mp::sharedAvatarClump(name, 77, 5, 1);
    ASSERT_NE(loaded, 0u);
    // The equal pair loaded for player 5 does not rescue player 4's copy; it still fails. Both
    // entries count, giving two slots.
    EXPECT_EQ(mp::sharedAvatarClump(name, 77, 4, 1), 0u);
    EXPECT_EQ(mp::modelCacheCount(), 2u);
}

TEST_F(AvatarLoad, PairTheEngineRefusesFailsFastAfterwards) {
    installAvatar("Broken.mdl", fittingModel(), buildTexture().bytes);
    mp::sim::setModelLoadFails(true);
    const uint32_t context = loaderContext();
    const char name[40] = "Broken.mdl";
    // A failed load still takes a slot. It is the only one, so the cache count is 1.
    EXPECT_EQ(mp::avatarClump(name), 0u);
    EXPECT_TRUE(logged("The engine could not load this model pair."));
    EXPECT_EQ(loaderContext(), context) << "restored after a failed load too";
    EXPECT_EQ(mp::modelCacheCount(), 1u);

    mp::sim::setModelLoadFails(false);
    const uint32_t loads = mp::sim::pairLoads();
    debugLines().clear();
    // With loads working again, the remembered failure answers straight away with its own message.
    // The loader count stays unchanged.
    EXPECT_EQ(mp::avatarClump(name), 0u);
    EXPECT_EQ(debugLines(), "This pair failed to load. Restart the game to retry it.\n");
    EXPECT_EQ(mp::sim::pairLoads(), loads);
}

// Every refusal before the loader leaves nothing behind: no slot, no temporary file, no fault.
TEST_F(AvatarLoad, BrokenPairsAreRefusedWithTheirMessage) {
    // The three messages shared by several cases below. The exact text is compared, newline
    // included.
    constexpr const char* unsuitable = "Use a single humanoid PC model with a compatible PC TEX archive.";
    constexpr const char* undecodable = "The compressed avatar texture could not be decoded or is invalid.";
    constexpr const char* missing = "Put matching MDL and TEX files with the same base name in ModModels.";
    const Bytes model = fittingModel();
    const Bytes texture = buildTexture().bytes;
    // Each edited model starts from every player bone, so only the change under test can cause the
    // refusal.
    auto modelWith = [&](std::function<void(ModelArchive&)> change, ModelSpec spec = {}) {
        spec.boneIds = playerBones();
        ModelArchive archive = buildModel(spec);
        change(archive);
        return archive.bytes;
    };
    auto textureWith = [&](std::function<void(TextureArchive&)> change, TextureSpec spec = {}) {
        TextureArchive archive = buildTexture(spec);
        change(archive);
        return archive.bytes;
    };
    // Adds change to the final byte, corrupting the trailer that the "Adler-32 off" case relies
    // on.
    auto withTrailer = [](Bytes packed, int change) {
        packed.back() = uint8_t(packed.back() + change);
        return packed;
    };
    Bytes longer = compressTexture(texture);
    // A zero is inserted before the last four bytes, so the trailer stays last while the data
    // grows by one byte.
    longer.insert(longer.end() - 4, 0);  // deflate data one byte longer than the stream
    Bytes shortStated = compressTexture(texture);
    // Offset 4 holds the stated expanded size, the field RepairAndExpansionStayInsideTheirBuffers
    // overwrites. Lowering its first byte makes it disagree with the data.
    shortStated[4] = uint8_t(shortStated[4] - 1);
    // Begins with "TCDT" but is filler after that. It decompresses cleanly yet fails the archive
    // checks, which gives its own message.
    Bytes notArchive(300, 7);
    std::memcpy(notArchive.data(), "TCDT", 4);

    struct Case {
        const char* what;
        Bytes model, texture;
        const char* message;
    } cases[] = {
        {"model version 2", modelWith([](auto& m) { m.put(4, 2); }), texture, unsuitable},
        {"model without a pelvis", modelWith([](auto&) {}, {.pelvis = false}), texture, unsuitable},
        {"model with rigid meshes only", modelWith([](auto&) {}, {.vertexFormat = 82}), texture, unsuitable},
        {"model with 257 frames", modelWith([](auto&) {}, {.frames = 257}), texture, unsuitable},
        {"model relocation out of order", modelWith([](auto& m) { m.put(m.relocation(1), m.get(m.relocation(0))); }), texture, unsuitable},
        {"model atomic on a stray frame", modelWith([&](auto& m) { m.put(m.atomics[0] + field::atomicFrame, m.atomics[0]); }), texture, unsuitable},
        {"model truncated", Bytes(model.begin(), model.end() - 4), texture, unsuitable},
        {"texture count above the nodes", model, textureWith([](auto& t) { t.put(32, 3); }), unsuitable},
        {"texture without DDS image", model, textureWith([](auto& t) { t.bytes[t.images[1]] = 'X'; }), unsuitable},
        {"defect on the first node", model, textureWith([](auto& t) { t.put(t.nodes[0] + field::nodePrevious, t.nodes[0]); }, {.backLinkDefect = true}), unsuitable},
        {"texture truncated", model, Bytes(texture.begin(), texture.end() - 1), unsuitable},
        {"texture of three bytes", model, Bytes{'T', 'C', 'D'}, unsuitable},
        {"compressed, Adler-32 off", model, withTrailer(compressTexture(texture), 1), undecodable},
        {"compressed, one byte too many", model, longer, undecodable},
        {"compressed, stated size short", model, shortStated, undecodable},
        {"compressed, truncated stream", model, [&] { Bytes p = compressTexture(texture); p.erase(p.begin() + 20, p.begin() + 30); return p; }(), undecodable},
        {"compressed non-archive", model, compressTexture(notArchive), "The decompressed avatar texture is invalid."},
        {"empty model file", Bytes{}, texture, missing},
    };
    // Each case reuses the name Bad.mdl, overwriting the previous pair. The log is cleared before
    // the request, so the comparison sees only this refusal.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        installAvatar("Bad.mdl", c.model, c.texture);
        debugLines().clear();
        const char name[40] = "Bad.mdl";
        EXPECT_EQ(mp::avatarClump(name), 0u);
        EXPECT_EQ(debugLines(), std::string(c.message) + "\n");
        EXPECT_EQ(mp::modelCacheCount(), 0u);
        // Refused compressed textures must leave no prepared file behind.
        EXPECT_TRUE(temporaryFolderEmpty());
        EXPECT_FALSE(mp::sim::faulted()) << mp::sim::faultMessage();
    }

    // The same request succeeds once the files are mended: nothing of the refusals was kept.
    installAvatar("Bad.mdl", model, compressTexture(texture));
    const char name[40] = "Bad.mdl";
    EXPECT_NE(mp::avatarClump(name), 0u);
    EXPECT_EQ(mp::modelCacheCount(), 1u);

    // A missing texture, then an oversized one.
    debugLines().clear();
    // With no Lonely.tex the request gets the missing-files message.
    writeBytes(root / "ModModels" / "Lonely.mdl", model);
    const char lonely[40] = "Lonely.mdl";
    EXPECT_EQ(mp::avatarClump(lonely), 0u);
    writeBytes(root / "ModModels" / "Lonely.tex", texture);
    // Padding with zeros to one byte past maxSkinFileSize gets the same message as a missing file,
    // and still no slot.
    fs::resize_file(root / "ModModels" / "Lonely.tex", mp::maxSkinFileSize + 1);
    EXPECT_EQ(mp::avatarClump(lonely), 0u);
    EXPECT_EQ(debugLines(), std::string(missing) + "\n" + missing + "\n");
    EXPECT_EQ(mp::modelCacheCount(), 1u);
}

TEST_F(AvatarLoad, PathsTheLocalCodePageCannotHoldAreRefused) {
    const Bytes model = fittingModel();
    // A compressed, defective texture, so a refusal made after preparing it would leave a
    // temporary file behind.
    const Bytes texture = compressTexture(buildTexture({.backLinkDefect = true}).bytes);
    const fs::path greek = root / fs::path(u8"Ωmega");
    writeBytes(greek / "a.mdl", model);
    writeBytes(greek / "a.tex", texture);
    // The Greek letter has no form in the local code page, so the pair is refused with no slot and
    // no prepared file.
    EXPECT_EQ(mp::loadModel(wide(greek / "a.mdl").c_str(), wide(greek / "a.tex").c_str()), 0u);
    EXPECT_EQ(debugLines(), "File path is unsupported by the game's local encoding.\n");
    EXPECT_EQ(mp::modelCacheCount(), 0u);
    EXPECT_TRUE(temporaryFolderEmpty());

    // Latin letters of the code page reach the game's loader, which opens the same files.
    const fs::path latin = root / fs::path(u8"Café");
    writeBytes(latin / "a.mdl", model);
    writeBytes(latin / "a.tex", texture);
    // Accented Latin letters convert, and the loader opens the very files written here, as the
    // model hash confirms.
    const Addr clump = mp::loadModel(wide(latin / "a.mdl").c_str(), wide(latin / "a.tex").c_str());
    ASSERT_NE(clump, 0u);
    EXPECT_EQ(mp::sim::pairOf(clump)->modelHash, fnv1a(model));
    EXPECT_TRUE(temporaryFolderEmpty());
}

TEST_F(AvatarLoad, AvatarNamesAreCheckedBeforeTheDisk) {
    // Empty names, leading dots, doubled dots, non-.mdl extensions, spaces and trailing extra
    // extensions are all refused without a log line.
    for (const char* bad : {"", ".hidden.mdl", "a..b.mdl", "Model.tex", "sp ace.mdl", "a.mdl.mdx"}) {
        char name[40] = {};
        std::strncpy(name, bad, sizeof name - 1);
        EXPECT_EQ(mp::avatarClump(name), 0u) << bad;
    }
    EXPECT_EQ(debugLines(), "") << "refused without a message or a look at the disk";
    const char five[40] = "a.mdl";
    // A well-formed name passes the checks and reaches the disk, where the missing pair gets the
    // usual message.
    EXPECT_EQ(mp::avatarClump(five), 0u);
    EXPECT_EQ(debugLines(), "Put matching MDL and TEX files with the same base name in ModModels.\n") << "looked up";
}

// A room server's asset manifest names blobs already on disk; a zero address only ever means the
// local folder.
TEST_F(AvatarLoad, RoomServersCachedBlobsComeBeforeTheLocalFolder) {
    const Bytes model = fittingModel("BlobModel");
    const Bytes texture = buildTexture().bytes;
    // Digests are 64 characters. Each blob is stored as <digest>.pack under KORVACache/blobs.
    const std::string modelDigest(64, 'a'), textureDigest(64, 'b');
    writeBytes(root / "KORVACache" / "blobs" / (modelDigest + ".pack"), model);
    writeBytes(root / "KORVACache" / "blobs" / (textureDigest + ".pack"), texture);
    // The manifest file is named after the server's address and port. Each CACHED row gives a
    // digest, a column holding 1, and the asset path it stands for.
    korvatest::writeFile(root / "KORVACache" / "manifest-127.0.0.1-27920.tsv",
                         "CACHED\t" + modelDigest + "\t1\tModModels/Shared.mdl\n"
                         "CACHED\t" + textureDigest + "\t1\tModModels/Shared.tex\n");
    // The local Shared.mdl has a different root name, so which copy loaded can be told apart.
    installAvatar("Shared.mdl", fittingModel("LocalModel"), texture);

    const char name[40] = "Shared.mdl";
    const mp::platform::SocketAddress server{mp::platform::ipv4(127, 0, 0, 1), 27920};
    // With the server address the blob wins over the local folder. Without it, the lookup below
    // reads ModModels.
    const Addr fromRoom = mp::avatarClump(name, server);
    ASSERT_NE(fromRoom, 0u);
    EXPECT_TRUE(endsWith(mp::sim::pairOf(fromRoom)->modelFile, modelDigest + ".pack"));
    const Addr local = mp::avatarClump(name);
    ASSERT_NE(local, 0u);
    EXPECT_TRUE(endsWith(mp::sim::pairOf(local)->modelFile, "ModModels\\Shared.mdl"));
}

TEST_F(AvatarLoad, ModelPathsPastTheLimitAreRefused) {
    fs::path deep = root;
    while (deep.native().size() < 215) deep /= "d123456789";
    fs::create_directories(deep);
    ASSERT_TRUE(mp::sim::boot(deep));
    // Booting at the deep folder comes before the reset, so the cache starts empty for the new
    // game folder.
    mp::resetModelCache();
    // This 38-character name pushes the model path past the limit, which refuses it before any
    // load.
    const char name[40] = "A_name_that_fills_the_rest_of_it_1.mdl";
    EXPECT_EQ(mp::avatarClump(name), 0u);
    EXPECT_EQ(debugLines(), "The model path is too long.\n");
    EXPECT_EQ(mp::modelCacheCount(), 0u);
}

TEST_F(AvatarLoad, RoomCopiesComeFromTheSkinCache) {
    const Bytes model = fittingModel("RoomModel");
    const Bytes texture = buildTexture({.backLinkDefect = true}).bytes;
    const fs::path folder = root / mp::roomAvatarDirectory(77, 3, 5);
    writeBytes(folder / "model.mdl", model);
    writeBytes(folder / "texture.tex", texture);
    const mp::SkinManifest manifest = manifestOf(model, texture);
    writeBytes(folder / "ready", Bytes(reinterpret_cast<const uint8_t*>(&manifest), reinterpret_cast<const uint8_t*>(&manifest) + 72));

    const char name[40] = "Whatever.mdl";
    // A zero token, or a revision with no folder on disk, gives no clump. The name passed here
    // plays no part in finding the copy.
    EXPECT_EQ(mp::sharedAvatarClump(name, 0, 3, 5), 0u);
    EXPECT_EQ(mp::sharedAvatarClump(name, 77, 3, 6), 0u);
    const Addr clump = mp::sharedAvatarClump(name, 77, 3, 5);
    ASSERT_NE(clump, 0u);
    EXPECT_TRUE(endsWith(mp::sim::pairOf(clump)->modelFile, "model.mdl"));
    // The manifest comes from the "ready" file and describes the defective texture as stored.
    EXPECT_TRUE(mp::loadedAvatarManifest(clump) == manifest) << "the room's manifest, repair or not";
    EXPECT_TRUE(logged("Loaded ModModels archive, internal model RoomModel."));
}

}  // namespace

namespace {

// Repair and expansion work on buffers the checks have not vouched for as a whole: they stay
// inside them and say no.
TEST(AvatarTexture, RepairAndExpansionStayInsideTheirBuffers) {
    TextureArchive defective = buildTexture({.textures = 3, .backLinkDefect = true});
    // Mending the three-node defective texture reproduces the clean archive byte for byte.
    EXPECT_TRUE(mp::RepairTextureBacklinks(defective.bytes.data(), uint32_t(defective.bytes.size())));
    EXPECT_EQ(defective.bytes, buildTexture({.textures = 3}).bytes);

    TextureArchive empty = buildTexture();
    // Offset 32 holds the texture count. With zero nodes there is nothing to mend, and the call
    // succeeds without touching the buffer.
    empty.put(32, 0);
    const Bytes before = empty.bytes;
    EXPECT_TRUE(mp::RepairTextureBacklinks(empty.bytes.data(), uint32_t(empty.bytes.size()))) << "nothing to mend";
    EXPECT_EQ(empty.bytes, before);

    TextureArchive early = buildTexture({.textures = 3, .backLinkDefect = true});
    // Node 1's next link set to 43 points into the header area, so repair refuses.
    early.put(early.nodes[1] + field::nodeNext, 43);
    EXPECT_FALSE(mp::RepairTextureBacklinks(early.bytes.data(), uint32_t(early.bytes.size())));
    TextureArchive outside = buildTexture({.backLinkDefect = true});
    // A next link 100 bytes before the end leaves too little room for a node, so repair refuses.
    outside.put(outside.nodes[0] + field::nodeNext, uint32_t(outside.bytes.size()) - 100);
    EXPECT_FALSE(mp::RepairTextureBacklinks(outside.bytes.data(), uint32_t(outside.bytes.size())));
    // A length of 43 hides the rest of the buffer from the call, and it must refuse rather than
    // read past that length.
    EXPECT_FALSE(mp::RepairTextureBacklinks(outside.bytes.data(), 43));

    const Bytes archive = buildTexture().bytes;
    const Bytes packed = compressTexture(archive);
    {
        // The expanded buffer is scoped, so it is released before the failing calls below reuse a
        // FileBuffer.
        mp::platform::FileBuffer expanded;
        ASSERT_TRUE(mp::ExpandTexture(packed.data(), uint32_t(packed.size()), expanded));
        EXPECT_EQ(Bytes(expanded.data, expanded.data + expanded.size), archive);
    }
    Bytes tooSmall = packed;
    const uint32_t stated = 43;
    // A stated size of 43 is smaller than the data really expands to, so expansion refuses instead
    // of overflowing the buffer.
    std::memcpy(tooSmall.data() + 4, &stated, 4);
    mp::platform::FileBuffer expanded;
    EXPECT_FALSE(mp::ExpandTexture(tooSmall.data(), uint32_t(tooSmall.size()), expanded));
    // Only the first 13 bytes are offered, so the stream is cut off and expansion refuses.
    EXPECT_FALSE(mp::ExpandTexture(packed.data(), 13, expanded));
    // Checks the checksum routine against a fixed expected value for a 9-byte string.
    EXPECT_EQ(mp::adler32Of(reinterpret_cast<const uint8_t*>("Wikipedia"), 9), 0x11E60398u);
}

}  // namespace
