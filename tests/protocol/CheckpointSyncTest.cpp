/*
 * Tests CheckpointSync, which stores at most one checkpoint packet. accept takes a received packet
 * only if its revision matches the current one, its fields are valid and its sequence is newer
 * than the stored one. observeNativeSave builds the packet locally with the next sequence and
 * ignores invalid input. reset returns to the empty state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "protocol/CheckpointSync.h"
#include "protocol/Framing.h"

namespace mp {
namespace {

// A packet that passes every check: a non-zero token and ids, a position inside the limit, and a
// unit rotation. Each case below changes one thing.
PacketCheckpointReached checkpoint(uint32_t revision, uint32_t sequence) {
    PacketCheckpointReached p = makePacket<PacketCheckpointReached>(kCheckpoint);
    p.token = 99;
    p.mapRevision = revision;
    p.checkpointSequence = sequence;
    p.checkpointId = 0xC0FFEE;
    p.position = {1, 2, 3};
    p.rotation = {0, 0, 0, 1};
    return p;
}

TEST(CheckpointSync, AcceptsValidNewerCheckpointsOfTheCurrentRevision) {
    struct Case {
        const char* what;
        void (*change)(PacketCheckpointReached&);
        uint32_t mapRevision;
        bool accepted;
    };
    const Case cases[] = {
        {"valid", [](PacketCheckpointReached&) {}, 4, true},
        {"revision 0", [](PacketCheckpointReached& p) { p.mapRevision = 0; }, 0, false},
        {"other revision", [](PacketCheckpointReached&) {}, 5, false},
        {"sequence 0", [](PacketCheckpointReached& p) { p.checkpointSequence = 0; }, 4, false},
        {"id 0", [](PacketCheckpointReached& p) { p.checkpointId = 0; }, 4, false},
        {"position at limit", [](PacketCheckpointReached& p) { p.position.x = -20000; }, 4, false},
        {"zero rotation", [](PacketCheckpointReached& p) { p.rotation = {0, 0, 0, 0}; }, 4, false},
        {"NaN rotation", [](PacketCheckpointReached& p) { p.rotation.w = std::numeric_limits<float>::quiet_NaN(); }, 4, false},
    };
    // Each case uses a fresh sync, so hasCheckpoint reflects only that one accept.
    for (const Case& c : cases) {
        CheckpointSync sync;
        PacketCheckpointReached p = checkpoint(4, 1);
        c.change(p);
        // The "revision 0" case also passes 0 as the current revision, which shows revision 0 is
        // refused even when the two match.
        EXPECT_EQ(sync.accept(p, c.mapRevision), c.accepted) << c.what;
        EXPECT_EQ(sync.hasCheckpoint(), c.accepted) << c.what;
    }
}

TEST(CheckpointSync, OnlyNewerSequencesReplaceTheStoredOne) {
    CheckpointSync sync;
    // Starting at 0xFFFFFFFF, the same sequence is refused and 0xFFFFFFF0 counts as older. 1
    // counts as newer because it lies 2 ahead across the wrap.
    ASSERT_TRUE(sync.accept(checkpoint(4, 0xFFFFFFFF), 4));
    EXPECT_FALSE(sync.accept(checkpoint(4, 0xFFFFFFFF), 4));
    EXPECT_FALSE(sync.accept(checkpoint(4, 0xFFFFFFF0), 4));
    PacketCheckpointReached next = checkpoint(4, 1);
    next.checkpointId = 77;
    ASSERT_TRUE(sync.accept(next, 4));   // 1 follows 0xFFFFFFFF
    // The byte comparison shows that the whole accepted packet is stored as given.
    EXPECT_EQ(std::memcmp(&sync.packet(), &next, sizeof next), 0);

    sync.reset();
    EXPECT_FALSE(sync.hasCheckpoint());
    // After reset, packet() equals a freshly made empty packet, and a sequence older than the one
    // stored before is accepted again.
    const PacketCheckpointReached empty = makePacket<PacketCheckpointReached>(kCheckpoint);
    EXPECT_EQ(std::memcmp(&sync.packet(), &empty, sizeof empty), 0);
    EXPECT_TRUE(sync.accept(checkpoint(4, 0xFFFFFFF0), 4));
}

TEST(CheckpointSync, NativeSavesAreNumberedAndChecked) {
    CheckpointSync sync;
    // A local save starts from the empty state: the token is 0, the sequence advances to 1, and
    // the packet classifies as a checkpoint datagram.
    sync.observeNativeSave(3, 0xABC, {5, 6, 7}, {0, 1, 0, 0});
    ASSERT_TRUE(sync.hasCheckpoint());
    const PacketCheckpointReached& p = sync.packet();
    EXPECT_EQ(classifyDatagram(&p, sizeof p), kCheckpoint);
    EXPECT_EQ(+p.token, 0u);
    EXPECT_EQ(+p.mapRevision, 3u);
    EXPECT_EQ(+p.checkpointSequence, 1u);
    EXPECT_EQ(+p.checkpointId, 0xABCu);
    EXPECT_EQ(+p.position.y, 6.0f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each call that follows breaks one rule and is ignored, so the sequence stays at 1.
    sync.observeNativeSave(0, 0xABC, {5, 6, 7}, {0, 1, 0, 0});        // no revision
    sync.observeNativeSave(3, 0, {5, 6, 7}, {0, 1, 0, 0});            // no id
    sync.observeNativeSave(3, 0xABC, {20000, 6, 7}, {0, 1, 0, 0});    // out of range
    sync.observeNativeSave(3, 0xABC, {nan, 6, 7}, {0, 1, 0, 0});
    sync.observeNativeSave(3, 0xABC, {5, 6, 7}, {0, 0, 0, 0});        // no rotation
    EXPECT_EQ(+sync.packet().checkpointSequence, 1u);

    sync.observeNativeSave(3, 0xDEF, {5, 6, 7}, {0, 1, 0, 0});
    EXPECT_EQ(+sync.packet().checkpointSequence, 2u);
    EXPECT_EQ(+sync.packet().checkpointId, 0xDEFu);
}

TEST(CheckpointSync, NativeSavesSkipSequenceZeroAndNeedAUnitRotation) {
    CheckpointSync sync;
    ASSERT_TRUE(sync.accept(checkpoint(4, 0xFFFFFFFF), 4));
    // The sequence advances from 0xFFFFFFFF and skips 0.
    sync.observeNativeSave(4, 0xABC, {1, 2, 3}, {0, 0, 0, 1});
    EXPECT_EQ(+sync.packet().checkpointSequence, 1u) << "the sequence after 4294967295 is 1";

    // Squared rotation lengths of 0.97 and 0.985 fall on either side of the accepted tolerance
    // around 1.
    const float short97 = std::sqrt(0.97f);
    sync.observeNativeSave(4, 0xDEF, {1, 2, 3}, {0, 0, 0, short97});
    EXPECT_EQ(+sync.packet().checkpointId, 0xABCu) << "squared length 0.97 is ignored";
    sync.observeNativeSave(4, 0xDEF, {1, 2, 3}, {0, 0, 0, std::sqrt(0.985f)});
    EXPECT_EQ(+sync.packet().checkpointSequence, 2u);
}

}  // namespace
}  // namespace mp
