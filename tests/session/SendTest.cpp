// What the session sends, when, and how each packet is stamped.
#include "client/session/StatusText.h"
#include "session/SessionHarness.h"

namespace mp::test {
namespace {

// Checks what a connected session sends by itself. SetUp connects. room() delivers a newer World
// that sets host, match state and map, then drops the sends it caused. tickWith moves 33 ms, pumps
// one pose and returns what was sent. The tests set outgoing fields on net directly and filter
// sends by kind. These include the per-tick state, rig, start and friendly-fire requests, and
// scene kinds that go out only on the match map, some only from the host. Offsets, sequence stamps
// and repeat intervals are checked too.
constexpr uint32_t otherId = 9;

class SendTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        connect();
    }
    // A room snapshot with this player as host (or not) and the match running on map.
    void room(uint32_t host, uint8_t started, uint8_t map, uint32_t mapRevision = 1) {
        // Draining after delivery keeps any sends caused by the World out of the next tick's
        // results.
        deliver(nextWorld(host, started, map, mapRevision));
        sent();
    }
    // Advances to the next tick and returns what it sent.
    std::vector<Sent> tickWith(const Pose& pose) {
        // A 33 ms step crosses one tick; a 20 ms step alone does not, as the first test shows.
        now += 33;
        pump(pose);
        return sent();
    }
    // Unlike sentOfKind, this filters a list already drained, so one tick's sends can be split by
    // kind more than once.
    static std::vector<Sent> ofKind(const std::vector<Sent>& all, uint16_t kind) {
        std::vector<Sent> out;
        for (const Sent& s : all)
            if (s.kind() == kind) out.push_back(s);
        return out;
    }
    Pose walking(uint8_t map) { return makePose(PoseFields{.x = 5, .map = map}); }
};

TEST_F(SendTest, StatePacketEveryTickWithAdvancingSequence) {
    const Pose pose = makePose(PoseFields{.x = 12.5f, .map = 0, .skin = "hero.mdl"});
    net->localDoors[3] = DoorState{6, 2};
    std::vector<Sent> first = ofKind(tickWith(pose), 5);
    ASSERT_EQ(first.size(), 1u);
    const Sent& state = first[0];
    // Layout of the 190-byte state: token at 8, sequence at 16, map revision at 20, 77 pose bytes
    // at 24, name at 101, then 5-byte door slots from 125, each a u32 and a byte.
    EXPECT_EQ(state.bytes.size(), 190u);
    EXPECT_EQ(state.at<uint64_t>(8), token);
    EXPECT_EQ(state.at<uint32_t>(20), 1u) << "map revision";
    EXPECT_EQ(std::memcmp(state.bytes.data() + 24, &pose, 77), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(state.bytes.data() + 101), "Tester");
    EXPECT_EQ(state.at<uint32_t>(125 + 3 * 5), 6u);
    EXPECT_EQ(state.bytes[125 + 3 * 5 + 4], 2);

    now += 20;
    pump(pose);
    EXPECT_TRUE(sentOfKind(5).empty()) << "between ticks";
    std::vector<Sent> second = ofKind(tickWith(pose), 5);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].at<uint32_t>(16), state.at<uint32_t>(16) + 1);
}

TEST_F(SendTest, InvalidPoseGoesOutAsNoPose) {
    Pose pose = walking(0);
    pose.health = -1;
    std::vector<Sent> states = ofKind(tickWith(pose), 5);
    ASSERT_EQ(states.size(), 1u);
    // A negative health makes the pose invalid, so all 77 pose bytes go out as zero.
    for (size_t i = 24; i < 101; ++i) ASSERT_EQ(states[0].bytes[i], 0) << i;
}

