// Scene authority: actions, execution claims, rigs, identities, world objects, doors, checkpoints.
#include "SceneFixture.h"
#include "server/Membership.h"
#include "server/Room.h"
#include "server/Scene.h"

namespace mp::test {
namespace {

// SceneFixture unchanged, named for these tests.
class SceneTest : public SceneFixture {};

// With friendly fire on, an unarmed hit reaches a guest 3 units away but not 11. With weapon 5, it
// reaches 100 units but not 111.
TEST_F(SceneTest, FriendlyFireDamageNeedsTheSettingAndTheRange) {
    struct Case {
        const char* what;
        uint8_t friendlyFire;
        float targetX;
        uint16_t weapon;
        bool accepted;
    } cases[] = {
        {"friendly fire off", 0, 1, 0, false},
        {"unarmed, 11 units", 1, 11, 0, false},
        {"unarmed, 3 units", 1, 3, 0, true},
        {"armed, 100 units", 1, 100, 5, true},
        {"armed, 111 units", 1, 111, 5, false},
    };
    for (const Case& c : cases) {
        // Each case needs its own room, because startedMatch joins a fresh host and guest.
        resetRoom();
        captured.clear();
        startedMatch(1, c.friendlyFire);
        state(host, PoseSpec{.weapon = c.weapon, .map = 1}, "host");
        state(guest, PoseSpec{.x = c.targetX, .map = 1}, "guest");
        // Accepted means the server relayed the action at once.
        EXPECT_EQ(actions(host, {{.id = 1, .type = 8, .subject = 0, .target = guest.id}}), c.accepted) << c.what;
    }
}

// Hunter 1 stands 3 units from the host and hunter 2 stands 50. Group 1's first entry is subject
// 33, which gets a live hunter but no identity.
TEST_F(SceneTest, HunterDamageNeedsALiveNamedHunterInReach) {
    startedMatch();
    seedHunter(1, 3);   // within 4 units of the host at the origin
    hunters(host, 0, {{0, 3}, {1, 50}});
    identities(host, 0, {{0, "hunter_1"}, {1, "hunter_2"}});
    hunters(host, 1, {{0, 2}});  // hunter 33: live but never named
    struct Case {
        const char* what;
        const Player* from;
        ActionSpec action;
        bool accepted;
    } cases[] = {
        {"near hunter", &host, {.id = 1, .type = 1, .subject = 1}, true},
        {"same id again", &host, {.id = 1, .type = 1, .subject = 1}, false},
        {"far hunter", &host, {.id = 2, .type = 1, .subject = 2}, false},
        {"unnamed hunter", &host, {.id = 3, .type = 1, .subject = 33}, false},
        {"hunter damage to a replica from a guest", &guest, {.id = 1, .type = 2, .subject = 1, .target = 1}, false},
        {"damage above 1000", &host, {.id = 4, .type = 1, .subject = 1, .value1 = 1001}, false},
        {"hunter damage to the guest's replica", &host, {.id = 5, .type = 2, .subject = 1, .target = guest.id}, true},
    };
    // Cases run in order against one room, so "same id again" is refused because the first case
    // already used id 1.
    for (const Case& c : cases)
        EXPECT_EQ(actions(*c.from, {c.action}), c.accepted) << c.what;
    // The server stamps its receive time.
    const Action& stored = peerById(host.id)->actions.actions[actionsPerPacket - 1];
    EXPECT_EQ(copyOf(stored.receivedAt), uint32_t(now));
    EXPECT_EQ(copyOf(peerById(host.id)->actions.header.kind), 22);
}

TEST_F(SceneTest, AcceptedActionsAreResentFor1200Ms) {
    startedMatch();
    seedHunter(1, 3);
    ASSERT_TRUE(actions(host, {{.id = 1, .type = 1, .subject = 1}}));
    // The host gets its own hunter damage back, the guest gets everything.
    const uint64_t acceptedAt = now;
    // Fresh states are sent for both players before each tick, and the sends are cleared, so only
    // the tick's kind-22 datagrams to the guest are counted.
    auto resent = [&](uint64_t at) {
        now = at;
        state(host, PoseSpec{.map = 1}, "host");
        state(guest, PoseSpec{.x = 1, .map = 1}, "guest");
        clearSent();
        tick();
        size_t n = 0;
        for (const Sent& s : sentTo(guest))
            n += s.kind() == 22 ? 1 : 0;
        return n;
    };
    // Accepted at t, the action is still resent at t + 1199 and no longer at t + 1200.
    EXPECT_EQ(resent(acceptedAt + 1199), 1u);
    EXPECT_EQ(resent(acceptedAt + 1200), 0u);
}

// The guest claims hunter 1, both standing around x = 2. A third player's claim is refused 275 ms
// later and taken at 276 ms.
TEST_F(SceneTest, ExecutionClaimIsLockedFor276Ms) {
    startedMatch();
    Player third = joined(remoteAt(9, 40003), "third");
    state(third, PoseSpec{.x = 3, .map = 1}, "third");
    seedHunter(1, 2);
    hunterRig(guest, 1, 2, 2);
    EXPECT_EQ(scene.executionOwner[0], guest.id);
    const uint64_t claimedAt = now;
    now = claimedAt + 275;
    state(third, PoseSpec{.x = 3, .map = 1}, "third");
    hunterRig(third, 1, 2, 2);
    EXPECT_EQ(scene.executionOwner[0], guest.id);
    now = claimedAt + 276;
    state(third, PoseSpec{.x = 3, .map = 1}, "third");
    hunterRig(third, 1, 2, 2);
    EXPECT_EQ(scene.executionOwner[0], third.id);
    // A claim from beyond 8 units, or with the hunter shown far away, is refused.
    now += 1000;
    // The guest at x = 11 is 9 units from the hunter at 2. The next claim shows the hunter at 20
    // while the guest stands at 1.
    state(guest, PoseSpec{.x = 11, .map = 1}, "guest");
    hunterRig(guest, 1, 2, 2);
    EXPECT_EQ(scene.executionOwner[0], third.id);
    state(guest, PoseSpec{.x = 1, .map = 1}, "guest");
    hunterRig(guest, 1, 2, 20);
    EXPECT_EQ(scene.executionOwner[0], third.id);
}

// Effects (type 3) from the claimant are accepted up to 1100 ms after the claim and refused at
// 1101 ms. The death report (type 7) is still accepted at 1600 ms.
TEST_F(SceneTest, ExecutionFollowUpsOnlyFromTheClaimantAndInTime) {
    startedMatch();
    seedHunter(1, 2);
    hunterRig(guest, 1, 2, 2);
    const uint64_t claimedAt = now;
    const ActionSpec effect{.id = 1, .type = 3, .subject = 1, .name = "blood_fx"};
    EXPECT_FALSE(actions(host, {effect}));  // the host holds no claim
    now = claimedAt + 1100;
    EXPECT_TRUE(actions(guest, {effect}));
    now = claimedAt + 1101;
    EXPECT_FALSE(actions(guest, {{.id = 2, .type = 3, .subject = 1, .name = "blood_fx"}}));
    const ActionSpec death{.id = 3, .type = 7, .subject = 1, .value1 = 0};
    now = claimedAt + 1600;
    EXPECT_TRUE(actions(guest, {death}));
}

// A claim leaves a game right after the state datagram it is bound to and can reach the room first.
// The room used to refuse it outright; over a jittery link every claim of a short execution could
// go that way, and the execution's effects and death report with them.
TEST_F(SceneTest, AClaimThatArrivesBeforeItsStateWaitsForItBriefly) {
    // Traced for "two ahead": the claim carries sequence s + 2, and 60 ms later states s + 1 and s
    // + 2 arrive, so the claim is taken. A claim 9 ahead, a state 101 ms late, a state at x = 13
    // (11 units from the hunter) or a claim from another address is not.
    struct Case {
        const char* what;
        uint32_t ahead;       // the claim's state sequence, past the guest's last
        uint64_t stateAfter;  // ms from the claim to the states
        float stateX;         // where the states put the guest (the hunter stands at 2)
        bool fromElsewhere;
        bool taken;
    } cases[] = {
        {"its state 100 ms later", 1, 100, 1, false, true},
        {"its state 101 ms later", 1, 101, 1, false, false},
        {"two ahead, the state between first", 2, 60, 1, false, true},
        {"eight ahead", 8, 0, 1, false, true},
        {"nine ahead", 9, 0, 1, false, false},
        {"its state 11 units off", 1, 10, 13, false, false},
        {"from another address", 1, 10, 1, true, false},
    };
    for (const Case& c : cases) {
        resetRoom();
        captured.clear();
        startedMatch();
        seedHunter(1, 2);
        // A copy of the guest with a later sequence, so the claim is built ahead of the guest's
        // real states. Only the copy's address changes in the last case.
        Player early = guest;
        early.stateSequence = guest.stateSequence + c.ahead;
        if (c.fromElsewhere) early.address = remoteAt(6, 40002);
        hunterRig(early, 1, 2, 2);
        EXPECT_EQ(scene.executionOwner[0], 0u) << c.what;
        now += c.stateAfter;
        // Sending ahead states brings the guest's sequence up to the claim's.
        for (uint32_t i = 0; i < c.ahead; ++i) state(guest, PoseSpec{.x = c.stateX, .map = 1}, "guest");
        EXPECT_EQ(scene.executionOwner[0], c.taken ? guest.id : 0u) << c.what;
        if (c.taken) {
            // The claim time is when the matching state arrived, not when the claim came in. The
            // stored rig keeps the claim's sequence.
            EXPECT_EQ(scene.executionAt[0], now) << c.what;
            EXPECT_EQ(copyOf(peerById(guest.id)->hunterRig.stateSequence), early.stateSequence) << c.what;
        }
    }
}

TEST_F(SceneTest, FollowUpsAreAllowedWhileTheExecutorIsInASequence) {
    startedMatch();
    seedHunter(1, 2);
    hunterRig(guest, 1, 2, 2);
    // A pose with a nonzero sequence while the execution holds.
    state(guest, PoseSpec{.x = 1, .map = 1, .sequence = 1}, "guest");
    EXPECT_TRUE(actions(guest, {{.id = 1, .type = 3, .subject = 1, .name = "fx"}}));
    EXPECT_FALSE(actions(guest, {{.id = 2, .type = 6, .subject = 0, .target = 0}}));  // a sound is no follow-up
}

// Rigs with 0 or 61 bones, or bound to an unseen sequence, are not stored. An accepted rig is
// stored as kind 14 with the sender's id, sent on the next tick to the host only, and not again on
// the tick after.
TEST_F(SceneTest, RigsAreBoundToARecentStateAndRelayedToOthers) {
    startedMatch();
    rig(guest, 0);   // no bones
    rig(guest, 61);  // too many bones
    rig(guest, 3, 5);  // a state sequence the server never saw
    EXPECT_EQ(copyOf(peerById(guest.id)->rigFresh), false);
    rig(guest, 3);
    ASSERT_TRUE(peerById(guest.id)->rigFresh);
    EXPECT_EQ(copyOf(peerById(guest.id)->rig.header.kind), 14);
    EXPECT_EQ(copyOf(peerById(guest.id)->rig.senderId), guest.id);
    tick();
    size_t toHost = 0, toGuest = 0;
    for (const Sent& s : sentTo(host))
        toHost += s.kind() == 14 ? 1 : 0;
    for (const Sent& s : sentTo(guest))
        toGuest += s.kind() == 14 ? 1 : 0;
    EXPECT_EQ(toHost, 1u);
    EXPECT_EQ(toGuest, 0u);
    clearSent();
    tick();  // sent once
    EXPECT_EQ(countOfKind(14), 0u);
}

// Each case first sends a new host state. A case counts as taken when the group's stored sequence
// changes. Group 12, entry 7 is hunter 12 * 10 + 7 + 1 = 128, which is taken; entry 8 would be
// 129, which is refused.
TEST_F(SceneTest, IdentitiesNeverChangeExceptInCase) {
    startedMatch();
    identities(host, 0, {{0, "Guard_A"}, {1, "Guard_B"}}, "cell");
    ASSERT_STREQ(scene.hunterSpawns[0].entries[0].primaryName, "Guard_A");
    struct Case {
        const char* what;
        uint8_t group;
        std::vector<std::pair<int, const char*>> names;
        const char* secondary;
        bool taken;
    } cases[] = {
        {"case-only change", 0, {{0, "GUARD_a"}, {1, "guard_b"}}, "CELL", true},
        {"renamed", 0, {{0, "Guard_X"}, {1, "Guard_B"}}, "cell", false},
        {"vanished", 0, {{1, "Guard_B"}}, "cell", false},
        {"duplicate primary in another group", 1, {{0, "guard_a"}}, "cell", false},
        {"duplicate primary inside the packet", 2, {{0, "Twin"}, {1, "TWIN"}}, "cell", false},
        {"named beyond hunter 128", 12, {{8, "Ghost"}}, "cell", false},
        {"hunter 128 itself", 12, {{7, "Last"}}, "cell", true},
        {"percent in a name", 3, {{0, "100%"}}, "cell", false},
    };
    for (const Case& c : cases) {
        ++host.stateSequence;
        state(host, PoseSpec{.map = 1}, "host");
        const uint32_t before = scene.hunterSpawns[c.group].stateSequence;
        identities(host, c.group, c.names, c.secondary);
        EXPECT_EQ(copyOf(scene.hunterSpawns[c.group].stateSequence != before), c.taken) << c.what;
    }
}

// A guest's group, an entry in hunter state 3, and group 4 all leave slot 0 empty. Only the host's
// valid group 0 fills it and marks it dirty.
TEST_F(SceneTest, HunterGroupsComeFromTheHostOnly) {
    startedMatch();
    hunters(guest, 0, {{0, 1}});
    EXPECT_EQ(copyOf(scene.hunters[0].senderId), 0u);
    Bytes invalid(17, 1121);
    invalid.u64(8, host.token).u32(16, host.stateSequence).u32(28, room.mapRevision).u8(32, 0);
    writeHunter(invalid, 33, 1, 0, 0, 3);  // state 3
    feed(invalid, host.address);
    EXPECT_EQ(copyOf(scene.hunters[0].senderId), 0u);
    hunters(host, 4, {{0, 1}});  // group 4 does not exist
    hunters(host, 0, {{0, 1}});
    EXPECT_EQ(copyOf(scene.hunters[0].senderId), host.id);
    EXPECT_TRUE(scene.huntersDirty[0]);
}

// The entry carrying revision 7 is skipped, while the lamp of class 2 is kept, all in one batch.
// The guest's "DOOR_A" matches regardless of case and sets the door to state 2 at revision 2. The
// host showing state 1 is ignored 600 ms later and applied at 1200 ms, as revision 3.
TEST_F(SceneTest, GuestUseOfADoorHoldsFor1200Ms) {
    startedMatch();
    objects(host, 0, {{.name = "door_a", .state = 1}, {.name = "sealed", .revision = 7}, {.name = "lamp", .x = 9, .objectClass = 2}});
    const WorldObject& door = scene.worldObjects.object(0);
    ASSERT_EQ(copyOf(door.revision), 1u);
    EXPECT_EQ(copyOf(scene.worldObjects.object(1).revision), 0u);  // an entry carrying a revision is skipped alone
    EXPECT_EQ(copyOf(scene.worldObjects.object(2).revision), 1u);
    EXPECT_EQ(scene.worldObjects.batchCount(), 1u);

    interact(host, "door_a", 1, 2);  // the host does not interact through the server
    EXPECT_EQ(copyOf(door.pending), 0);
    interact(guest, "DOOR_A", 1, 2);
    ASSERT_EQ(copyOf(door.pending), 1);
    EXPECT_EQ(copyOf(door.state), 2);
    EXPECT_EQ(copyOf(door.revision), 2u);
    EXPECT_GT(countOfKind(26), 0u);

    const uint64_t usedAt = now;
    auto hostShows = [&](uint64_t at, uint8_t shown) {
        now = at;
        state(host, PoseSpec{.map = 1}, "host");
        objects(host, 0, {{.name = "door_a", .state = shown}});
    };
    hostShows(usedAt + 600, 1);
    EXPECT_EQ(copyOf(door.state), 2);
    EXPECT_EQ(copyOf(door.pending), 1);
    hostShows(usedAt + 1200, 1);
    EXPECT_EQ(copyOf(door.state), 1);
    EXPECT_EQ(copyOf(door.pending), 0);
    EXPECT_EQ(copyOf(door.revision), 3u);
}

// The gate stands at x = 6. The second case is 1 unit away but quotes revision 0, so only the
// revision refuses it.
TEST_F(SceneTest, InteractionNeedsProximityAndTheCurrentRevision) {
    startedMatch();
    objects(host, 0, {{.name = "gate", .x = 6}});
    struct Case {
        const char* what;
        float guestX;
        uint32_t revision;
        bool taken;
    } cases[] = {
        {"five units away", 1, 1, false},
        {"old revision", 5, 0, false},
        {"three units away", 3, 1, true},
    };
    for (const Case& c : cases) {
        state(guest, PoseSpec{.x = c.guestX, .map = 1}, "guest");
        interact(guest, "gate", c.revision, 2);
        EXPECT_EQ(copyOf(scene.worldObjects.object(0).pending == 1), c.taken) << c.what;
    }
}

// Doors ride in a state packet: revision at 125 and state at 129, after the name. A guest's change
// before the host seeds, or at an older revision, is ignored.
TEST_F(SceneTest, DoorsSeededByTheHostAndChangedAtTheirRevision) {
    startedMatch(0);
    auto doors = [&](Player& from, uint32_t revision, uint8_t doorState, const char* name) {
        Bytes b(5, 190);
        b.u64(8, from.token).u32(16, ++from.stateSequence).u32(20, room.mapRevision).text(101, name);
        writePose(b, 24, PoseSpec{.x = from.id == host.id ? 0.0f : 1.0f, .map = 0});
        b.u32(125, revision).u8(129, doorState);
        feed(b, from.address);
    };
    doors(guest, 0, 2, "guest");
    EXPECT_EQ(copyOf(scene.sharedDoors[0].revision), 0u);  // only the host seeds
    doors(host, 0, 1, "host");
    EXPECT_EQ(copyOf(scene.sharedDoors[0].revision), 1u);
    EXPECT_EQ(copyOf(scene.sharedDoors[0].state), 1);
    doors(guest, 0, 2, "guest");  // saw an older revision
    EXPECT_EQ(copyOf(scene.sharedDoors[0].state), 1);
    doors(guest, 1, 2, "guest");
    EXPECT_EQ(copyOf(scene.sharedDoors[0].revision), 2u);
    EXPECT_EQ(copyOf(scene.sharedDoors[0].state), 2);
}

// The guest moves the swing door at revision 0. The host's push at revision 1 is refused at 239 ms
// and taken at 240 ms, raising the revision to 2.
TEST_F(SceneTest, SwingDoorStaysWithItsMoverFor240Ms) {
    startedMatch(0);
    auto push = [&](const Player& from, uint32_t revision) {
        Bytes b(15, 233);
        b.u64(8, from.token).u32(16, from.stateSequence).u32(20, room.mapRevision);
        b.u32(33, revision).i16(33 + 8 + 6, 32767).f32(33 + 16, 1.5f);
        feed(b, from.address);
    };
    push(guest, 0);
    ASSERT_EQ(copyOf(scene.props.swings[0].owner), guest.id);
    const uint64_t movedAt = now;
    now = movedAt + 239;
    push(host, 1);
    EXPECT_EQ(copyOf(scene.props.swings[0].owner), guest.id);
    now = movedAt + 240;
    push(host, 1);
    EXPECT_EQ(copyOf(scene.props.swings[0].owner), host.id);
    EXPECT_EQ(copyOf(scene.props.swings[0].revision), 2u);
}

// The cases build on each other without a reset, so after the first request the room's revision is
// 1 and the guest owns the prop.
TEST_F(SceneTest, PropRequestNeedsTheRoomsRevisionAndANewState) {
    startedMatch(0);
    auto request = [&](const Player& from, uint32_t revision, uint32_t owner, uint8_t propState) {
        Bytes b(15, 233);
        b.u64(8, from.token).u32(16, from.stateSequence).u32(20, room.mapRevision);
        b.u32(24, revision).u32(28, owner).u8(32, propState);
        feed(b, from.address);
    };
    struct Case {
        const char* what;
        bool fromHost;
        uint32_t revision, owner;
        uint8_t propState;
        uint32_t expectRevision;
        bool ownedByHost;
        uint8_t expectState;
    } cases[] = {
        {"first request", false, 0, 0, 1, 1, false, 1},
        {"stale revision", true, 0, 0, 2, 1, false, 1},
        {"same state", true, 1, 0, 1, 1, false, 1},
        {"owner filled in by the client", true, 1, 5, 2, 1, false, 1},
        {"state 3", true, 1, 0, 3, 1, false, 1},
        {"change at the room's revision", true, 1, 0, 2, 2, true, 2},
    };
    for (const Case& c : cases) {
        request(c.fromHost ? host : guest, c.revision, c.owner, c.propState);
        EXPECT_EQ(copyOf(scene.props.propRevision), c.expectRevision) << c.what;
        EXPECT_EQ(copyOf(scene.props.propOwner), c.ownedByHost ? host.id : guest.id) << c.what;
        EXPECT_EQ(copyOf(scene.props.propState), c.expectState) << c.what;
    }
    // Props belong to the first map only.
    resetRoom();
    // Refusal on map 1 leaves the prop revision at 0.
    captured.clear();
    startedMatch(1);
    request(guest, 0, 0, 1);
    EXPECT_EQ(copyOf(scene.props.propRevision), 0u);
}

// An inactive pose with a nonzero sequence keeps the rig. An inactive pose without one clears the
// sender, marks the rig stale and leaves the stored kind at 13.
TEST_F(SceneTest, InactivePoseDropsTheRigUnlessInASequence) {
    startedMatch();
    rig(guest);
    ASSERT_EQ(copyOf(peerById(guest.id)->rig.senderId), guest.id);
    state(guest, PoseSpec{.active = 0, .map = 1, .sequence = 1}, "guest");  // a cut-scene keeps the rig
    EXPECT_EQ(copyOf(peerById(guest.id)->rig.senderId), guest.id);
    EXPECT_TRUE(peerById(guest.id)->rigFresh);
    state(guest, PoseSpec{.active = 0, .map = 1}, "guest");
    EXPECT_EQ(copyOf(peerById(guest.id)->rig.senderId), 0u);
    EXPECT_EQ(copyOf(peerById(guest.id)->rig.header.kind), 13);
    EXPECT_FALSE(peerById(guest.id)->rigFresh);
}

TEST_F(SceneTest, CheckpointFromTheHostOnly) {
    startedMatch();
    checkpoint(guest, 1, 99);
    EXPECT_FALSE(scene.checkpointState.hasCheckpoint());
    checkpoint(host, 1, 99);
    ASSERT_TRUE(scene.checkpointState.hasCheckpoint());
    // Equal sequence 1, so checkpoint 100 is refused and 99 stays.
    checkpoint(host, 1, 100);  // not newer
    EXPECT_EQ(copyOf(scene.checkpointState.packet().checkpointId), 99u);
}

// A story match with only the host: its state on map 1 moves the match there at once and raises
// the revision by one.
TEST_F(SceneTest, StoryModeMovesOnAtOnceWithoutAGathering) {
    host = joined(loopbackAt(40001), "host");
    testing::internal::CaptureStdout();
    start(host, 0, 1);
    testing::internal::GetCapturedStdout();
    state(host, PoseSpec{.map = 0}, "host");
    const uint32_t revision = room.mapRevision;
    state(host, PoseSpec{.map = 1}, "host");
    EXPECT_EQ(room.matchMap, 1);
    EXPECT_EQ(room.mapRevision, revision + 1);
}

// Starts a story match on map 0. Both players report at the exit, and the host reports seeing
// both, so the next tick commits the rendezvous. committedAt and revision record that moment.
class GatheringTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        host = joined(loopbackAt(40001), "host");
        guest = joined(remoteAt(5, 40002), "guest");
        testing::internal::CaptureStdout();
        start(host, 0, 1);
        testing::internal::GetCapturedStdout();
        state(host, PoseSpec{.map = 0}, "host");
        state(guest, PoseSpec{.x = 1, .map = 0}, "guest");
        report(guest, true, {});
        report(host, true, {host.id, guest.id});
        tick();
        ASSERT_EQ(copyOf(scene.rendezvous.committed), 1u);
        committedAt = now;
        revision = room.mapRevision;
    }
    // The guest's state is sent before the host's, so the guest is already on map 1 when the
    // host's state arrives.
    void hostLoadsMap1(uint64_t at) {
        now = at;
        state(guest, PoseSpec{.map = 1}, "guest");
        state(host, PoseSpec{.map = 1}, "host");
    }
    uint64_t committedAt = 0;
    uint32_t revision = 0;
};

