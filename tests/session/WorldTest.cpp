// Room snapshots: which are taken, and what a new one resets.
#include <functional>

#include "client/session/StatusText.h"
#include "session/SessionHarness.h"

namespace mp::test {
namespace {

constexpr uint32_t otherId = 9;
// Slot 1 starts at 114+113=227.
constexpr size_t slot1 = worldPlayers + worldEntry;   // the second player entry

class WorldTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        connect();
    }
    bool taken(const Datagram& world) {
        // A World counts as taken only if it changes the filed tick, so each candidate must carry
        // a tick that differs from the current one.
        const uint32_t before = net->world.tickSequence;
        deliver(world);
        return net->world.tickSequence != before;
    }
    Datagram rigFrom(uint32_t sender, uint32_t sequence, uint32_t mapRevision = 1) {
        // Kind 14, 997 bytes: sequence at 16, sender at 20 and map revision at 28, followed by a
        // three-bone rig at 32.
        Datagram rig(14, 997);
        rig.u64(8, token).u32(16, sequence).u32(20, sender).u32(28, mapRevision);
        writeRig(rig, 32, 3);
        return rig;
    }
};

TEST_F(WorldTest, OnlyNewerTickSequencesAreTaken) {
    // After connect, tick is 1, so the three ticks tried are 1, 0 and 6. The member tick is not
    // advanced here.
    EXPECT_FALSE(taken(worldDatagram({token, tick, 0, 1}))) << "the same tick again";
    EXPECT_FALSE(taken(worldDatagram({token, tick - 1, 0, 1}))) << "an older tick";
    EXPECT_TRUE(taken(worldDatagram({token, tick + 5, 0, 1})));
}