TEST_F(SendTest, RigNeedsAnActivePoseAndBones) {
    struct Case {
        const char* name;
        bool active;
        uint8_t bones;
        bool sent;
    };
    // The rig (kind 13, 997 bytes) shares the tick's state sequence and carries the map revision
    // at 28 and the rig hash at 32.
    const Case cases[] = {
        {"active with bones", true, 20, true},
        {"inactive", false, 20, false},
        {"no bones", true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        net->localRig.boneCount = c.bones;
        net->localRig.hash = 77;
        const Pose pose = c.active ? walking(0) : Pose{};
        std::vector<Sent> rigs = ofKind(tickWith(pose), 13);
        ASSERT_EQ(rigs.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ(rigs[0].bytes.size(), 997u);
            EXPECT_EQ(rigs[0].at<uint64_t>(8), token);
            EXPECT_EQ(rigs[0].at<uint32_t>(16), net->stateSequence);
            EXPECT_EQ(rigs[0].at<uint32_t>(28), 1u);
            EXPECT_EQ(rigs[0].at<uint32_t>(32), 77u);
        }
    }
}

TEST_F(SendTest, RequestStartOnlyForTheHostBeforeTheMatch) {
    struct Case {
        const char* name;
        uint32_t host;
        uint8_t started;
        uint8_t map;
        bool story;
        bool queued;
        uint8_t sentMap;
    };
    // Story mode always sends map 0; map 16 is refused while 5 is accepted; only the host of a
    // room not yet started may ask.
    const Case cases[] = {
        {"host, map 5", ownId, 0, 5, false, true, 5},
        {"host, story mode from map 5", ownId, 0, 5, true, true, 0},
        {"host, map 16", ownId, 0, 16, false, false, 0},
        {"not the host", otherId, 0, 5, false, false, 0},
        {"no host", 0, 0, 5, false, false, 0},
        {"match running", ownId, 1, 5, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        room(c.host, c.started, 0, net->world.mapRevision + 1);
        EXPECT_EQ(net->requestStart(c.map, c.story), c.queued);
        std::vector<Sent> starts = ofKind(tickWith(Pose{}), 12);
        ASSERT_EQ(starts.size(), c.queued ? 1u : 0u);
        if (c.queued) {
            // The 19-byte start holds the token, the map at 16, the story flag at 17 and the
            // friendly-fire setting at 18.
            EXPECT_EQ(starts[0].bytes.size(), 19u);
            EXPECT_EQ(starts[0].at<uint64_t>(8), token);
            EXPECT_EQ(starts[0].bytes[16], c.sentMap);
            EXPECT_EQ(starts[0].bytes[17], c.story ? 1 : 0);
            EXPECT_EQ(starts[0].bytes[18], 0);
            // Repeated every tick until the room reports the match.
            EXPECT_EQ(ofKind(tickWith(Pose{}), 12).size(), 1u);
            room(ownId, 1, c.sentMap, net->world.mapRevision + 1);
            EXPECT_TRUE(ofKind(tickWith(Pose{}), 12).empty());
            // Stopping the match again lets the next case ask from a room that has not started.
            room(ownId, 0, 0, net->world.mapRevision + 1);
        }
    }
}

TEST_F(SendTest, FriendlyFireRequestPrecedesTheStartAndSetsItsFlag) {
    Datagram world = nextWorld(ownId);
    world.u32(32, 40);   // the room took request 40 earlier
    deliver(world);
    sent();
    ASSERT_TRUE(net->setFriendlyFire(true));
    // The room reported request 40 in World at offset 32, so the new request takes 41.
    EXPECT_EQ(net->pendingFriendlyFire.sequence, 41u);
    ASSERT_TRUE(net->requestStart(2, false));
    EXPECT_FALSE(net->setFriendlyFire(false)) << "not with a start pending";

    const std::vector<Sent> all = tickWith(Pose{});
    ASSERT_GE(all.size(), 3u);
    // One tick sends the friendly-fire request (kind 35, 21 bytes, sequence at 16, value at 20)
    // first, then the start, then the state.
    EXPECT_EQ(all[0].kind(), 35);
    EXPECT_EQ(all[0].bytes.size(), 21u);
    EXPECT_EQ(all[0].at<uint32_t>(16), 41u);
    EXPECT_EQ(all[0].bytes[20], 1);
    EXPECT_EQ(all[1].kind(), 12);
    EXPECT_EQ(all[1].bytes[18], 1) << "the start carries the pending friendly fire";
    EXPECT_EQ(all[2].kind(), 5);
}

TEST_F(SendTest, StartWithoutPendingFriendlyFireCarriesTheRoomsSetting) {
    for (uint8_t roomSetting : {0, 1}) {
        SCOPED_TRACE(int(roomSetting));
        Datagram world = nextWorld(ownId);
        // Offset 41 of World holds the room's setting, and the start copies it when nothing is
        // pending.
        world.u8(41, roomSetting);
        deliver(world);
        sent();
        ASSERT_TRUE(net->requestStart(2, false));
        const std::vector<Sent> starts = ofKind(tickWith(Pose{}), 12);
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].bytes[18], roomSetting);
    }
}