// The guest arrives at t. At t + 1000 the map stays 0 and the host's pose is held inactive. At t +
// 1500 the match moves to map 1, the revision rises by one and the commitment clears.
TEST_F(GatheringTest, GuestArrivalMustSettleFor1500Ms) {
    now += 100;
    state(guest, PoseSpec{.map = 1}, "guest");
    report(guest, false, {}, 1);
    const uint64_t arrivedAt = now;
    hostLoadsMap1(arrivedAt + 1000);
    EXPECT_EQ(room.matchMap, 0);
    EXPECT_EQ(copyOf(peerById(host.id)->pose.active), 0);  // the host's pose is held back meanwhile
    hostLoadsMap1(arrivedAt + 1500);
    EXPECT_EQ(room.matchMap, 1);
    EXPECT_EQ(room.mapRevision, revision + 1);
    EXPECT_EQ(copyOf(scene.rendezvous.committed), 0u);
}

// Without any arrival report, the move still happens at exactly 20000 ms after commitment, not at
// 19999.
TEST_F(GatheringTest, AdvanceHappensRegardless20SecondsAfterCommitment) {
    hostLoadsMap1(committedAt + 19999);
    EXPECT_EQ(room.matchMap, 0);
    hostLoadsMap1(committedAt + 20000);
    EXPECT_EQ(room.matchMap, 1);
}

