// The first level's sliding doors in the simulated game: local changes reported with the agreed
// revision they were based on, and doors the room changed driven to the agreed state.
#include "client/FurnitureFixture.h"
#include "sim/game/Game.h"

namespace {

using korvatest::FurnitureTest;

constexpr const char* gate = "gate01(SD)";  // door 0

class Doors : public FurnitureTest {};

TEST_F(Doors, WithoutAnAgreedRevisionOnlyTheHostReports) {
    for (bool host : {true, false}) {
        SCOPED_TRACE(host ? "host" : "guest");
        korvatest::resetFurniture();
        r.ownId = host ? 1 : 2;
        playMatch(0);
        mp::sim::useEntity(gate);
        step();
        // The host tells the room how its doors stand; a guest waits for the room's first revision.
        EXPECT_EQ(+r.doors[0].revision, 0u);
        for (int i = 0; i < mp::trackedDoors; ++i) EXPECT_EQ(+r.doors[i].state, host ? 1 : 0) << i;
    }
}

TEST_F(Doors, AGuestReportsItsChangeWithTheAgreedRevisionUntilTheRoomAnswers) {
    r.ownId = 2;
    r.world.doors[0] = mp::DoorState{5, 1};
    playMatch(0);
    EXPECT_EQ(+r.doors[0].state, 0) << "nothing to report while the door is as agreed";

    mp::sim::useEntity(gate);
    for (int i = 0; i < 3; ++i) {
        step();
        EXPECT_EQ(+r.doors[0].revision, 5u);
        EXPECT_EQ(+r.doors[0].state, 2);
    }
    // The room took it: the door is left alone and the report ends.
    r.world.doors[0] = mp::DoorState{6, 2};
    step(2);
    EXPECT_EQ(+r.doors[0].state, 0);
    EXPECT_GE(mp::sim::doorStateWord(gate), 2);
}

TEST_F(Doors, ADoorTheRoomChangedIsCommandedEveryFrameUntilItArrivesAndNotReported) {
    r.clearDoors = false;
    playMatch(0);
    r.doors[0] = mp::DoorState{0xEEEEEEEE, 0xEE};
    r.world.doors[0] = mp::DoorState{7, 2};
    // The door moves one step a game frame: 0 and 1 still read closed.
    step();
    EXPECT_EQ(mp::sim::doorStateWord(gate), 1);
    step();
    EXPECT_EQ(mp::sim::doorStateWord(gate), 2);
    EXPECT_EQ(+r.doors[0].revision, 0xEEEEEEEEu) << "no report while the door is on its way";
    step();
    EXPECT_EQ(+r.doors[0].revision, 0u);
    EXPECT_EQ(+r.doors[0].state, 0);
    EXPECT_EQ(mp::sim::doorStateWord(gate), 3) << "the last command carried it all the way";

    // Closed again by the room.
    r.world.doors[0] = mp::DoorState{8, 1};
    step(4);
    EXPECT_EQ(mp::sim::doorStateWord(gate), 1);
    EXPECT_EQ(+r.doors[0].state, 0);
}

TEST_F(Doors, UnknownStateWordsNoSessionAndOtherLevelsAreLeftAlone) {
    r.clearDoors = false;
    playMatch(0);
    mp::sim::setDoorStateWord(gate, 4);
    r.doors[0] = mp::DoorState{0xEEEEEEEE, 0xEE};
    r.world.doors[0] = mp::DoorState{9, 2};
    step(2);
    EXPECT_EQ(mp::sim::doorStateWord(gate), 4) << "a door whose state word is above 3 is skipped";
    EXPECT_EQ(+r.doors[0].revision, 0xEEEEEEEEu);

    // Without a session nothing is tracked or written.
    mp::sim::setDoorStateWord(gate, 0);
    r.world.token = 0;
    step(2);
    EXPECT_EQ(mp::sim::doorStateWord(gate), 0);
    EXPECT_EQ(+r.doors[0].revision, 0xEEEEEEEEu);
}

}  // namespace
