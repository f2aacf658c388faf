// Replicas wear their players' skins: the room's shared copy while the room shares skins, the
// skin of that name in the local folder otherwise, and the body model when neither loads.
#include <cstring>
#include <fstream>
#include <string>

#include "avatars/AvatarLoad.h"
#include "client/SceneFixture.h"
#include "sim/game/Layout.h"
#include "sim/game/Models.h"
#include "sim/game/SceneGame.h"
#include "skins/CacheLayout.h"
#include "skins/SkinManifest.h"
#include "support/ArchiveBuilder.h"

namespace {

using korvatest::room;
using mp::host::Addr;
using Bytes = std::vector<uint8_t>;

// Address of the ped from the most recent "created" event; SetUp zeroes it so a value left by an
// earlier test cannot satisfy the check in remoteWearing.
Addr created = 0;
// Observer given to setPedObserver: every other event is ignored, so only ped creation updates
// created.
void recordCreated(const char* event, const char*, Addr ped, const float*) {
    if (std::strcmp(event, "created") == 0) created = ped;
}

// Parent directories are created first so the stream can open a file inside a folder that does not
// exist yet.
void writeBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The size check comes first so the subtraction cannot wrap: with a 5-character text and a
// 9-character tail it returns false before compare runs.
bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class ReplicaSkins : public korvatest::SceneTest {
protected:
    void SetUp() override {
        korvatest::SceneTest::SetUp();
        // The model cache is cleared so a pair loaded by an earlier test cannot be what pairOf
        // finds.
        mp::resetModelCache();
        created = 0;
        mp::sim::setPedObserver(recordCreated);
    }

    // Player 2 in slot 1 wears skin, shared under revision when the room shares skins.
    void remoteWearing(const char* skin, bool sharing, uint32_t revision) {
        match(3, 1, 1);
        remote(1, 2, 2, 0, 5);
        mp::WorldPlayer& p = room().world.players[1];
        // Zeroing the field and copying at most its size minus one keeps the skin name terminated
        // even when skin is longer than the field.
        std::memset(p.pose.skin, 0, sizeof p.pose.skin);
        std::strncpy(p.pose.skin, skin, sizeof p.pose.skin - 1);
        p.skinRevision = revision;
        room().world.skinSharing = sharing ? 1 : 0;
        // Thirty frames give the scene time to build the replica; with no "created" event the test
        // stops here.
        frames(30);
        ASSERT_NE(created, 0u);
    }

    // Reads the model word of the created ped and looks up the pair loaded for it; null means the
    // ped kept the body model.
    const mp::sim::LoadedPair* worn() {
        return mp::sim::pairOf(mp::host::read<uint32_t>(created + mp::sim::layout::ped::model));
    }
};

TEST_F(ReplicaSkins, SharedRoomCopyWhileTheRoomSharesSkins) {
    const Bytes model = mp::test::buildModel({.rootName = "SharedModel"}).bytes;
    const Bytes texture = mp::test::compressTexture(mp::test::buildTexture({.backLinkDefect = true}).bytes);
    // The folder is keyed by room token, player 2 and revision 4, the same revision remoteWearing
    // is given below.
    const std::filesystem::path folder = root / mp::roomAvatarDirectory(room().world.token, 2, 4);
    writeBytes(folder / "model.mdl", model);
    writeBytes(folder / "texture.tex", texture);
    mp::SkinManifest manifest{};
    ASSERT_TRUE(mp::describeSkin(model.data(), uint32_t(model.size()), texture.data(), uint32_t(texture.size()), manifest));
    // Only the first 72 bytes of the manifest go into the ready file.
    writeBytes(folder / "ready", Bytes(reinterpret_cast<uint8_t*>(&manifest), reinterpret_cast<uint8_t*>(&manifest) + 72));

    remoteWearing("Theirs.mdl", true, 4);
    const mp::sim::LoadedPair* pair = worn();
    ASSERT_NE(pair, nullptr) << "the replica wears the downloaded pair";
    EXPECT_TRUE(endsWith(pair->modelFile, "model.mdl")) << pair->modelFile;
    EXPECT_STREQ(pair->internalName, "SharedModel");
}

TEST_F(ReplicaSkins, LocalFolderWithoutSharing) {
    writeBytes(root / "ModModels" / "Mine.mdl", mp::test::buildModel({.rootName = "LocalModel"}).bytes);
    writeBytes(root / "ModModels" / "Mine.tex", mp::test::buildTexture().bytes);
    remoteWearing("Mine.mdl", false, 0);
    const mp::sim::LoadedPair* pair = worn();
    ASSERT_NE(pair, nullptr);
    EXPECT_STREQ(pair->internalName, "LocalModel");
}

TEST_F(ReplicaSkins, UnknownSkinKeepsTheBodyModel) {
    // No files are written, so neither the room copy nor the local folder can supply this skin.
    remoteWearing("Nobody.mdl", true, 9);
    EXPECT_EQ(worn(), nullptr);
}

}  // namespace
