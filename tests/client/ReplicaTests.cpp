// Replicas of the other players in the simulated game: creation, following the player's poses
// behind the playback delay, hiding when the room falls silent, death, removal and rigs.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "client/SceneFixture.h"
#include "sim/game/Layout.h"
#include "sim/game/LayoutScene.h"
#include "sim/game/SceneGame.h"

namespace {

using korvatest::room;
using mp::host::Addr;

// One call of the ped observer; position is where the ped stood when the event fired, copied into
// the record.
struct PedEvent {
    std::string event;
    std::string name;
    Addr ped;
    float position[3];
};
// Cleared in SetUp, so counts and indexes start from zero in each test.
std::vector<PedEvent> events;

void recordEvent(const char* event, const char* name, Addr ped, const float position[3]) {
    events.push_back(PedEvent{event, name, ped, {position[0], position[1], position[2]}});
}

// Counts events of one kind since SetUp, so a result of 1 means exactly one such event in this
// test.
int count(const char* event) {
    int n = 0;
    for (const PedEvent& e : events) n += e.event == event;
    return n;
}

// Scans from the newest event back and returns 0 when no ped has been created yet.
Addr lastCreated() {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if (it->event == "created") return it->ped;
    }
    return 0;
}

// The remote player in slot 1 walks along x at 3 units per second, one state per frame.
float walkedX(uint32_t stamp) { return 2.0f + float(int32_t(stamp - 500016)) * 0.003f; }
// Runs before each scene sync: it stamps slot 1's state with the current server time and moves it
// to the matching x, so each frame pushes one new state. Server time starts at 500000 and 16 is
// added before this runs, so the first stamp is 500016 with x 2.0; each later frame adds 0.048.
void walkRemote() {
    auto& p = room().world.players[1];
    p.arrivalTime = room().world.serverTime;
    p.pose.position.x = walkedX(p.arrivalTime);
}

class Replicas : public korvatest::SceneTest {
protected:
    // The observer is installed after the events are cleared, so only this test's peds are
    // recorded; the fixture's TearDown removes it.
    void SetUp() override {
        korvatest::SceneTest::SetUp();
        events.clear();
        mp::sim::setPedObserver(recordEvent);
    }
    // A ped with no readable facts fails the test without stopping it, and f is returned as
    // pedFacts left it.
    mp::sim::PedFacts facts(Addr ped) {
        mp::sim::PedFacts f;
        EXPECT_TRUE(mp::sim::pedFacts(ped, f));
        return f;
    }
};

TEST_F(Replicas, FollowThePlayerBehindThePlaybackDelay) {
    // Map 3, own id 1, host id 1: this game is the host.
    match(3, 1, 1);
    // Slot 1 holds player 2 at (2, 0, 5) with health 100.
    remote(1, 2, 2, 0, 5);
    room().beforeScene = walkRemote;
    frames(60);
    ASSERT_EQ(count("created"), 1);
    EXPECT_EQ(events[0].name.rfind("MPRemote", 0), 0u);
    EXPECT_NE(events[0].name.find("(hunter)"), std::string::npos);
    const Addr replica = lastCreated();
    // Looking the ped up by its reported name must give back the created ped.
    EXPECT_EQ(mp::sim::entity(events[0].name.c_str()), replica);
    EXPECT_EQ(mp::sim::peek<uint32_t>(replica), mp::sim::layout::hunterClass);
    // The map's own body model dresses the replica.
    const Addr info = mp::sim::peek<uint32_t>(replica + mp::sim::layout::ped::modelInfo);
    char model[32] = {};
    mp::sim::readText(mp::sim::peek<uint32_t>(info + mp::sim::layout::modelInfo::name), model, sizeof(model));
    EXPECT_STREQ(model, "gmp_A");

    // Shown where the player stood about 110 ms of server time ago.
    const float shown = facts(replica).position[0];
    // After 60 frames server time is 500960, so the shown x should be near walkedX(500850) = 2 +
    // 834 × 0.003 ≈ 4.50, while the newest pose is 2 + 944 × 0.003 ≈ 4.83, about 0.33 ahead.
    EXPECT_NEAR(shown, walkedX(mp::playbackTick), 0.05f);
    EXPECT_NEAR(shown, walkedX(room().world.serverTime - 110), 0.1f);
    EXPECT_LT(shown, room().world.players[1].pose.position.x - 0.2f) << "behind the newest pose";
    // Walking changes only x, so z stays at the 5 given by remote.
    EXPECT_NEAR(facts(replica).position[2], 5.0f, 1e-4f);
}

