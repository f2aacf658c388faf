// The first level's swing doors and lift through the props packet.
#include <cmath>

#include "client/FurnitureFixture.h"
#include "sim/game/Game.h"

namespace {

using korvatest::FurnitureTest;

constexpr const char* leaf = "doorJumpTut2_closed(D)";  // swing door 0, at (0, 0, -5)

// Packs a rotation of angle radians about y into 16-bit components scaled by 32767.
mp::PackedRotation aboutUp(float angle) {
    return mp::PackedRotation{0, int16_t(std::lround(std::sin(angle / 2) * 32767)), 0,
                              int16_t(std::lround(std::cos(angle / 2) * 32767))};
}

// A state counts as reported when its revision, y or w is nonzero; a cleared state has all three
// at zero.
bool reported(const mp::SwingState& s) { return s.revision != 0 || s.rotation.w != 0 || s.rotation.y != 0; }

class SwingDoors : public FurnitureTest {};

TEST_F(SwingDoors, AnotherPlayersSwingIsAppliedOncePerRevisionAndNotEchoedFor260Ms) {
    playMatch(0);
    // Puts the player one unit from door 0 at z -5.
    mp::sim::movePlayer(0, 0, -4);
    step();
    const uint32_t updates = mp::sim::frameUpdates();
    // Revision 3, owner 2, angle 0.5 about up, angular speed 2.
    r.scene.props.swings[0] = mp::SwingState{3, 2, aboutUp(0.5f), 2.0f};
    const uint64_t applied = r.now;
    step();
    EXPECT_EQ(mp::sim::frameUpdates(), updates + 1);
    // The expected angle is 0.5 plus one step of speed 2.0 over 1/30 s.
    EXPECT_NEAR(mp::sim::swingDoorAngle(leaf), 0.5f + 2.0f / 30, 0.01f) << "set, then swung on by the game";
    // Applying another player's state writes no report.
    EXPECT_FALSE(reported(r.outgoing.props.swings[0]));

    // The leaf keeps swinging beside the player, but that is the other player's push coming through.
    while (r.now - applied < 260) {
        step();
        EXPECT_FALSE(reported(r.outgoing.props.swings[0])) << r.now - applied;
    }
    // Frame updates rose by exactly one across all those steps.
    EXPECT_EQ(mp::sim::frameUpdates(), updates + 1) << "one revision is applied once";
    // By then the applied speed has swung the leaf past 0.8.
    EXPECT_GT(mp::sim::swingDoorAngle(leaf), 0.8f);
}

TEST_F(SwingDoors, OwnRevisionsAreNotApplied) {
    playMatch(0);
    step();
    // Owner 1 marks the state as this game's own, so it is skipped and the leaf stays at 0.
    r.scene.props.swings[0] = mp::SwingState{3, 1, aboutUp(0.5f), 0};
    step(2);
    EXPECT_NEAR(mp::sim::swingDoorAngle(leaf), 0.0f, 0.001f);
}

TEST_F(SwingDoors, APushBesideThePlayerIsReportedWhileTheLeafMoves) {
    // The player stands 2.5 or 3.5 units from the door; only the nearer push is reported.
    for (float distance : {2.5f, 3.5f}) {
        SCOPED_TRACE(distance);
        korvatest::resetFurniture();
        playMatch(0);
        // The room's current revision, which the report must carry.
        r.scene.props.swings[0].revision = 7;
        mp::sim::movePlayer(0, 0, -5 + distance);
        step();
        ASSERT_TRUE(mp::sim::pushSwingDoor(leaf, 3.0f));
        step(2);
        const mp::SwingState& out = r.outgoing.props.swings[0];
        if (distance < 3) {
            ASSERT_TRUE(reported(out));
            EXPECT_EQ(+out.revision, 7u);
            EXPECT_EQ(+out.owner, 0u);
            EXPECT_GT(+out.angularSpeed, 0.0f);
            const float angle = mp::sim::swingDoorAngle(leaf);
            // The reported y is sin(angle / 2) of the leaf's current angle, within 0.05.
            EXPECT_NEAR(out.rotation.y / 32767.0f, std::sin(angle / 2), 0.05f);
        } else {
            EXPECT_FALSE(reported(out));
        }
    }
}

class Lift : public FurnitureTest {};

TEST_F(Lift, AFloorCalledHereIsRequestedOnlyForAStopWithin001) {
    playMatch(0);
    struct Case {
        float dx;
        uint8_t floor;
        bool coop;
    };
    // Offsets from the stop at x -31.81: 0.009 is within 0.01 and requests floor 2, 0.011 is not;
    // outside coop nothing is requested even at the stop.
    const Case cases[] = {{0, 2, true}, {0.009f, 2, true}, {0.011f, 0, true}, {0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dx);
        mp::inCoop = c.coop;
        // Cleared for each case so an earlier request cannot carry over.
        mp::requestedLiftFloor = 0;
        ASSERT_TRUE(mp::sim::callLiftTo(-31.81f + c.dx, 24.4f, 34.305f));
        EXPECT_EQ(mp::requestedLiftFloor, c.floor);
        step();
        EXPECT_EQ(+r.outgoing.props.propState, c.floor);
        // The request goes out under revision 0, as the room has agreed none yet.
        EXPECT_EQ(+r.outgoing.props.propRevision, 0u);
    }
}

TEST_F(Lift, TheAgreedFloorMovesTheLiftOncePerRevision) {
    playMatch(0);
    EXPECT_NEAR(mp::sim::liftHeight(), 7.37312f, 0.001f);
    // The room agrees on floor 2 at revision 5.
    r.scene.props.propRevision = 5;
    r.scene.props.propState = 2;
    step(40);
    EXPECT_NEAR(mp::sim::liftHeight(), 24.4f, 0.001f);
    EXPECT_EQ(mp::appliedLiftFloor, 2);
    // With the agreed floor reached there is nothing to request.
    EXPECT_EQ(+r.outgoing.props.propState, 0) << "nothing to ask for";

    // Called down here: asked of the room under the agreed revision until it answers.
    mp::sim::callLift(1);
    step(2);
    // The request carries revision 5, the last agreed one.
    EXPECT_EQ(+r.outgoing.props.propRevision, 5u);
    EXPECT_EQ(+r.outgoing.props.propState, 1);
    // The room answers with revision 6 and floor 1, so the request is dropped and the lift returns
    // to its lower height.
    r.scene.props.propRevision = 6;
    r.scene.props.propState = 1;
    step(40);
    EXPECT_EQ(mp::requestedLiftFloor, 0);
    EXPECT_EQ(+r.outgoing.props.propState, 0);
    EXPECT_NEAR(mp::sim::liftHeight(), 7.37312f, 0.001f);
}

}  // namespace