TEST_F(WorldTest, SnapshotsFailingAnyCheckAreDropped) {
    using Edit = std::function<void(Datagram&)>;
    struct Case {
        const char* name;
        Edit edit;
        bool valid;
    };
    const uint32_t publicIp = platform::ipv4(8, 8, 4, 4);
    const uint32_t privateIp = platform::ipv4(192, 168, 1, 5);
    // Each case edits a fresh nextWorld, which always carries a newer tick, so the edit alone
    // decides the outcome. The byte offsets correspond to the fields named in each case.
    const Case cases[] = {
        {"unchanged", [](Datagram&) {}, true},
        {"started 2", [](Datagram& w) { w.u8(36, 2); }, false},
        {"match map 16", [](Datagram& w) { w.u8(37, 16); }, false},
        {"match map 15", [](Datagram& w) { w.u8(37, 15); }, true},
        {"story mode 2", [](Datagram& w) { w.u8(38, 2); }, false},
        {"room mode 3", [](Datagram& w) { w.u8(39, 3); }, false},
        {"sharing 2", [](Datagram& w) { w.u8(40, 2); }, false},
        {"friendly fire 2", [](Datagram& w) { w.u8(41, 2); }, false},
        {"LAN room with an endpoint state", [](Datagram& w) { w.u8(39, 1).u8(48, 4); }, false},
        {"LAN room with an address", [=](Datagram& w) { w.u8(39, 1).u32(42, publicIp); }, false},
        {"LAN room with a port", [](Datagram& w) { w.u8(39, 1).u16(46, 27920); }, false},
        {"internet room without endpoint state", [](Datagram& w) { w.u8(39, 2); }, false},
        {"internet room, state 7", [](Datagram& w) { w.u8(39, 2).u8(48, 7); }, false},
        {"internet room, direct", [=](Datagram& w) { w.u8(39, 2).u8(48, 2).u32(42, publicIp).u16(46, 27920); }, true},
        {"internet room, direct with sharing",
         [=](Datagram& w) { w.u8(39, 2).u8(48, 2).u8(40, 1).u32(42, publicIp).u16(46, 27920); }, true},
        {"internet room, direct without port", [=](Datagram& w) { w.u8(39, 2).u8(48, 2).u32(42, publicIp); }, false},
        {"internet room, direct private address",
         [=](Datagram& w) { w.u8(39, 2).u8(48, 2).u32(42, privateIp).u16(46, 27920); }, false},
        {"internet room, relay", [=](Datagram& w) { w.u8(39, 2).u8(48, 3).u32(42, publicIp).u16(46, 40000); }, true},
        {"internet room, relay with sharing",
         [=](Datagram& w) { w.u8(39, 2).u8(48, 3).u8(40, 1).u32(42, publicIp).u16(46, 40000); }, false},
        {"internet room, no public address", [](Datagram& w) { w.u8(39, 2).u8(48, 4); }, true},
        {"internet room, no public address but a port", [](Datagram& w) { w.u8(39, 2).u8(48, 4).u16(46, 1); }, false},
        {"internet room, relay silent with address",
         [=](Datagram& w) { w.u8(39, 2).u8(48, 5).u32(42, publicIp); }, false},
        {"door changed, position 2", [](Datagram& w) { w.u32(49, 3).u8(53, 2); }, true},
        {"door changed without position", [](Datagram& w) { w.u32(49, 3).u8(53, 0); }, false},
        {"door changed, position 3", [](Datagram& w) { w.u32(49 + 60, 3).u8(53 + 60, 3); }, false},
        {"door never changed with a position", [](Datagram& w) { w.u8(53, 1); }, false},
        {"player with invalid pose", [](Datagram& w) { w.u8(worldPlayers + 36 + 28, 2); }, false},
        {"player with NaN position", [](Datagram& w) { w.f32(worldPlayers + 36, __builtin_nanf("")); }, false},
        {"player with unnamed entry", [](Datagram& w) { w.fill(worldPlayers + 12, 0, 24); }, false},
        {"player name without terminator", [](Datagram& w) { w.fill(worldPlayers + 12, 'a', 24); }, false},
        {"player name with percent", [](Datagram& w) { w.text(worldPlayers + 12, "a%n"); }, false},
        {"empty slot with garbage is not looked at", [](Datagram& w) { w.u8(slot1 + 36 + 28, 9); }, true},
        {"skin revision without sharing",
         [](Datagram& w) { w.u32(worldPlayers + 8, 4).text(worldPlayers + 36 + 33, "hero.mdl"); }, false},
        {"skin revision with sharing",
         [](Datagram& w) { w.u8(40, 1).u32(worldPlayers + 8, 4).text(worldPlayers + 36 + 33, "hero.mdl"); }, true},
        {"skin revision without skin", [](Datagram& w) { w.u8(40, 1).u32(worldPlayers + 8, 4); }, false},
        {"skin revision for an empty slot", [](Datagram& w) { w.u8(40, 1).u32(slot1 + 8, 4); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // nextWorld advances tick even when the World is then dropped; the gap this leaves is
        // harmless, because any newer tick is accepted.
        Datagram world = nextWorld(0);
        c.edit(world);
        EXPECT_EQ(taken(world), c.valid);
    }
}

TEST_F(WorldTest, NewMapRevisionOrHostStartsTheSceneOver) {
    struct Case {
        const char* name;
        uint32_t host;
        uint32_t mapRevision;
        bool reset;
    };
    const Case cases[] = {
        {"same revision and host", 0, 1, false},
        {"new map revision", 0, 2, true},
        {"new host", ownId, 1, true},
    };
    // Each case rebuilds the Network and resets tick so that it starts from a fresh connect.
    // connect filed host 0 and revision 1, which is why the first case changes nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        net = std::make_unique<Network>();
        ASSERT_TRUE(net->start());
        ASSERT_TRUE(platform::localAddress(net->socket, clientAddress));
        clientAddress.ip = platform::loopbackIp;
        net->setName("Tester");
        tick = 0;
        connect();

        // A kind-16 datagram with sequence 40 puts incoming scene state in place, so a reset can
        // be seen when the sequence drops back to 0.
        Datagram props(16, 233);
        props.u64(8, token).u32(16, 40).u32(20, 1);
        deliver(props);
        ASSERT_EQ(val(net->incomingScene.props.sequence), 40u);
        // Outgoing state and host timers are set by hand so that the next World shows whether it
        // clears them.
        net->outgoingScene.actions.actions[0].id = 12;
        net->outgoingScene.worldObjectCount = 3;
        net->hostTimers.nextHunters = now + 50;

        Datagram world = worldDatagram({token, ++tick, c.host, c.mapRevision});
        addWorldPlayer(world, 0, ownId, "Tester");
        deliver(world);
        ASSERT_EQ(val(net->world.tickSequence), tick);
        EXPECT_EQ(net->incomingScene.props.sequence == 0, c.reset);
        EXPECT_EQ(net->outgoingScene.actions.actions[0].id == 0, c.reset);
        EXPECT_EQ(net->outgoingScene.worldObjectCount == 0, c.reset);
        EXPECT_EQ(net->hostTimers.nextHunters == 0, c.reset);
        // An emptied packet still carries its header.
        EXPECT_EQ(val(net->incomingScene.props.header.kind), 16);
        EXPECT_EQ(val(net->outgoingScene.actions.header.kind), 21);
        EXPECT_EQ(val(net->incomingScene.hunterRigs[127].header.kind), 20);
    }
}

TEST_F(WorldTest, PlayerSlotSceneIsDroppedWhenThePlayerChangesOrIsGone) {
    struct Case {
        const char* name;
        uint32_t id;
        PoseFields pose;
        uint32_t mapRevision;
        bool kept;
    };
    const Case cases[] = {
        {"same player, active", otherId, PoseFields{}, 1, true},
        {"same player in a scripted sequence", otherId, PoseFields{.active = 0, .sequence = 1}, 1, true},
        {"same player, neither active nor in a sequence", otherId, PoseFields{.active = 0}, 1, false},
        {"another player in the slot", otherId + 1, PoseFields{}, 1, false},
        {"new map revision", otherId, PoseFields{}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The World delivered first reuses the current map revision, so only the second World of
        // each iteration can cause a reset, including after the new-revision case.
        Datagram before = worldDatagram({token, ++tick, 0, net->world.mapRevision});
        addWorldPlayer(before, 0, ownId, "Tester");
        addWorldPlayer(before, 1, otherId, "Other");
        deliver(before);
        // The rig sequence 100+tick is different in every iteration. The rig lands in rigs[1]
        // because the sender occupies slot 1.
        deliver(rigFrom(otherId, 100 + tick, net->world.mapRevision));
        ASSERT_EQ(val(net->rigs[1].senderId), otherId);

        Datagram after = worldDatagram({token, ++tick, 0, c.mapRevision});
        addWorldPlayer(after, 0, ownId, "Tester");
        addWorldPlayer(after, 1, c.id, "Other", c.pose);
        deliver(after);
        ASSERT_EQ(val(net->world.tickSequence), tick);
        // The slot's rig data is kept only while the same player stays in the slot, either active
        // or in a sequence, under the same map revision.
        EXPECT_EQ(net->rigs[1].senderId == otherId, c.kept);
        EXPECT_EQ(val(net->rigs[1].header.kind), 14);
    }
}

TEST_F(WorldTest, PendingRequestsEndWhenTheRoomHasTakenThem) {
    // Naming ownId as host makes this client the host, so it can make the requests that follow.
    deliver(nextWorld(ownId));
    ASSERT_TRUE(net->setFriendlyFire(true));
    const uint32_t requested = net->pendingFriendlyFire.sequence;
    ASSERT_TRUE(net->requestStart(4, false));

    Datagram echoed = nextWorld(ownId);
    // Offset 32 holds the friendly-fire sequence, so this World reports the client's own request
    // back to it.
    echoed.u32(32, requested);
    deliver(echoed);
    EXPECT_FALSE(net->pendingFriendlyFire.pending) << "the room reports our request";
    EXPECT_TRUE(net->pendingStart.pending);

    // A World with started 1, map 4 and revision 2 shows the requested match running, which ends
    // the pending start.
    deliver(nextWorld(ownId, 1, 4, 2));
    EXPECT_FALSE(net->pendingStart.pending) << "the match runs";
}

TEST_F(WorldTest, PendingRequestsEndWhenThisPlayerIsNoLongerHost) {
    deliver(nextWorld(ownId));
    ASSERT_TRUE(net->setFriendlyFire(true));
    ASSERT_TRUE(net->requestStart(4, false));
    // Handing the host to another player clears both pending requests without any echo from the
    // room.
    deliver(nextWorld(otherId));
    EXPECT_FALSE(net->pendingStart.pending);
    EXPECT_FALSE(net->pendingFriendlyFire.pending);
}

}  // namespace
}  // namespace mp::test