TEST_F(SendTest, FriendlyFireSequenceFollowsTheNewerOfRoomAndOwnRequests) {
    room(ownId, 0, 0);
    ASSERT_TRUE(net->setFriendlyFire(true));
    EXPECT_EQ(net->pendingFriendlyFire.sequence, 1u);
    ASSERT_TRUE(net->setFriendlyFire(false));
    EXPECT_EQ(net->pendingFriendlyFire.sequence, 2u);

    struct Case {
        const char* name;
        uint32_t ownSequence;
        uint32_t roomSequence;
        uint32_t expected;
    };
    // The next number is one past the newer of the two sequences, compared across the wrap, and 0
    // is skipped. From 2 and 0xFFFFFFFF, 2 is newer, so the next is 3. From 0xFFFFFFF0 and
    // 0xFFFFFFFF, the room is newer; adding one wraps to 0, so the result is 1.
    const Case cases[] = {
        {"the room is behind across the wrap", 2, 0xFFFFFFFFu, 3},
        {"the room is ahead", 2, 10, 11},
        {"the room is at the end of the sequence space", 0xFFFFFFF0u, 0xFFFFFFFFu, 1},
        {"no request yet", 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Datagram world = nextWorld(ownId);
        world.u32(32, c.roomSequence);
        deliver(world);
        // Setting the pending request directly lets each case start from a chosen own sequence.
        net->pendingFriendlyFire = PendingFriendlyFire{false, false, c.ownSequence};
        ASSERT_TRUE(net->setFriendlyFire(true));
        EXPECT_EQ(net->pendingFriendlyFire.sequence, c.expected);
    }

    room(otherId, 0, 0);
    EXPECT_FALSE(net->setFriendlyFire(true)) << "not the host";
}

TEST_F(SendTest, ActionsGoOutAtOnceAndAgainEachTick) {
    room(otherId, 1, 3);
    const Pose pose = walking(3);
    tickWith(pose);
    net->outgoingScene.actions.actions[0].id = 70;
    net->outgoingScene.actions.actions[1].id = 72;
    net->outgoingScene.actions.actions[2].id = 71;

    // Actions (kind 21, 1148 bytes) go out between ticks as soon as a new id appears. The packet
    // is stamped with the current state sequence and map revision 1.
    now += 1;   // before the next tick
    pump(pose);
    std::vector<Sent> sentNow = sentOfKind(21);
    ASSERT_EQ(sentNow.size(), 1u);
    EXPECT_EQ(sentNow[0].bytes.size(), 1148u);
    EXPECT_EQ(sentNow[0].at<uint64_t>(8), token);
    EXPECT_EQ(sentNow[0].at<uint32_t>(16), net->stateSequence);
    EXPECT_EQ(sentNow[0].at<uint32_t>(24), 1u);
    // The highest id sent is recorded; that is 72 here, even though 71 sits in a later slot.
    EXPECT_EQ(net->lastActionsSent, 72u);

    now += 1;
    pump(pose);
    EXPECT_TRUE(sentOfKind(21).empty()) << "nothing newer before the tick";
    EXPECT_EQ(ofKind(tickWith(pose), 21).size(), 1u) << "offered again at the tick";

    net->outgoingScene.actions.actions[3].id = 73;
    now += 1;
    // The pose is on map 4 while the match runs on map 3, so the new action 73 is held back.
    pump(walking(4));
    EXPECT_TRUE(sentOfKind(21).empty()) << "not while the player is on another map";
}

TEST_F(SendTest, SceneWaitsForTheMatchMap) {
    room(otherId, 1, 3);
    net->outgoingScene.interact.revision = 4;
    net->outgoingScene.actions.actions[0].id = 9;
    net->outgoingScene.playerHunterRig.hunter = 12;
    // Neither a pose on another map nor no pose sends scene packets; on map 3 the interaction
    // (kind 29), the execution rig (kind 19) and the actions all go out.
    EXPECT_EQ(ofKind(tickWith(walking(2)), 29).size(), 0u);
    EXPECT_EQ(ofKind(tickWith(Pose{}), 21).size(), 0u);
    const std::vector<Sent> inMap = tickWith(walking(3));
    EXPECT_EQ(ofKind(inMap, 29).size(), 1u);
    EXPECT_EQ(ofKind(inMap, 19).size(), 1u);
    EXPECT_EQ(ofKind(inMap, 21).size(), 1u);
    EXPECT_EQ(net->outgoingScene.interactSent, net->stateSequence);
    EXPECT_TRUE(net->outgoingScene.playerHunterRigSent);
    const Sent interact = ofKind(inMap, 29)[0];
    EXPECT_EQ(interact.at<uint64_t>(8), token);
    // The interaction carries the map revision at 16 and the state sequence at 20.
    EXPECT_EQ(interact.at<uint32_t>(16), 1u);
    EXPECT_EQ(interact.at<uint32_t>(20), net->stateSequence);
}

TEST_F(SendTest, GuestSendsNoHostScene) {
    room(otherId, 1, 3);
    net->outgoingScene.hunterCount = 10;
    net->outgoingScene.hunterIdentityCount = 10;
    net->outgoingScene.worldObjectCount = 1;
    std::memcpy(net->outgoingScene.worldObjects[0].name, "door", 5);
    net->outgoingScene.checkpoint.mapRevision = 1;
    net->outgoingScene.checkpoint.checkpointId = 5;
    net->outgoingScene.checkpoint.checkpointSequence = 1;
    // Every host-only item is filled in, yet a guest sends only its state.
    for (const Sent& s : tickWith(walking(3))) EXPECT_TRUE(s.kind() == 5) << s.kind();
}

TEST_F(SendTest, HostRotatesWorldObjectBatches) {
    room(ownId, 1, 3);
    OutgoingScene& out = net->outgoingScene;
    // Batches hold 12 objects. Named objects fill only batches 0 and 2, and one batch is sent per
    // tick in turn.
    out.worldObjectCount = 30;   // three batches: 12, 12, 6
    for (int i = 0; i < 30; ++i)
        if (i < 12 || i >= 24) std::snprintf(out.worldObjects[i].name, 64, "object_%d", i);
    std::vector<int> batches;
    for (int t = 0; t < 6; ++t)
        for (const Sent& s : ofKind(tickWith(walking(3)), 25)) {
            batches.push_back(s.bytes[24]);
            EXPECT_EQ(s.at<uint32_t>(16), net->stateSequence);
            EXPECT_EQ(s.at<uint32_t>(20), 1u);
        }
    // Batch 1 has no named object and is skipped in its turn.
    EXPECT_EQ(batches, (std::vector<int>{0, 2, 0, 2}));

    // 265 and 0xFFFFFFFF are both past the 264-object limit (22 batches of 12), so nothing is
    // sent.
    for (uint32_t count : {265u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        out.worldObjectCount = count;
        EXPECT_TRUE(ofKind(tickWith(walking(3)), 25).empty()) << "a list longer than 264 objects";
    }
}

TEST_F(SendTest, HostSendsIdentitiesEvery950MsAndAtOnceOnChange) {
    room(ownId, 1, 3);
    OutgoingScene& out = net->outgoingScene;
    out.hunterIdentityCount = 25;
    for (int i = 0; i < 25; ++i) std::snprintf(out.hunterIdentities[i].primaryName, 48, "guard_%d", i);

    // 25 names fill three groups of ten (kind 23, group at offset 28); group 2 holds guard_20 to
    // guard_24, and its entry 5 stays empty.
    std::vector<Sent> first = ofKind(tickWith(walking(3)), 23);
    ASSERT_EQ(first.size(), 3u);
    for (int g = 0; g < 3; ++g) EXPECT_EQ(first[g].bytes[28], g);
    EXPECT_STREQ(reinterpret_cast<const char*>(first[2].bytes.data() + 29 + 4 * 96), "guard_24");
    EXPECT_EQ(first[2].bytes[29 + 5 * 96], 0) << "past the list";

    const uint64_t sentAt = now;
    int again = 0;
    while (now < sentAt + 950) again += int(ofKind(tickWith(walking(3)), 23).size());
    EXPECT_EQ(again, 3) << "only once the 950 ms have passed";

    out.hunterIdentityCount = 26;
    EXPECT_EQ(ofKind(tickWith(walking(3)), 23).size(), 3u) << "a new list size at once";
    // 129 identities exceed the 128 limit, so none are sent.
    out.hunterIdentityCount = 129;
    EXPECT_TRUE(ofKind(tickWith(walking(3)), 23).empty()) << "never an overlong list";
}

TEST_F(SendTest, HostSendsHunterGroupsAndRigsEvery80Ms) {
    room(ownId, 1, 3);
    OutgoingScene& out = net->outgoingScene;
    // Groups hold 32 hunters, which fits the receiver's groups 0 to 3 for 128 hunters, so 33
    // hunters need groups 0 and 1 (kind 17, group at 32).
    out.hunterCount = 33;   // groups 0 and 1
    out.hunterRigs[2].hunter = 17;
    out.hunterRigs[2].mode = 1;
    out.hunterRigs[5].hunter = 30;

    std::vector<Sent> first = tickWith(walking(3));
    std::vector<Sent> groups = ofKind(first, 17);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].bytes[32], 0);
    EXPECT_EQ(groups[1].bytes[32], 1);
    EXPECT_EQ(groups[1].at<uint64_t>(8), token);
    EXPECT_EQ(groups[1].at<uint32_t>(16), net->stateSequence);
    EXPECT_EQ(groups[1].at<uint32_t>(28), 1u);
    // Only rig slots with a nonzero hunter are sent, as kind 19 with the hunter number at 32, and
    // each slot records the sequence it went out with.
    std::vector<Sent> rigs = ofKind(first, 19);
    ASSERT_EQ(rigs.size(), 2u);
    EXPECT_EQ(rigs[0].bytes[32], 17);
    EXPECT_EQ(rigs[1].bytes[32], 30);
    EXPECT_EQ(out.hunterRigSent[2], net->stateSequence);

    EXPECT_TRUE(ofKind(tickWith(walking(3)), 17).empty()) << "33 ms later";
    EXPECT_TRUE(ofKind(tickWith(walking(3)), 17).empty()) << "66 ms later";
    // The 80 ms interval is first passed at the third 33 ms tick, at 99 ms.
    EXPECT_EQ(ofKind(tickWith(walking(3)), 17).size(), 2u) << "99 ms later";
}

