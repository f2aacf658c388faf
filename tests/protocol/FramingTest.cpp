/*
 * Tests datagram framing and sequence ordering. classifyDatagram returns a kind only when the
 * magic, version 23, an assigned kind and that kind's exact length all match, and returns 0
 * otherwise. packetLength gives each kind's single length, and makePacket, setPacketToken and
 * setPacketKind stamp headers. The packed records are checked against wire images built with
 * ByteWriter. advanceSequence and isNewer define the wrap-aware sequence order the other tests
 * rely on.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ByteWriter.h"
#include "protocol/Framing.h"
#include "protocol/Sequence.h"

namespace mp {
namespace {

struct KindLength {
    uint16_t kind;
    size_t length;
};
// Every assigned kind and its one datagram length.
constexpr KindLength catalogue[] = {
    {1, 16},    {2, 59},    {3, 40},    {4, 28},    {5, 190},   {6, 1018},  {7, 190},   {8, 28},   {9, 164},
    {10, 880},  {11, 20},   {12, 19},   {13, 997},  {14, 997},  {15, 233},  {16, 233},  {17, 1121}, {18, 1121},
    {19, 1033}, {20, 1033}, {21, 1148}, {22, 1148}, {23, 989},  {24, 989},  {25, 1033}, {26, 1033}, {29, 101},
    {30, 60},   {32, 32},   {33, 72},   {34, 28},   {35, 21},   {36, 62},   {37, 63},
};

TEST(Framing, EveryKindIsRecognisedAtItsOwnLengthOnly) {
    for (const KindLength& entry : catalogue) {
        ByteWriter datagram;
        // The body stays zero, which shows classification depends on the header and the length
        // alone.
        datagram.header(entry.kind);
        // Every length from 0 to maxDatagram is tried, and only the entry's own length may return
        // the kind; many kinds share lengths, so length alone never decides.
        for (size_t length = 0; length <= maxDatagram; ++length) {
            const uint16_t expected = length == entry.length ? entry.kind : 0;
            ASSERT_EQ(classifyDatagram(datagram.data, length), expected) << "kind " << entry.kind << " length " << length;
        }
        EXPECT_EQ(packetLength(entry.kind), entry.length);
    }
}

TEST(Framing, UnassignedKindsHaveNoLength) {
    // Kinds 27, 28 and 31 are gaps inside the range, while 0 and everything from 38 up are
    // unassigned.
    for (uint16_t kind : {0, 27, 28, 31, 38, 0xFFFF}) EXPECT_EQ(packetLength(kind), 0u) << kind;
    size_t assigned = 0;
    // Counting the kinds below 64 that have a length proves the catalogue lists every one of them.
    for (uint16_t kind = 0; kind < 64; ++kind) assigned += packetLength(kind) != 0;
    EXPECT_EQ(assigned, std::size(catalogue));
}

TEST(Framing, DropsWrongHeaders) {
    struct Case {
        const char* what;
        const char* magic;
        uint16_t version;
        uint16_t kind;
        size_t length;
    };
    const Case cases[] = {
        {"version 22", "KRVP", 22, kState, 190},
        {"version 24", "KRVP", 24, kState, 190},
        {"lower-case magic", "krvp", 23, kState, 190},
        {"other magic", "KRVS", 23, kState, 190},
        {"hello at discover length", "KRVP", 23, kHello, 16},
        {"state at welcome length", "KRVP", 23, kState, 28},
        {"chat log at world length", "KRVP", 23, kChatLog, 1018},
        {"kind 0 at a shared length", "KRVP", 23, 0, 28},
        {"unassigned kind 27 at 1033", "KRVP", 23, 27, 1033},
        {"relay kind at another length", "KRVP", 23, kWorldObjectsDown, 1121},
    };
    for (const Case& c : cases) {
        ByteWriter datagram;
        datagram.bytes(c.magic, 4).u16(c.version).u16(c.kind);
        EXPECT_EQ(classifyDatagram(datagram.data, c.length), 0) << c.what;
    }
    // Null data is refused even at a valid length.
    EXPECT_EQ(classifyDatagram(nullptr, 190), 0);
}

TEST(Framing, SharedLengthsAreDecidedByKind) {
    // Length 28 is shared by three kinds and 1033 by four; each is still classified as its own
    // kind.
    for (uint16_t kind : {kWelcome, kRoomFull, kHostCodeRefused}) {
        ByteWriter datagram;
        datagram.header(kind);
        EXPECT_EQ(classifyDatagram(datagram.data, 28), kind);
    }
    for (uint16_t kind : {kHunterRigUp, kHunterRigDown, kWorldObjectsUp, kWorldObjectsDown}) {
        ByteWriter datagram;
        datagram.header(kind);
        EXPECT_EQ(classifyDatagram(datagram.data, 1033), kind);
    }
}

TEST(Framing, MadePacketHasHeaderAndZeroBody) {
    const StatePacket state = makePacket<StatePacket>(kLeave);
    ByteWriter expected;
    // The 8 header bytes and 182 zero bytes make up the 190-byte record.
    expected.header(kLeave).zeros(190 - 8);
    EXPECT_EQ(std::memcmp(&state, expected.data, sizeof state), 0);
    EXPECT_EQ(classifyDatagram(&state, sizeof state), kLeave);

    // A kind the record cannot carry yields a packet nobody accepts.
    const StatePacket wrong = makePacket<StatePacket>(kChat);
    EXPECT_EQ(classifyDatagram(&wrong, sizeof wrong), 0);
}

TEST(Framing, TokenAndKindAreRestampedInPlace) {
    RigPacket rig = makePacket<RigPacket>(kRigUp);
    rig.stateSequence = 7;
    setPacketToken(&rig, 0x1122334455667788ull);
    setPacketKind(&rig, kRigDown);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&rig);
    // The kind sits in bytes 6 and 7, and kRigDown is 14 in the low byte. The token fills bytes 8
    // to 15 with its low byte first, and stateSequence is left alone.
    EXPECT_EQ(bytes[6], 14);
    EXPECT_EQ(bytes[8], 0x88);
    EXPECT_EQ(bytes[15], 0x11);
    EXPECT_EQ(packetToken(&rig), 0x1122334455667788ull);
    EXPECT_EQ(+rig.stateSequence, 7u);
    EXPECT_EQ(classifyDatagram(&rig, sizeof rig), kRigDown);
}

// The records read a wire image built byte by byte at the documented offsets.
TEST(Framing, StatePacketFieldsSitAtTheirOffsets) {
    ByteWriter w;
    // 24 bytes of header, token, sequence and revision, then 28 bytes of position and rotation,
    // one byte, health and a 40-byte skin, then weapon, map and one more byte: 101 in all. A
    // 24-byte name and 13 doors of 5 bytes each bring it to 190.
    w.header(kState).u64(0xA1A2A3A4A5A6A7A8ull).u32(41).u32(9);
    w.f32(1.5f).f32(-2.0f).f32(3.25f).f32(0).f32(0).f32(0).f32(1).u8(1).f32(250.0f).text("hero.mdl", 40);
    w.u16(17).u8(3).u8(0);
    w.text("Alice", 24);
    for (int i = 0; i < trackedDoors; ++i) w.u32(100 + i).u8(uint8_t(1 + i % 2));
    ASSERT_EQ(w.length, 190u);
    ASSERT_EQ(classifyDatagram(w.data, w.length), kState);

    const StatePacket p = w.as<StatePacket>();
    EXPECT_EQ(+p.token, 0xA1A2A3A4A5A6A7A8ull);
    EXPECT_EQ(+p.stateSequence, 41u);
    EXPECT_EQ(+p.mapRevision, 9u);
    EXPECT_EQ(+p.pose.position.z, 3.25f);
    EXPECT_EQ(+p.pose.rotation.w, 1.0f);
    EXPECT_EQ(+p.pose.health, 250.0f);
    EXPECT_STREQ(p.pose.skin, "hero.mdl");
    EXPECT_EQ(+p.pose.weapon, 17);
    EXPECT_EQ(+p.pose.map, 3);
    EXPECT_STREQ(p.name, "Alice");
    // Door i has revision 100 + i and state 1 + i % 2, so door 12 gives 112 and 1.
    EXPECT_EQ(+p.doors[12].revision, 112u);
    EXPECT_EQ(+p.doors[12].state, 1);
}

TEST(Framing, WorldPlayerEntriesSitAtTheirOffsets) {
    ByteWriter w;
    // 36 bytes of header, token and five u32 values come first; hostId is the third value and
    // friendlyFireSequence the fifth. Then 13 bytes of room fields and 65 zero bytes follow,
    // making 114.
    w.header(kWorld).u64(5).u32(6).u32(7).u32(8).u32(9).u32(10);
    w.u8(1).u8(4).u8(0).u8(2).u8(1).u8(0).u32(0x0500A8C0).u16(27920).u8(6);
    w.zeros(13 * 5);
    ASSERT_EQ(w.length, 114u);
    w.zeros(113);                 // slot 0 empty
    // Slot 1 holds three u32 values and a 24-byte name, plus 77 zero bytes, for 113 bytes. With
    // six more empty slots, 114 + 8 × 113 = 1018.
    w.u32(77).u32(1234).u32(3).text("Bob", 24);
    w.zeros(77);
    w.zeros(6 * 113);
    ASSERT_EQ(w.length, 1018u);
    const World world = w.as<World>();
    EXPECT_EQ(+world.hostId, 8u);
    EXPECT_EQ(+world.friendlyFireSequence, 10u);
    EXPECT_EQ(+world.map, 4);
    EXPECT_EQ(+world.roomMode, 2);
    EXPECT_EQ(+world.publicIp, 0x0500A8C0u);
    EXPECT_EQ(+world.publicPort, 27920);
    EXPECT_EQ(+world.endpointState, 6);
    EXPECT_EQ(+world.players[0].playerId, 0u);
    EXPECT_EQ(+world.players[1].playerId, 77u);
    EXPECT_EQ(+world.players[1].arrivalTime, 1234u);
    EXPECT_EQ(+world.players[1].skinRevision, 3u);
    EXPECT_STREQ(world.players[1].name, "Bob");
}

TEST(Sequence, AdvancesPastZeroAndOrdersBySignedDifference) {
    struct Advance {
        uint32_t from, to;
    };
    // advanceSequence adds one and wraps 0xFFFFFFFF to 1, skipping 0.
    for (Advance a : {Advance{0, 1}, Advance{1, 2}, Advance{0x7FFFFFFF, 0x80000000}, Advance{0xFFFFFFFE, 0xFFFFFFFF},
                      Advance{0xFFFFFFFF, 1}})
        EXPECT_EQ(advanceSequence(a.from), a.to) << a.from;

    struct Order {
        uint32_t b, a;
        bool newer;
    };
    // isNewer(b, a) holds when b - a, read as a signed 32-bit value, is positive. 0x80000000 - 0
    // is the most negative value, so it is false, while 0 - 0x80000001 wraps to 0x7FFFFFFF and is
    // true.
    const Order orders[] = {
        {2, 1, true},          {1, 2, false},         {5, 5, false},          {1, 0xFFFFFFFF, true},
        {0xFFFFFFFF, 1, false}, {0x80000000, 0, false}, {0x7FFFFFFF, 0, true}, {0, 0x80000001, true},
    };
    for (const Order& o : orders) EXPECT_EQ(isNewer(o.b, o.a), o.newer) << o.b << " vs " << o.a;
}

}  // namespace
}  // namespace mp