// Arrival is ignored before commitment, with flag 2 instead of 1, or bound to an unseen state
// sequence. Only the report bound to the latest state records now.
TEST_F(SceneTest, ArrivalCountsOnlyOnceCommittedAndForTheLatestState) {
    startedMatch();
    report(guest, false, {}, 1);  // nothing committed yet
    EXPECT_EQ(copyOf(peerById(guest.id)->arrivedAt), 0u);
    report(guest, true, {});
    report(host, true, {host.id, guest.id});
    tick();
    ASSERT_EQ(copyOf(scene.rendezvous.committed), 1u);
    report(guest, false, {}, 2);  // not the commitment's flag
    ++guest.stateSequence;        // a state the server has not seen
    report(guest, false, {}, 1);
    --guest.stateSequence;
    EXPECT_EQ(copyOf(peerById(guest.id)->arrivedAt), 0u);
    report(guest, false, {}, 1);
    EXPECT_EQ(copyOf(peerById(guest.id)->arrivedAt), now);
}

// The host lists 0 instead of the guest, so only 1 of 2 participants is gathered. After 501 ms the
// guest's own exit report no longer counts, so even a full host report still gathers 1.
TEST_F(SceneTest, RendezvousNeedsEveryParticipantAtTheExit) {
    startedMatch();
    report(guest, true, {});
    report(host, true, {host.id, 0});  // the host does not see the guest at the exit
    tick();
    EXPECT_EQ(copyOf(scene.rendezvous.committed), 0u);
    EXPECT_EQ(copyOf(scene.rendezvous.participants), 2);
    EXPECT_EQ(copyOf(scene.rendezvous.gathered), 1);  // only the host itself
    now += 501;  // the guest's report is now stale
    state(host, PoseSpec{.map = 1}, "host");
    report(host, true, {host.id, guest.id});
    tick();
    EXPECT_EQ(copyOf(scene.rendezvous.gathered), 1);
    EXPECT_EQ(copyOf(scene.rendezvous.committed), 0u);
}

}  // namespace
}  // namespace mp::test