TEST_F(Replicas, SilentRoomHidesThemAndTheNextSnapshotShowsThem) {
    match(3, 1, 1);
    remote(1, 2, 2, 0, 5);
    room().beforeScene = walkRemote;
    frames(10);
    const Addr replica = lastCreated();
    ASSERT_NE(replica, 0u);
    // Silence holds server time and lastHeard still while the local clock keeps adding 16 ms a
    // frame.
    room().silent = true;
    frames(80);  // 1280 ms
    // After 1280 ms of silence the replica is still shown; within the next 160 ms it is hidden
    // exactly once.
    EXPECT_EQ(count("hidden"), 0);
    frames(10);
    EXPECT_EQ(count("hidden"), 1);
    EXPECT_TRUE(facts(replica).hidden);
    room().silent = false;
    // The first frames that hear the room again show the same ped.
    frames(3);
    EXPECT_EQ(count("shown"), 1);
    EXPECT_FALSE(facts(replica).hidden);
    EXPECT_EQ(count("created"), 1) << "the same ped comes back";
}

// Regression: a replica used to hide only when this game's own link fell silent, so a player whose
// game froze stood still on the others until the server dropped him 8 s later.
void walkRemoteAndRefreshSlotTwo() {
    // Keeps slot 2's state as fresh as slot 1's without moving it.
    walkRemote();
    room().world.players[2].arrivalTime = room().world.serverTime;
}
// The same walk, but slot 2's arrival time is left alone, so with server time running only that
// player grows stale.
void walkRemoteOnly() { walkRemote(); }

TEST_F(Replicas, PlayerWhoFallsSilentIsHiddenAloneAndShownWhenHeResumes) {
    match(3, 1, 1);
    remote(1, 2, 2, 0, 5);
    // Slot 2 is player 3 at (4, 0, 5).
    remote(2, 3, 4, 0, 5);
    room().beforeScene = walkRemoteAndRefreshSlotTwo;
    frames(10);
    ASSERT_EQ(count("created"), 2);
    // The replica table is read at the same slots as world.players.
    const Addr silent = mp::ghosts[2].ped;
    const Addr walking = mp::ghosts[1].ped;
    ASSERT_NE(silent, 0u);

    // Player 3's states stop reaching the server; the snapshots keep coming with his last one.
    room().beforeScene = walkRemoteOnly;
    frames(80);  // 1280 ms
    // The room is not silent: server time runs on, so slot 2's stale arrival time alone hides its
    // replica between 1280 and 1440 ms after its last refresh.
    EXPECT_EQ(count("hidden"), 0);
    frames(10);
    EXPECT_EQ(count("hidden"), 1);
    EXPECT_TRUE(facts(silent).hidden);
    EXPECT_FALSE(facts(walking).hidden) << "the player who still sends stays";
    const float before = facts(walking).position[0];
    frames(5);
    // Five frames walk 5 × 0.048 = 0.24 units of x, and the shown pose moves by about that much.
    EXPECT_GT(facts(walking).position[0], before + 0.1f) << "and still follows his player";

    // He resumes from elsewhere: the same ped is shown where he stands now.
    room().world.players[2].pose.position.x = 4.5f;
    room().beforeScene = walkRemoteAndRefreshSlotTwo;
    frames(3);
    EXPECT_EQ(count("shown"), 1);
    EXPECT_FALSE(facts(silent).hidden);
    // The ped reappears at the new x at once rather than sliding there from the old one.
    EXPECT_NEAR(facts(silent).position[0], 4.5f, 1e-3f);
    EXPECT_EQ(count("created"), 2) << "the same ped comes back";
}

TEST_F(Replicas, PlayerWhoLeavesIsRemovedAndAJumpIsNotSlid) {
    match(3, 1, 1);
    remote(1, 2, 2, 0, 5);
    frames(10);
    const Addr replica = lastCreated();
    ASSERT_NE(replica, 0u);

    // More than 6 units in one state: the buffer restarts and the replica jumps.
    auto& p = room().world.players[1];
    // From x 2 to 20 is 18 units in one state.
    p.pose.position = mp::Vec{20, 0, 5};
    // Stamped with the server time the next frame will reach, so the state is newer than the last.
    p.arrivalTime = room().world.serverTime + 16;
    frames(1);
    // The replica is at 20 after that single frame.
    EXPECT_NEAR(facts(replica).position[0], 20.0f, 1e-4f);

    // A stamp that goes backwards is ignored.
    p.pose.position = mp::Vec{22, 0, 5};
    // Now 100 ms older than the accepted state.
    p.arrivalTime -= 100;
    frames(2);
    // Two frames later it still stands at 20, so neither the older stamp nor its x of 22 was
    // taken.
    EXPECT_NEAR(facts(replica).position[0], 20.0f, 1e-4f);

    const std::string name = events[0].name;
    // A default WorldPlayer in the slot stands for a player who left; one frame later the ped is
    // removed and its name finds nothing.
    p = mp::WorldPlayer{};
    frames(1);
    EXPECT_EQ(count("removed"), 1);
    EXPECT_EQ(mp::sim::entity(name.c_str()), 0u);
}