TEST_F(SendTest, HostRepeatsCheckpointUntilTheRoomAgrees) {
    room(ownId, 1, 3);
    PacketCheckpointReached& checkpoint = net->outgoingScene.checkpoint;
    checkpoint.mapRevision = 1;
    checkpoint.checkpointId = 0xABC;
    checkpoint.checkpointSequence = 4;
    EXPECT_EQ(ofKind(tickWith(walking(3)), 30).size(), 1u);
    EXPECT_EQ(ofKind(tickWith(walking(3)), 30).size(), 1u);

    // Once the room reports the same checkpoint sequence, the host stops repeating it.
    net->incomingScene.checkpoint.checkpointSequence = 4;
    EXPECT_TRUE(ofKind(tickWith(walking(3)), 30).empty()) << "agreed";
    net->incomingScene.checkpoint.checkpointSequence = 3;
    checkpoint.mapRevision = 2;
    EXPECT_TRUE(ofKind(tickWith(walking(3)), 30).empty()) << "for another map revision";
    checkpoint.mapRevision = 1;
    checkpoint.checkpointId = 0;
    EXPECT_TRUE(ofKind(tickWith(walking(3)), 30).empty()) << "without id";
}

TEST_F(SendTest, PropsOnlyOnMapZeroAndWhenTheyCarrySomething) {
    room(otherId, 1, 0);
    PropsPacket& props = net->outgoingScene.props;
    EXPECT_TRUE(ofKind(tickWith(walking(0)), 15).empty()) << "empty";
    // Any nonzero field makes props worth sending; here the rotation of swing door 9 is enough.
    props.swings[9].rotation.w = 32767;
    std::vector<Sent> sentProps = ofKind(tickWith(walking(0)), 15);
    ASSERT_EQ(sentProps.size(), 1u);
    EXPECT_EQ(sentProps[0].at<uint32_t>(16), net->stateSequence);
    EXPECT_EQ(sentProps[0].at<uint32_t>(20), 1u);

    room(otherId, 1, 3);
    net->outgoingScene.props.propState = 1;
    EXPECT_TRUE(ofKind(tickWith(walking(3)), 15).empty()) << "map 3";
}

// A report (kind 36) goes out only in a running match and only when nextMap is the current map
// plus one; atExit is written at offset 61.
TEST_F(SendTest, RendezvousReportForTheNextMapOnly) {
    RendezvousReportPacket& report = net->outgoingScene.rendezvousReport;
    room(otherId, 0, 3);
    report.nextMap = 4;
    EXPECT_TRUE(ofKind(tickWith(walking(3)), 36).empty()) << "before the match";

    room(otherId, 1, 3);
    report.nextMap = 3;
    EXPECT_TRUE(ofKind(tickWith(walking(3)), 36).empty());
    report.nextMap = 4;
    report.atExit = 1;
    std::vector<Sent> reports = ofKind(tickWith(walking(3)), 36);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].at<uint32_t>(16), 1u);
    EXPECT_EQ(reports[0].at<uint32_t>(20), net->stateSequence);
    EXPECT_EQ(reports[0].bytes[61], 1);
}

}  // namespace
}  // namespace mp::test
