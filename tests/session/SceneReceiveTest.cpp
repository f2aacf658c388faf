// Relayed scene packets: who may send what, and when a copy replaces the stored one.
#include <functional>

#include "session/SessionHarness.h"

namespace mp::test {
namespace {

// Checks how the session files relayed scene packets into rigs and incomingScene. Each test builds
// a fresh session in a room holding this player, a host and a guest. One helper per kind builds
// the packet; a case may deliver earlier packets first, and the test then checks whether the
// packet was stored. The cases cover who may send each kind: any player listed in World, only the
// host, or the own id echoed back. They also cover checks on counts, states and names, the match
// state and map revision from World, and sequence rules: older copies are dropped, equal ones
// sometimes accepted.
constexpr uint32_t hostId = 9;
constexpr uint32_t guestId = 11;
constexpr uint32_t strangerId = 42;   // not in World
// World slots for host and guest; slot 0 holds the own player, and the per-slot arrays in the
// session are indexed the same way.
constexpr int hostSlot = 1;
constexpr int guestSlot = 2;

// Becomes the World's host, match-started flag, map and friendly-fire setting. The defaults give a
// running match on map 2 with the guest not host and friendly fire off.
struct RoomSetup {
    uint32_t host = hostId;
    uint8_t started = 1;
    uint8_t map = 2;
    uint8_t friendlyFire = 0;
};

class SceneReceiveTest : public SessionTest {
protected:
    // A new session in a room with a host and a guest besides this player.
    void fresh(const RoomSetup& room = {}) {
        // A new Network each time keeps packets stored by an earlier case from leaking into the
        // next one.
        net = std::make_unique<Network>();
        ASSERT_TRUE(net->start());
        ASSERT_TRUE(platform::localAddress(net->socket, clientAddress));
        // The port stays as bound and the IP becomes loopback, since both ends run on this
        // machine.
        clientAddress.ip = platform::loopbackIp;
        net->setName("Tester");
        tick = 0;
        connect();
        // ++tick makes this World newer than the one connect delivered, so its room settings and
        // the three players replace it.
        Datagram world = worldDatagram({token, ++tick, room.host, 1, room.started, room.map, room.friendlyFire});
        addWorldPlayer(world, 0, ownId, "Tester", PoseFields{.map = room.map});
        addWorldPlayer(world, hostSlot, hostId, "Host", PoseFields{.map = room.map});
        addWorldPlayer(world, guestSlot, guestId, "Guest", PoseFields{.map = room.map});
        deliver(world);
        ASSERT_EQ(val(net->world.tickSequence), tick);
    }
};

using Build = std::function<Datagram()>;

// Kind 14.
Datagram rig(uint32_t sender, uint32_t sequence, uint8_t bones = 3, uint32_t mapRevision = 1) {
    // A rig is kind 14 and 997 bytes: token at 8, sequence at 16, sender at 20, map revision at
    // 28, and the rig from 32 with its bone count.
    Datagram d(14, 997);
    d.u64(8, SessionTest::token).u32(16, sequence).u32(20, sender).u32(28, mapRevision);
    writeRig(d, 32, bones);
    return d;
}

TEST_F(SceneReceiveTest, PlayerRigs) {
    struct Case {
        const char* name;
        std::vector<Datagram> earlier;
        Datagram packet;
        bool stored;
    };
    // The earlier rig has 4 bones, so a refused later packet can't match the guest slot by chance.
    const Case cases[] = {
        {"from another player", {}, rig(guestId, 5), true},
        {"own rig echoed", {}, rig(ownId, 5), false},
        {"without sender", {}, rig(0, 5), false},
        {"from a player not in World", {}, rig(strangerId, 5), false},
        {"for another map revision", {}, rig(guestId, 5, 3, 2), false},
        {"no bones", {}, rig(guestId, 5, 0), false},
        {"61 bones", {}, rig(guestId, 5, 61), false},
        {"older than the stored one", {rig(guestId, 6, 4)}, rig(guestId, 5), false},
        {"same as the stored one", {rig(guestId, 6, 4)}, rig(guestId, 6), false},
        {"newer than the stored one", {rig(guestId, 6, 4)}, rig(guestId, 7), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        for (const Datagram& d : c.earlier) deliver(d);
        deliver(c.packet);
        const RigPacket& slot = net->rigs[guestSlot];
        // Stored means the guest slot holds the packet byte for byte; rigs from any other sender,
        // or refused rigs, leave it different.
        const bool stored = std::memcmp(&slot, c.packet.data(), sizeof slot) == 0;
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(val(net->rigs[0].senderId), 0u) << "nothing in the own slot";
    }
}

// Kind 22 with one action.
Datagram actions(uint32_t sender, uint32_t sequence, uint8_t type, uint32_t target = 0) {
    // Actions are kind 22 and 1148 bytes; token, sequence and sender sit at 8, 16 and 20, the map
    // revision at 24, and one action has id 500 + sequence.
    Datagram d(22, 1148);
    d.u64(8, SessionTest::token).u32(16, sequence).u32(20, sender).u32(24, 1);
    writeAction(d, 0, 500 + sequence, type, target);
    return d;
}

TEST_F(SceneReceiveTest, ActionsAreFilteredBySenderAndRoomSettings) {
    struct Case {
        const char* name;
        RoomSetup room;
        Datagram packet;
        int slot;
        bool kept;
    };
    const RoomSetup friendlyFire{.friendlyFire = 1};
    const RoomSetup ownHost{.host = ownId};
    // Type 1 is taken from any player; type 2 aimed at this player only from the host; type 8 only
    // with friendly fire on. An own echo is kept only when this player is host and only for type
    // 1, not type 7; type 14 is unknown.
    const Case cases[] = {
        {"guest hurts a hunter", {}, actions(guestId, 1, 1), guestSlot, true},
        {"guest claims a hunter hurt a player", {}, actions(guestId, 1, 2, ownId), guestSlot, false},
        {"host reports a hunter hurt a player", {}, actions(hostId, 1, 2, ownId), hostSlot, true},
        {"friendly fire while it is off", {}, actions(guestId, 1, 8, ownId), guestSlot, false},
        {"friendly fire while it is on", friendlyFire, actions(guestId, 1, 8, ownId), guestSlot, true},
        {"own damage echoed to a guest", {}, actions(ownId, 1, 1), 0, false},
        {"own damage echoed to the host", ownHost, actions(ownId, 1, 1), 0, true},
        {"own kill report echoed to the host", ownHost, actions(ownId, 1, 7), 0, false},
        {"unknown action type", {}, actions(guestId, 1, 14), guestSlot, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh(c.room);
        deliver(c.packet);
        const ActionsPacket& stored = net->incomingScene.actions[c.slot];
        // Refused or not, the packet is filed in its sender's slot; only the refused action is
        // wiped.
        EXPECT_EQ(val(stored.senderId), readAt<uint32_t>(c.packet.data(), 20)) << "the packet is filed";
        EXPECT_EQ(stored.actions[0].id != 0, c.kept);
        if (!c.kept) {
            const Action none{};
            EXPECT_EQ(std::memcmp(&stored.actions[0], &none, sizeof none), 0) << "a refused action is zeroed";
        }
    }
}

TEST_F(SceneReceiveTest, ActionsPacketsAreFiledOncePerStateSequence) {
    struct Case {
        const char* name;
        Datagram packet;
        bool stored;
    };
    // Offset 24 carries the map revision, so 2 does not match the room's revision 1.
    Datagram otherRevision = actions(guestId, 9, 1);
    otherRevision.u32(24, 2);
    const Case cases[] = {
        {"older", actions(guestId, 4, 1), false},
        {"repeated", actions(guestId, 5, 1), false},
        {"newer", actions(guestId, 6, 1), true},
        {"from nobody", actions(0, 9, 1), false},
        {"from a stranger", actions(strangerId, 9, 1), false},
        {"for another map revision", otherRevision, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        deliver(actions(guestId, 5, 1));
        deliver(c.packet);
        // A guest packet with sequence 5 is filed first, so only a strictly newer one from a
        // listed player replaces it.
        EXPECT_EQ(net->incomingScene.actions[guestSlot].stateSequence != 5, c.stored);
    }
}

// Kind 18.
Datagram hunters(uint32_t sender, uint32_t sequence, uint8_t group) {
    // Hunters are kind 18 and 1121 bytes: sender at 20, map revision at 28, group at 32, and the
    // first hunter from 33.
    Datagram d(18, 1121);
    d.u64(8, SessionTest::token).u32(16, sequence).u32(20, sender).u32(28, 1).u8(32, group);
    writeHunter(d, 33, 10.0f);
    return d;
}

// Kind 24.
Datagram identities(uint32_t host, uint32_t sequence, uint8_t group) {
    // Identities are kind 24 and 989 bytes: host at 20, map revision at 24, group at 28, then
    // 96-byte entries from 29, each two 48-byte names.
    Datagram d(24, 989);
    d.u64(8, SessionTest::token).u32(16, sequence).u32(20, host).u32(24, 1).u8(28, group);
    d.text(29, "guard_01").text(29 + 48, "guard.mdl");
    return d;
}

// Kind 20.
Datagram hunterRig(uint32_t sender, uint32_t sequence, uint8_t hunter, uint8_t mode) {
    // A hunter rig is kind 20 and 1033 bytes: hunter number at 32, mode at 33, hunter data from 34
    // and a 5-bone rig from 68.
    Datagram d(20, 1033);
    d.u64(8, SessionTest::token).u32(16, sequence).u32(20, sender).u32(28, 1).u8(32, hunter).u8(33, mode);
    writeHunter(d, 34, 4.0f);
    writeRig(d, 68, 5);
    return d;
}

TEST_F(SceneReceiveTest, HunterPacketsComeOnlyFromTheHost) {
    struct Case {
        const char* name;
        std::vector<Datagram> earlier;
        Datagram packet;
        std::function<bool(const IncomingScene&)> stored;   // the packet is filed where it belongs
        bool expected;
    };
    // Each probe checks the slot where a valid packet would go: hunters and identities by group,
    // host rigs by hunter number minus one, and execution rigs by the sender's World slot.
    auto group = [](int g, uint32_t sequence) {
        return [=](const IncomingScene& s) { return s.hunters[g].stateSequence == sequence; };
    };
    auto identityGroup = [](int g, uint32_t sequence) {
        return [=](const IncomingScene& s) { return s.hunterIdentities[g].stateSequence == sequence; };
    };
    auto hostRig = [](int hunter, uint32_t sequence) {
        return [=](const IncomingScene& s) { return s.hunterRigs[hunter - 1].stateSequence == sequence; };
    };
    auto playerRig = [](int slot, uint32_t sequence) {
        return [=](const IncomingScene& s) { return s.playerHunterRigs[slot].stateSequence == sequence; };
    };
    Datagram badHunter = hunters(hostId, 3, 0);
    // Offset 24 within the hunter entry is set to state 3, which is refused.
    badHunter.u8(33 + 24, 3);   // state 3
    Datagram badClip = hunters(hostId, 3, 1);
    badClip.i16(33 + 31, 20);   // clip time without a clip
    Datagram namedBeyond128 = identities(hostId, 3, 12);
    // With ten entries per group, as the send test's 25 names in three groups show, entry 8 of
    // group 12 is index 128, one past 128 hunters.
    namedBeyond128.text(29 + 8 * 96, "guard_129").text(29 + 8 * 96 + 48, "guard.mdl");
    Datagram percentName = identities(hostId, 3, 2);
    percentName.text(29 + 96, "gu%ard").text(29 + 96 + 48, "guard.mdl");
    Datagram halfNamed = identities(hostId, 3, 2);
    // Only the first name is set, which is not enough to accept the entry.
    halfNamed.text(29 + 96, "guard_02");
    Datagram rigWithoutBones = hunterRig(hostId, 3, 5, 1);
    // The rig's bone count lies 4 bytes into the rig, so this leaves the rig with no bones.
    rigWithoutBones.u8(68 + 4, 0);

    // Hunter groups 0 to 3 and identity groups 0 to 12 are accepted. Hunter rigs take numbers 1 to
    // 128 and modes 1 or 2. Mode 2 is an execution rig that any listed player except this one may
    // send.
    const Case cases[] = {
        {"hunters from the host", {}, hunters(hostId, 3, 0), group(0, 3), true},
        {"hunters from a guest", {}, hunters(guestId, 3, 0), group(0, 3), false},
        {"hunter group 4", {}, hunters(hostId, 3, 4), group(0, 3), false},
        {"hunter in state 3", {}, badHunter, group(0, 3), false},
        {"hunter with clip time but no clip", {}, badClip, group(1, 3), false},
        {"hunters older", {hunters(hostId, 4, 0)}, hunters(hostId, 3, 0), group(0, 3), false},
        {"identities from the host", {}, identities(hostId, 3, 12), identityGroup(12, 3), true},
        {"identities from a guest", {}, identities(guestId, 3, 0), identityGroup(0, 3), false},
        {"identity group 13", {}, identities(hostId, 3, 13), identityGroup(0, 3), false},
        {"identity named beyond hunter 128", {}, namedBeyond128, identityGroup(12, 3), false},
        {"identity with a percent sign", {}, percentName, identityGroup(2, 3), false},
        {"identity with one name", {}, halfNamed, identityGroup(2, 3), false},
        {"identities repeated", {identities(hostId, 3, 1)}, identities(hostId, 3, 1), identityGroup(1, 3), true},
        {"identities older", {identities(hostId, 4, 1)}, identities(hostId, 3, 1), identityGroup(1, 3), false},
        {"host's hunter rig", {}, hunterRig(hostId, 3, 128, 1), hostRig(128, 3), true},
        {"host's hunter rig from a guest", {}, hunterRig(guestId, 3, 5, 1), hostRig(5, 3), false},
        {"hunter rig for hunter 0", {}, hunterRig(hostId, 3, 0, 1), hostRig(1, 3), false},
        {"hunter rig for hunter 129", {}, hunterRig(hostId, 3, 129, 1), hostRig(128, 3), false},
        {"hunter rig in mode 3", {}, hunterRig(hostId, 3, 5, 3), hostRig(5, 3), false},
        {"hunter rig without bones", {}, rigWithoutBones, hostRig(5, 3), false},
        {"host's hunter rig not newer", {hunterRig(hostId, 3, 5, 1)}, hunterRig(hostId, 2, 5, 1), hostRig(5, 2), false},
        {"guest's execution rig", {}, hunterRig(guestId, 3, 5, 2), playerRig(guestSlot, 3), true},
        {"own execution rig echoed", {}, hunterRig(ownId, 3, 5, 2), playerRig(0, 3), false},
        {"execution rig from a stranger", {}, hunterRig(strangerId, 3, 5, 2), playerRig(3, 3), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        for (const Datagram& d : c.earlier) deliver(d);
        deliver(c.packet);
        EXPECT_EQ(c.stored(net->incomingScene), c.expected);
    }
}

// Kind 16: the room's props of map 0.
Datagram props(uint32_t sequence) {
    Datagram d(16, 233);
    d.u64(8, SessionTest::token).u32(16, sequence).u32(20, 1);
    return d;
}

TEST_F(SceneReceiveTest, PropsMustBeConsistent) {
    using Edit = std::function<void(Datagram&)>;
    struct Case {
        const char* name;
        Edit edit;
        bool stored;
    };
    // Swing doors are 20 bytes each from offset 33, so the fifth starts at 33 + 4 * 20 = 113.
    const size_t swing = 33 + 20 * 4;   // the fifth swing door
    // Props are accepted only when revision, owner and state appear together, or all are absent. A
    // swing door needs a revision, an owner and a rotation; an unchanged door must have none.
    const Case cases[] = {
        {"nothing changed yet", [](Datagram&) {}, true},
        {"prop moved by a player", [](Datagram& d) { d.u32(24, 1).u32(28, hostId).u8(32, 2); }, true},
        {"prop revision without state", [](Datagram& d) { d.u32(24, 1).u32(28, hostId); }, false},
        {"prop revision without owner", [](Datagram& d) { d.u32(24, 1).u8(32, 1); }, false},
        {"prop state 3", [](Datagram& d) { d.u32(24, 1).u32(28, hostId).u8(32, 3); }, false},
        {"prop state without revision", [](Datagram& d) { d.u8(32, 1); }, false},
        {"swing door pushed", [=](Datagram& d) { d.u32(swing, 2).u32(swing + 4, guestId).i16(swing + 14, 32767); }, true},
        {"swing door pushed too fast",
         [=](Datagram& d) { d.u32(swing, 2).u32(swing + 4, guestId).i16(swing + 14, 32767).f32(swing + 16, 21); },
         false},
        {"swing door without rotation", [=](Datagram& d) { d.u32(swing, 2).u32(swing + 4, guestId); }, false},
        {"swing door without owner", [=](Datagram& d) { d.u32(swing, 2).i16(swing + 14, 32767); }, false},
        {"unchanged swing door with a rotation", [=](Datagram& d) { d.i16(swing + 14, 32767); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Props are only taken on map 0, so each case builds a room on that map.
        fresh(RoomSetup{.map = 0});
        Datagram d = props(7);
        c.edit(d);
        deliver(d);
        EXPECT_EQ(net->incomingScene.props.sequence == 7, c.stored);
    }
}

TEST_F(SceneReceiveTest, PropsOnlyForMapZeroAndNewerTicks) {
    fresh(RoomSetup{.map = 3});
    deliver(props(7));
    EXPECT_EQ(val(net->incomingScene.props.sequence), 0u) << "match map 3";

    fresh(RoomSetup{.map = 0});
    deliver(props(7));
    deliver(props(6));
    EXPECT_EQ(val(net->incomingScene.props.sequence), 7u);
    // Offset 20 is the map revision here; 2 does not match the room, so sequence 8 stays unfiled
    // until a matching copy arrives.
    Datagram otherRevision = props(8);
    otherRevision.u32(20, 2);
    deliver(otherRevision);
    EXPECT_EQ(val(net->incomingScene.props.sequence), 7u);
    deliver(props(8));
    EXPECT_EQ(val(net->incomingScene.props.sequence), 8u);
}

// Kind 37 for map 2: the next map is 3.
Datagram rendezvous(uint8_t nextMap, uint8_t gathered, uint8_t participants, uint32_t committed = 0,
                    uint32_t commitTime = 0) {
    // The rendezvous is kind 37 and 63 bytes: revision at 16, commitment at 20, commit time at 24,
    // this player at 28, host at 32, and next map, gathered and taking-part counts at 60, 61 and
    // 62.
    Datagram d(37, 63);
    d.u64(8, SessionTest::token).u32(16, 1).u32(20, committed).u32(24, commitTime);
    d.u32(28, SessionTest::ownId).u32(32, hostId).u8(60, nextMap).u8(61, gathered).u8(62, participants);
    return d;
}

TEST_F(SceneReceiveTest, Rendezvous) {
    struct Case {
        const char* name;
        RoomSetup room;
        std::vector<Datagram> earlier;
        Datagram packet;
        bool stored;
    };
    Datagram otherRevision = rendezvous(3, 1, 2);
    otherRevision.u32(16, 2);
    // Accepted only in a running match, when the next map is 3, and with gathered at most
    // taking-part and taking-part at most 8. Once committed, only an identical repeat is accepted.
    const Case cases[] = {
        {"gathering", {}, {}, rendezvous(3, 1, 2), true},
        {"before the match", RoomSetup{.started = 0}, {}, rendezvous(3, 1, 2), false},
        {"wrong next map", {}, {}, rendezvous(2, 1, 2), false},
        {"more gathered than taking part", {}, {}, rendezvous(3, 3, 2), false},
        {"nine taking part", {}, {}, rendezvous(3, 1, 9), false},
        {"another map revision", {}, {}, otherRevision, false},
        {"commitment repeated", {}, {rendezvous(3, 2, 2, 1, 900)}, rendezvous(3, 2, 2, 1, 900), true},
        {"commitment changed", {}, {rendezvous(3, 2, 2, 1, 900)}, rendezvous(3, 2, 2, 1, 950), false},
        {"commitment withdrawn", {}, {rendezvous(3, 2, 2, 1, 900)}, rendezvous(3, 1, 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh(c.room);
        for (const Datagram& d : c.earlier) deliver(d);
        deliver(c.packet);
        // All 63 bytes are compared, so a refused packet must leave the stored copy as it was.
        EXPECT_EQ(std::memcmp(&net->incomingScene.rendezvous, c.packet.data(), 63) == 0, c.stored);
    }
}

// Kind 30.
Datagram checkpoint(uint32_t sequence, bool rotation = true) {
    // A checkpoint is kind 30 and 60 bytes: revision at 16, sequence at 20, a 64-bit id at 24, a
    // position from 32, and a nonzero float at 56 as the rotation.
    Datagram d(30, 60);
    d.u64(8, SessionTest::token).u32(16, 1).u32(20, sequence).u64(24, 0xC4EC4);
    d.vec(32, 1, 2, 3);
    if (rotation) d.f32(44 + 12, 1.0f);
    return d;
}

TEST_F(SceneReceiveTest, AgreedCheckpoint) {
    struct Case {
        const char* name;
        RoomSetup room;
        std::vector<Datagram> earlier;
        Datagram packet;
        bool stored;
    };
    Datagram withoutId = checkpoint(5);
    withoutId.u64(24, 0);
    const Case cases[] = {
        {"valid", {}, {}, checkpoint(5), true},
        {"before the match", RoomSetup{.started = 0}, {}, checkpoint(5), false},
        {"without rotation", {}, {}, checkpoint(5, false), false},
        {"without id", {}, {}, withoutId, false},
        {"older than the stored one", {}, {checkpoint(6)}, checkpoint(5), false},
        {"newer than the stored one", {}, {checkpoint(4)}, checkpoint(5), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh(c.room);
        for (const Datagram& d : c.earlier) deliver(d);
        deliver(c.packet);
        EXPECT_EQ(net->incomingScene.checkpoint.checkpointSequence == 5, c.stored);
    }
}

// Kind 26 with one numbered object.
Datagram objects(uint32_t sequence, uint8_t batch) {
    // Object batches are kind 26 and 1033 bytes: revision at 20, batch index at 24, then 84-byte
    // entries from 25, each with a 64-byte name, a number at +64, a position at +68 and bytes at
    // +80, +81 and +83.
    Datagram d(26, 1033);
    d.u64(8, SessionTest::token).u32(16, sequence).u32(20, 1).u8(24, batch);
    d.text(25, "door_cell_04").u32(25 + 64, 3).vec(25 + 68, 1, 2, 3).u8(25 + 80, 1).u8(25 + 81, 2);
    return d;
}

TEST_F(SceneReceiveTest, WorldObjectBatches) {
    using Edit = std::function<void(Datagram&)>;
    struct Case {
        const char* name;
        Edit edit;
        bool stored;
    };
    // The second entry starts 84 bytes on; with number 0 it is skipped even though every other
    // byte is 0xFF.
    const size_t second = 25 + 84;
    const Case cases[] = {
        {"valid", [](Datagram&) {}, true},
        {"object of class 3", [](Datagram& d) { d.u8(25 + 80, 3); }, false},
        {"object pending 2", [](Datagram& d) { d.u8(25 + 83, 2); }, false},
        {"object pending 1", [](Datagram& d) { d.u8(25 + 83, 1); }, true},
        {"object without name", [](Datagram& d) { d.fill(25, 0, 64); }, false},
        {"object far away", [](Datagram& d) { d.f32(25 + 68, 20000); }, false},
        {"unnumbered entry with garbage", [=](Datagram& d) { d.fill(second, 0xFF, 84).u32(second + 64, 0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        Datagram d = objects(7, 21);
        c.edit(d);
        deliver(d);
        EXPECT_EQ(net->incomingScene.worldObjects[21].sequence == 7, c.stored);
    }

    fresh();
    // Batch 22 is refused outright, and no slot gets filed, while 21 is accepted; 22 batches of 12
    // match the 264-object limit on the send side.
    deliver(objects(7, 22));
    for (const WorldObjectBatch& batch : net->incomingScene.worldObjects) EXPECT_EQ(val(batch.sequence), 0u);
    deliver(objects(7, 4));
    deliver(objects(6, 4));
    EXPECT_EQ(val(net->incomingScene.worldObjects[4].sequence), 7u) << "an older snapshot";
}

}  // namespace
}  // namespace mp::test