TEST_F(Replicas, DeadPlayerStaysDeadUntilHealthReturnsThenIsRebuilt) {
    match(3, 1, 1);
    remote(1, 2, 2, 0, 5);
    frames(5);
    const Addr replica = lastCreated();
    // Arrival time moves 16 ms on so the zero-health state counts as new.
    room().world.players[1].pose.health = 0;
    room().world.players[1].arrivalTime += 16;
    frames(3);
    // Health -1 marks the replica dead, and it is not removed while health stays 0.
    EXPECT_EQ(facts(replica).health, -1.0f);
    EXPECT_EQ(count("removed"), 0);
    room().world.players[1].pose.health = 80;
    // Three frames' worth of stamps later, so the healthy state is newer again.
    room().world.players[1].arrivalTime += 48;
    frames(70);  // the next creation attempt is a second after the last
    // 70 frames are 1120 ms, past the one-second wait before another creation; the dead ped is
    // removed and a new one built.
    EXPECT_EQ(count("removed"), 1);
    EXPECT_EQ(count("created"), 2);
    EXPECT_GT(facts(lastCreated()).health, 0.0f);
}

TEST_F(Replicas, ImpossiblePosesNeverPlaceAReplica) {
    match(3, 1, 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN x and an x of 1e30 must give no replica.
    remote(1, 2, nan, 0, 5);
    remote(2, 3, 1e30f, 0, 5);
    remote(3, 4, 4, 0, 5);
    frames(5);
    ASSERT_EQ(count("created"), 1) << "only the sane pose gets a replica";
    // The one replica created stands at the sane x of 4.
    EXPECT_NEAR(events[0].position[0], 4.0f, 1e-4f);
    // A NaN arriving for an existing replica must not move it to a non-finite place.
    room().world.players[3].pose.position.x = nan;
    room().world.players[3].arrivalTime += 16;
    frames(3);
    EXPECT_TRUE(std::isfinite(facts(lastCreated()).position[0]));
}

TEST_F(Replicas, ReplicasCreatedInOneFrameShareTheModel) {
    // Map 14, whose body model differs from map 3's gmp_A.
    match(14, 1, 1);
    remote(1, 2, 2, 0, 5);
    remote(2, 3, 4, 0, 5);
    frames(2);
    ASSERT_EQ(count("created"), 2);
    // Reads the model name through the ped's model info, the same chain as in the first test.
    auto modelOf = [](Addr ped) {
        const Addr info = mp::sim::peek<uint32_t>(ped + mp::sim::layout::ped::modelInfo);
        char model[32] = {};
        mp::sim::readText(mp::sim::peek<uint32_t>(info + mp::sim::layout::modelInfo::name), model, sizeof(model));
        return std::string(model);
    };
    EXPECT_EQ(modelOf(events[0].ped), "Bumkins_BodA");
    EXPECT_EQ(modelOf(events[1].ped), modelOf(events[0].ped));
}

TEST_F(Replicas, RigsReachTheReplicaSkeletonThroughTheGamesRebuild) {
    match(3, 1, 1);
    remote(1, 2, 2, 0, 5);
    frames(3);
    const Addr replica = lastCreated();
    ASSERT_NE(replica, 0u);
    // The rig slot is slot 1, and its senderId matches player 2 there.
    mp::RigPacket& rig = room().rigs[1];
    rig.senderId = 2;
    rig.stateSequence = 1;
    rig.arrivalTime = room().world.serverTime;
    rig.rig.hash = 1;
    rig.rig.boneCount = 1;
    // 23170 / 32767 ≈ 0.7071, so bone 1001 carries a quarter turn about z.
    rig.rig.bones[0] = mp::Bone{1001, {0, 0, 23170, 23170}, {0, 0, 0}};
    const uint32_t rebuilds = mp::sim::skeletonRebuilds();
    frames(3);
    // One skeleton rebuild per frame over three frames, and the rig reaches the bones through
    // them.
    EXPECT_EQ(mp::sim::skeletonRebuilds() - rebuilds, 3u);
    const Addr model = mp::sim::peek<uint32_t>(replica + mp::sim::layout::ped::model);
    const Addr skeleton = mp::sim::peek<uint32_t>(model + mp::sim::layout::model::skeleton);
    const Addr transforms = mp::sim::peek<uint32_t>(skeleton + mp::sim::layout::skeleton::transforms);
    float rotation[4];
    // Reads the four rotation floats (16 bytes) of the second transform entry.
    mp::sim::load(transforms + 1 * mp::sim::layout::skeleton::transformSize, rotation, 16);
    EXPECT_NEAR(rotation[2], 0.7071f, 1e-3f);
    EXPECT_NEAR(rotation[3], 0.7071f, 1e-3f);
}

TEST_F(Replicas, CarryThePlayersWeapon) {
    match(3, 1, 1);
    remote(1, 2, 2, 0, 5);
    // Weapon 5 is set before the replica exists, so it is given as the ped is built.
    room().world.players[1].pose.weapon = 5;
    frames(3);
    const Addr replica = lastCreated();
    EXPECT_EQ(mp::equippedType(replica), 5) << "given by the game, as its model is loaded";
    room().world.players[1].pose.weapon = 19;  // a type the game has no model for
    // The local clock jumps 600 ms ahead before each weapon change is checked.
    room().now += 600;
    frames(3);
    // The type with no model leaves 5 equipped.
    EXPECT_EQ(mp::equippedType(replica), 5);
    room().world.players[1].pose.weapon = 0;
    room().now += 600;
    frames(3);
    EXPECT_EQ(mp::equippedType(replica), 0) << "an empty slot is selected";
}

TEST_F(Replicas, OnTheHostTheyAreHuntersPreyLikeThePlayer) {
    match(3, 1, 1);
    // The player stands near guardB's patrol; the replica stands next to guardA's start.
    remote(1, 2, 11, 0, 13);
    frames(20);
    const Addr replica = lastCreated();
    const uint32_t slot = mp::sim::aiSlotOf(replica);
    // After removal the same call returns 0, as checked at the end.
    ASSERT_GE(slot, 6u) << "registered with the game's AI";
    const Addr a = mp::sim::entity("guardA(hunter)");
    const uint32_t hunterSlot = mp::sim::aiSlotOf(a);
    bool related = false;
    // Each relation pair is 8 bytes: the first uint32 is a hunter's AI slot, the second its
    // target's; the pair count is a single byte.
    const uint32_t pairs = mp::sim::peek<uint8_t>(mp::sim::layout::relationCount);
    for (uint32_t i = 0; i < pairs; ++i) {
        related = related || (mp::sim::peek<uint32_t>(mp::sim::layout::relationPairs + 8 * i) == hunterSlot &&
                              mp::sim::peek<uint32_t>(mp::sim::layout::relationPairs + 8 * i + 4) == slot);
    }
    EXPECT_TRUE(related) << "the player's relations are mirrored onto the replica";
    frames(60);
    const mp::sim::PedFacts f = facts(a);
    // After 60 more frames guardA must be within 1.3 units of the replica in the x–z plane.
    const float dx = f.position[0] - 11, dz = f.position[2] - 13;
    EXPECT_LT(dx * dx + dz * dz, 1.3f * 1.3f) << "guardA went for the replica";
    // A nonzero clip hash means guardA is playing an animation.
    EXPECT_EQ(f.clipHash != 0, true);

    // The player leaves: the replica leaves the AI with its ped.
    room().world.players[1] = mp::WorldPlayer{};
    frames(1);
    EXPECT_EQ(mp::sim::aiSlotOf(replica), 0u);
}

TEST(PoseTimeline, InterpolatesBetweenStampsWithoutExtrapolating) {
    mp::PoseTimeline t;
    // An empty timeline gives an inactive pose at any tick.
    EXPECT_EQ(t.at(5).active, 0);
    mp::Pose a{}, b{};
    a.position = mp::Vec{0, 0, 0};
    a.rotation = mp::Rotation{0, 0, 0, 1};
    a.health = 10;
    b.position = mp::Vec{10, 0, 0};
    b.rotation = mp::Rotation{0, 0.7071068f, 0, 0.7071068f};
    b.health = 20;
    t.push(100, a);
    t.push(200, b);
    struct Case {
        uint32_t tick;
        float x;
        float health;
    } cases[] = {{50, 0, 10}, {100, 0, 10}, {150, 5, 20}, {200, 10, 20}, {300, 10, 20}};
    for (const Case& c : cases) {
        const mp::Pose p = t.at(c.tick);
        EXPECT_NEAR(p.position.x, c.x, 1e-4f) << c.tick;
        EXPECT_EQ(float(p.health), c.health) << c.tick;
    }
    const mp::Pose half = t.at(150);
    // Halfway from identity to a quarter turn about y is an eighth turn, so y is sin(π/8).
    EXPECT_NEAR(half.rotation.y, std::sin(3.14159265f / 8), 1e-4f) << "half of a quarter turn";

    mp::PoseTimeline zero;
    // An all-zero target quaternion cannot be blended toward; the result keeps w at 0.
    b.rotation = mp::Rotation{0, 0, 0, 0};
    zero.push(100, a);
    zero.push(200, b);
    EXPECT_EQ(float(zero.at(150).rotation.w), 0.0f) << "a zero target rotation stays zero";
}

}  // namespace
