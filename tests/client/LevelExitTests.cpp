// The level exit of a co-op match: gathering reports, release at the committed moment, one firing
// of the exit trigger, the arrival report, and the trigger gates that keep the game's own exit
// logic shut until then.
#include "client/FurnitureFixture.h"
#include "sim/game/Game.h"
#include "sim/game/Layout.h"

namespace {

using korvatest::FurnitureTest;

class LevelExit : public FurnitureTest {
protected:
    void SetUp() override {
        FurnitureTest::SetUp();
        r.world.serverTime = 500000;
        r.world.players[1].playerId = 2;
        r.world.players[2].playerId = 3;
    }

    float exit[3] = {};

    void enterMatch(uint8_t map) {
        playMatch(map);
        ASSERT_TRUE(mp::sim::exitPosition(exit));
    }

    // Slot's last pose as the room relays it: dx units to the side of the exit.
    void standBesideExit(int slot, float dx) {
        mp::Pose& pose = r.world.players[slot].pose;
        pose = mp::Pose{};
        pose.position = mp::Vec{exit[0] + dx, exit[1] + 0.5f, exit[2]};
        pose.rotation = mp::Rotation{0, 0, 0, 1};
        pose.active = 1;
        pose.health = 100;
        pose.map = r.world.map;
    }

    void commit(uint32_t value, int32_t commitAfterClock, bool participant = true) {
        r.scene.rendezvous.committed = value;
        r.scene.rendezvous.commitTime = r.world.serverTime + uint32_t(commitAfterClock);
        r.scene.rendezvous.players[0] = participant ? r.ownId : 7;
        r.scene.rendezvous.players[1] = 2;
        r.scene.rendezvous.players[2] = 3;
    }

    // One frame whose World is age milliseconds old.
    void agedFrame(uint64_t age) {
        r.lastHeard = r.now - age;
        frames(1);
        r.now += 33;
    }

