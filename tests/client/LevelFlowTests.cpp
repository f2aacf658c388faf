// Entity streaming held for the room's level start, and checkpoint saves recorded on the room's
// host, both reached from the simulated game's own call and jump sites.
#include <string>

#include "client/FurnitureFixture.h"
#include "client/scene/Mode.h"
#include "protocol/Hash.h"
#include "sim/game/Game.h"

namespace {

using korvatest::FurnitureTest;

class Streaming : public FurnitureTest {};

TEST_F(Streaming, WaitsWhileTheRoomsLevelStartIsForAnotherPlayerOrLevel) {
    // The room's own start: the player of that level is built first, so the level streams in.
    ASSERT_TRUE(mp::startMap(4, false));
    frames(1);
    EXPECT_TRUE(mp::sim::levelStreamedIn());
    mp::sim::quitToFrontend();
    frames(1);

    // A level the room did not ask for, while its start is still pending: held frame after frame.
    const uint32_t streamed = mp::sim::streamCalls();
    mp::loadingNetworkMap = 4;
    playLevel(mp::maps[3].level);
    frames(3);
    EXPECT_FALSE(mp::sim::levelStreamedIn());
    EXPECT_EQ(mp::sim::streamCalls(), streamed) << "the game's streaming is not reached";
    mp::loadingNetworkMap = mp::noMap;
    frames(1);
    EXPECT_TRUE(mp::sim::levelStreamedIn()) << "the level kept asking and now gets its entities";
}

class Checkpoints : public FurnitureTest {};

TEST_F(Checkpoints, TheHostRecordsEachSaveThroughEitherSiteAndPublishesIt) {
    playMatch(1);
    const std::string first = mp::sim::checkpointName(0);
    ASSERT_TRUE(mp::sim::passCheckpoint(0));  // saved through the game's call
    step();
    EXPECT_EQ(mp::sim::checkpointSaves(), 1u);
    const mp::PacketCheckpointReached& p = mp::nativeCheckpoint.packet();
    EXPECT_EQ(+p.checkpointSequence, 1u);
    EXPECT_EQ(+p.mapRevision, 3u);
    EXPECT_EQ(+p.checkpointId, mp::foldedNameHash64(first.c_str(), first.size()));
    EXPECT_EQ(+p.position.x, 40.0f);
    EXPECT_EQ(+p.rotation.w, 1.0f);
    step();
    EXPECT_EQ(+r.outgoing.checkpoint.checkpointSequence, 1u) << "offered every frame";

    ASSERT_TRUE(mp::sim::passCheckpoint(1));  // saved through the routine that jumps to the save
    step();
    EXPECT_EQ(mp::sim::checkpointSaves(), 2u);
    EXPECT_EQ(+mp::nativeCheckpoint.packet().checkpointSequence, 2u);
}

TEST_F(Checkpoints, AGuestsSaveAndImplausibleNamesAreNotRecorded) {
    r.ownId = 2;
    playMatch(1);
    mp::sim::passCheckpoint(0);
    step(2);
    EXPECT_EQ(mp::sim::checkpointSaves(), 1u);
    EXPECT_EQ(+mp::nativeCheckpoint.packet().checkpointSequence, 0u);
    EXPECT_EQ(+r.outgoing.checkpoint.checkpointSequence, 0u);

    korvatest::resetFurniture();
    const std::string longest(63, 'c');
    const std::string tooLong(64, 'm');
    playMatch(2);
    const char* names[] = {"save%02", tooLong.c_str(), longest.c_str()};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(mp::sim::spawnCheckpoint(names[i], 10.0f * float(i), 0, -30));
        mp::sim::passCheckpoint(2 + i);
        step();
    }
    EXPECT_EQ(mp::sim::checkpointSaves(), 4u);
    EXPECT_EQ(+mp::nativeCheckpoint.packet().checkpointSequence, 1u) << "only the 63-character name";
    EXPECT_EQ(+mp::nativeCheckpoint.packet().checkpointId, mp::foldedNameHash64(longest.c_str(), 64));
}

// The room's host reaches the story's next level before the room takes it (the room waits for every
// guest to have been there a while). A save there used to be lost: it counted only in the room's
// level. It is held and offered under the new level's revision, and dropped when the room goes
// elsewhere.
TEST_F(Checkpoints, ASaveInTheNextStoryLevelWaitsForTheRoomToPlayIt) {
    struct Case {
        const char* what;
        uint32_t ownId;
        bool matchEnds;  // before the room would take the level
        bool offered;
    } cases[] = {
        {"the host's save", 1, false, true},
        {"a guest's save", 2, false, false},
        {"the match ended meanwhile", 1, true, false},
    };
    for (const Case& c : cases) {
        korvatest::resetFurniture();
        r.world.storyMode = 1;
        r.ownId = c.ownId;
        playMatch(0);
        playLevel(mp::maps[1].level);
        step();
        const std::string name = mp::sim::checkpointName(0);
        const uint32_t saves = mp::sim::checkpointSaves();
        ASSERT_TRUE(mp::sim::passCheckpoint(0));
        step(2);
        EXPECT_EQ(mp::sim::checkpointSaves(), saves + 1) << c.what;
        EXPECT_EQ(+mp::nativeCheckpoint.packet().checkpointSequence, 0u) << c.what << ": no revision for it yet";
        EXPECT_EQ(+r.outgoing.checkpoint.checkpointSequence, 0u) << c.what;

        if (c.matchEnds) {
            r.world.started = 0;
            step();
            r.world.started = 1;
        }
        r.world.map = 1;
        r.world.mapRevision = 4;
        step();
        const mp::PacketCheckpointReached& p = mp::nativeCheckpoint.packet();
        EXPECT_EQ(+p.checkpointSequence, c.offered ? 1u : 0u) << c.what;
        if (!c.offered) continue;
        EXPECT_EQ(+p.mapRevision, 4u);
        EXPECT_EQ(+p.checkpointId, mp::foldedNameHash64(name.c_str(), name.size()));
        step();
        EXPECT_EQ(+r.outgoing.checkpoint.checkpointSequence, 1u) << "offered every frame";
        EXPECT_EQ(+r.outgoing.checkpoint.mapRevision, 4u);
    }
}

TEST_F(Checkpoints, NamesThatDifferOnlyInCaseGiveTheSameId) {
    playMatch(3);
    ASSERT_TRUE(mp::sim::spawnCheckpoint("Save_Crypt_Door", 0, 0, -30));
    mp::sim::passCheckpoint(2);
    step();
    const uint64_t id = mp::nativeCheckpoint.packet().checkpointId;
    ASSERT_NE(id, 0u);
    korvatest::resetFurniture();
    playMatch(3);
    ASSERT_TRUE(mp::sim::spawnCheckpoint("SAVE_crypt_DOOR", 0, 0, -30));
    mp::sim::passCheckpoint(2);
    step();
    EXPECT_EQ(+mp::nativeCheckpoint.packet().checkpointId, id);
}

}  // namespace