    const mp::RendezvousReportPacket& report() const { return r.outgoing.rendezvousReport; }
};

TEST_F(LevelExit, TheHostReportsEveryPlayerWhosePoseWouldPutItsSphereInTheExit) {
    enterMatch(0);
    ASSERT_TRUE(mp::sim::walkIntoExit());
    standBesideExit(0, 0);
    standBesideExit(1, 3);  // the exit reaches 3 units to the side: touching
    standBesideExit(2, 4);
    step(5);
    EXPECT_EQ(+report().mapRevision, 3u);
    EXPECT_EQ(+report().nextMap, 1);
    EXPECT_EQ(+report().atExit, 1);
    EXPECT_EQ(+report().players[0], 1u);
    EXPECT_EQ(+report().players[1], 2u);
    EXPECT_EQ(+report().players[2], 0u);
    EXPECT_EQ(+report().arrived, 0u);
    EXPECT_EQ(mp::sim::exitsFired(), 0u) << "the game's own exit stays shut";
    EXPECT_STREQ(mp::sim::runningLevel(), mp::maps[0].level);

    // Players in a sequence, dead or elsewhere, and a World too old to trust, count nobody else.
    r.world.players[1].pose.sequence = 1;
    step();
    EXPECT_EQ(+report().players[1], 0u);
    r.world.players[1].pose.sequence = 0;
    agedFrame(500);
    EXPECT_EQ(+report().players[1], 0u);
    EXPECT_EQ(+report().atExit, 1);

    // A player the host may not let through the exit is not there.
    mp::sim::setPlayerFlags(4);
    step();
    EXPECT_EQ(+report().atExit, 0);
}

TEST_F(LevelExit, AGuestReportsOnlyItself) {
    r.ownId = 2;
    enterMatch(1);
    mp::sim::walkIntoExit();
    standBesideExit(0, 0);
    standBesideExit(1, 0);
    step();
    EXPECT_EQ(+report().atExit, 1);
    for (int i = 0; i < mp::maxPlayers; ++i) EXPECT_EQ(+report().players[i], 0u);
}

TEST_F(LevelExit, NoReportWithoutAnArmedExitOrDuringASequence) {
    struct Case {
        const char* name;
        void (*change)();
    };
    const Case cases[] = {
        {"disarmed", [] { mp::sim::setExitWord(0x218, 0); }},
        {"not a trigger", [] { mp::sim::setExitWord(0, 0x661000); }},
        {"in a sequence", [] { mp::sim::setSequenceActive(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        korvatest::resetFurniture();
        enterMatch(2);
        mp::sim::walkIntoExit();
        c.change();
        step(2);
        EXPECT_EQ(+report().mapRevision, 0u);
        EXPECT_EQ(+report().nextMap, 0);
        mp::sim::setSequenceActive(false);
    }
}

TEST_F(LevelExit, ReleaseFollowsTheCommittedMomentAndParticipants) {
    struct Case {
        const char* name;
        uint64_t age;
        int32_t commitAfterClock;
        bool participant;
        bool sequence;
        bool releases;
        bool fires;
    };
    const Case cases[] = {
        {"commit time not after clock + age", 100, 50, true, false, true, true},
        {"commit time still ahead", 40, 50, true, false, false, false},
        {"World 500 ms old", 500, -10, true, false, false, false},
        {"not a participant", 0, -10, false, false, false, false},
        {"in a sequence", 0, -10, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(mp::sim::boot(root));
        ASSERT_TRUE(mp::installFrame(korvatest::furnitureFrame));
        korvatest::resetFurniture();
        r.world.serverTime = 500000;
        enterMatch(0);
        mp::sim::walkIntoExit();
        step();
        mp::sim::setSequenceActive(c.sequence);
        commit(41, c.commitAfterClock, c.participant);
        agedFrame(c.age);
        agedFrame(c.age);
        EXPECT_EQ(mp::sim::exitsFired(), c.fires ? 1u : 0u);
        EXPECT_EQ(mp::sceneGate.released, c.releases);
        if (!c.fires) {
            EXPECT_EQ(+report().arrived, 0u);
        }
        mp::sim::setSequenceActive(false);
    }
}

TEST_F(LevelExit, TheExitFiresOnceAndTheArrivalIsReportedUntilTheRoomMovesOn) {
    enterMatch(0);
    mp::sim::walkIntoExit();
    step();
    commit(41, -5);
    step();
    EXPECT_EQ(mp::sim::exitsFired(), 1u);
    EXPECT_TRUE(mp::sceneGate.fired);
    step(3);
    EXPECT_STREQ(mp::sim::runningLevel(), mp::maps[1].level) << "the story goes on";
    EXPECT_EQ(mp::sim::exitsFired(), 1u);
    EXPECT_EQ(+report().mapRevision, 3u);
    EXPECT_EQ(+report().nextMap, 1);
    EXPECT_EQ(+report().arrived, 41u);
    EXPECT_EQ(+report().atExit, 0);
    for (int i = 0; i < mp::maxPlayers; ++i) EXPECT_EQ(+report().players[i], 0u);

    // The room moves to the next level: a new gate, unreleased and unfired.
    r.world.mapRevision = 4;
    r.world.map = 1;
    r.scene.rendezvous = mp::RendezvousPacket{};
    step();
    EXPECT_FALSE(mp::sceneGate.released);
    EXPECT_FALSE(mp::sceneGate.fired);
    EXPECT_EQ(+report().arrived, 0u);
    EXPECT_EQ(+report().nextMap, 2);
}

TEST_F(LevelExit, EveryGatedTestAndEventSiteHoldsTheExitUntilRelease) {
    // Levels 0 to 3 test their exits through each of the four trigger-test sites and both event sites.
    for (uint8_t map = 0; map < 4; ++map) {
        SCOPED_TRACE(int(map));
        if (map == 0) enterMatch(0);
        r.world.map = map;
        r.world.mapRevision = 10 + map;
        r.scene.rendezvous = mp::RendezvousPacket{};
        step();
        ASSERT_STREQ(mp::sim::runningLevel(), mp::maps[map].level);
        ASSERT_TRUE(mp::sim::exitPosition(exit));
        const uint32_t fired = mp::sim::exitsFired();
        mp::sim::walkIntoExit();
        step(3);
        EXPECT_EQ(mp::sim::exitsFired(), fired);
        EXPECT_EQ(mp::sim::forceExitEvent(), 0u) << "event 4 swallowed before release";
        // Where this machine cannot fire the exit itself, the game's own test lets it through.
        if (map == 1) mp::sim::setExitWord(0x204, 0);
        commit(50 + map, -5);
        step();
        EXPECT_EQ(mp::sim::exitsFired(), fired + 1);
        EXPECT_EQ(mp::sim::forceExitEvent(), 0u) << "and after the one firing";
        step(2);
    }
    EXPECT_STREQ(mp::sim::runningLevel(), mp::maps[4].level);
}

TEST_F(LevelExit, OtherTriggersPassTheGatesUnchanged) {
    enterMatch(0);
    mp::sim::walkIntoExit();
    step();
    ASSERT_TRUE(mp::sceneGate.active);
    const uint32_t scripts = mp::sim::triggerScriptsRun();
    mp::sim::movePlayer(-100, 0, -100);  // into an ambient sound trigger of the same level
    step(2);
    EXPECT_EQ(mp::sim::triggerScriptsRun(), scripts + 1);
    EXPECT_EQ(mp::sim::exitsFired(), 0u);
}

TEST_F(LevelExit, OutsideAMatchTheGameKeepsItsOwnExit) {
    r.world.started = 0;
    enterMatch(0);
    mp::sim::walkIntoExit();
    step(2);
    EXPECT_EQ(mp::sim::exitsFired(), 1u);
    EXPECT_EQ(+report().mapRevision, 0u);
}

}  // namespace
