// Skeleton snapshots: capture from a host skeleton, and blends written back onto one.
#include <cmath>
#include <cstring>
#include <vector>

#include "client/GameFixture.h"
#include "client/scene/HostInterface.h"
#include "sim/game/Game.h"

namespace {

using mp::host::Addr;
using Bones = std::vector<mp::sim::Bone>;

// Builds a host bone from a float rotation and translation; translation defaults to zero.
mp::sim::Bone bone(int16_t id, float x, float y, float z, float w, float tx = 0, float ty = 0, float tz = 0) {
    return mp::sim::Bone{id, {x, y, z, w}, {tx, ty, tz}};
}

// One 32-byte host transform entry, matching the 32-byte stride used in transformOf.
struct Transform {
    float rotation[4];
    float translation[3];
    float spare;
};

// Follows the transforms pointer stored at offset 0x10 of the skeleton and copies the entry at
// index.
Transform transformOf(Addr skeleton, uint32_t index) {
    const Addr transforms = mp::sim::peek<uint32_t>(skeleton + 0x10);
    Transform t;
    mp::sim::load(transforms + 32 * index, &t, sizeof(t));
    return t;
}

// Zeroes the whole record first so unused bone entries and the count start at zero, then appends
// bones in order.
mp::Rig rigOf(uint32_t hash, std::initializer_list<mp::Bone> bones) {
    mp::Rig rig;
    std::memset(&rig, 0, sizeof(rig));
    rig.hash = hash;
    for (const mp::Bone& b : bones) rig.bones[+(rig.boneCount)++] = b;
    return rig;
}

class Rigs : public korvatest::GameTest {
protected:
    Addr skeleton(const Bones& bones) { return mp::sim::createSkeleton(uint32_t(bones.size()), bones.data()); }
};

TEST_F(Rigs, CaptureQuantizesAndHashesInSkeletonOrder) {
    const float h = std::sqrt(0.5f);
    // Bone 1000 has an unnormalized rotation (w = 2) and translation (0.5, -1.25, 8).
    const Addr s = skeleton({bone(1000, 0, 0, 0, 2, 0.5f, -1.25f, 8), bone(1001, 0, 0, h, h, 0, 0, 0),
                             bone(1045, 0, 0, 0, 1, 0.0004f, 0, 0)});
    const mp::Rig rig = mp::captureRig(s);
    // The captured hash equals skeletonHashOf for the same skeleton.
    EXPECT_EQ(+(rig.hash), 0x1D641B1Du);
    EXPECT_EQ(mp::skeletonHashOf(s), 0x1D641B1Du);
    ASSERT_EQ(+(rig.boneCount), 3);
    EXPECT_EQ(+(rig.bones[0].id), 1000);
    EXPECT_EQ(+(rig.bones[0].rotation.w), 32767) << "rotations are normalized first";
    // Translations are stored at 1024 per unit: 0.5 → 512, -1.25 → -1280, 8 → 8192.
    EXPECT_EQ(+(rig.bones[0].offset[0]), 512);
    EXPECT_EQ(+(rig.bones[0].offset[1]), -1280);
    EXPECT_EQ(+(rig.bones[0].offset[2]), 8192) << "a translation of exactly 8 is kept";
    // sqrt(0.5) × 32767 ≈ 23169.8, rounded to 23170.
    EXPECT_EQ(+(rig.bones[1].rotation.z), 23170);
    EXPECT_EQ(+(rig.bones[1].rotation.w), 23170);
    // 0.0004 × 1024 ≈ 0.41 rounds to 0, yet the bone is still captured.
    EXPECT_EQ(+(rig.bones[2].offset[0]), 0);
    EXPECT_EQ(+(rig.bones[2].id), 1045);
}

TEST_F(Rigs, CaptureLeavesOutBonesThatCannotBeSent) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each of the first seven bones has one flaw: id -1, a translation beyond 8 (8.01 or -8.5), a
    // zero or near-zero rotation, or a NaN; only 1006 is clean.
    const Addr s = skeleton({bone(-1, 0, 0, 0, 1), bone(1000, 0, 0, 0, 1, 8.01f, 0, 0), bone(1001, 0, 0, 0, 0),
                             bone(1002, 0, 0, 0, 0.001f), bone(1003, 0, 0, 0, 1, 0, -8.5f, 0),
                             bone(1004, 0, 0, 0, 1, 0, 0, nan), bone(1005, nan, 0, 0, 1), bone(1006, 0, 0, 0, 1)});
    const mp::Rig rig = mp::captureRig(s);
    ASSERT_EQ(+(rig.boneCount), 1);
    EXPECT_EQ(+(rig.bones[0].id), 1006);
    EXPECT_EQ(+(rig.hash), mp::skeletonHashOf(s)) << "the hash covers every bone, sent or not";
}

TEST_F(Rigs, TwoHundredBonesGiveSixtyEntriesAndZeroesBeyond) {
    Bones bones;
    // Each bone gets a distinct small x translation.
    for (int i = 0; i < 200; ++i) bones.push_back(bone(int16_t(2000 + i), 0, 0, 0, 1, 0.001f * float(i)));
    const mp::Rig rig = mp::captureRig(skeleton(bones));
    // Only the first 60 bones in skeleton order are captured.
    ASSERT_EQ(+(rig.boneCount), 60);
    for (int i = 0; i < 60; ++i) EXPECT_EQ(+(rig.bones[i].id), 2000 + i);
    // A null skeleton gives a record whose every byte, padding included, is zero.
    mp::Rig empty = mp::captureRig(0);
    EXPECT_EQ(+(empty.hash), 0u);
    EXPECT_EQ(+(empty.boneCount), 0);
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&empty);
    for (size_t i = 0; i < sizeof(empty); ++i) ASSERT_EQ(raw[i], 0) << i;
}

TEST_F(Rigs, ApplyBlendsBetweenRigsOfTheSameSkeleton) {
    // Both bones start with translation (1, 1, 1).
    const Addr s = skeleton({bone(1000, 0, 0, 0, 1, 1, 1, 1), bone(1001, 0, 0, 0, 1, 1, 1, 1)});
    const uint32_t hash = mp::skeletonHashOf(s);
    // Offsets 1024 and 2048 are 1 and 2 units; the to rig turns bone 1000 a quarter turn about z.
    const mp::Rig from = rigOf(hash, {{1000, {0, 0, 0, 32767}, {1024, 0, 0}}, {1001, {0, 0, 0, 32767}, {0, 0, 0}}});
    const mp::Rig to = rigOf(hash, {{1000, {0, 0, 23170, 23170}, {2048, 0, -1024}}, {1001, {0, 0, 0, -32767}, {0, 0, 0}}});

    // At 0 the from rig is written unblended.
    mp::applyRig(s, from, to, 0);
    Transform t = transformOf(s, 0);
    EXPECT_NEAR(t.rotation[3], 1, 1e-6f);
    EXPECT_FLOAT_EQ(t.translation[0], 1);
    EXPECT_FLOAT_EQ(t.translation[2], 0);
    EXPECT_FLOAT_EQ(t.spare, 1) << "the fourth float is the host's";

    // Halfway between identity and a quarter turn about z is an eighth turn, (0, 0, sin π/8, cos
    // π/8); x goes 1 → 1.5 and z 0 → -0.5.
    mp::applyRig(s, from, to, 0.5f);
    t = transformOf(s, 0);
    EXPECT_NEAR(t.rotation[2], std::sin(M_PI / 8), 1e-4);
    EXPECT_NEAR(t.rotation[3], std::cos(M_PI / 8), 1e-4);
    EXPECT_FLOAT_EQ(t.translation[0], 1.5f);
    EXPECT_FLOAT_EQ(t.translation[2], -0.5f);
    // -q is the same rotation as q: the blend takes the short way and stays at identity.
    const Transform second = transformOf(s, 1);
    EXPECT_NEAR(std::fabs(second.rotation[3]), 1, 1e-5f);

    // At 1 the to rig is reached.
    mp::applyRig(s, from, to, 1);
    t = transformOf(s, 0);
    EXPECT_NEAR(t.rotation[2], std::sqrt(0.5f), 1e-4);
    EXPECT_FLOAT_EQ(t.translation[0], 2);
}

TEST_F(Rigs, ForeignRigsMoveOnlyRotationsExceptRootAndHead) {
    const Addr s = skeleton({bone(1000, 0, 0, 0, 1, 1, 1, 1), bone(1045, 0, 0, 0, 1, 1, 1, 1),
                             bone(1010, 0, 0, 0, 1, 1, 1, 1), bone(1020, 0, 0, 0, 1, 3, 3, 3)});
    // Hashes 77 and 99 differ from each other and from the skeleton's.
    const mp::Rig from = rigOf(77, {{1000, {0, 0, 0, 32767}, {0, 0, 0}}});
    const mp::Rig to = rigOf(99, {{1010, {32767, 0, 0, 0}, {4096, 0, 0}},
                                  {1045, {0, 32767, 0, 0}, {1024, 1024, 1024}},
                                  {1000, {0, 0, 32767, 0}, {-1024, 0, 0}}});
    // The 0.25 blend is not used when the rig's hash is foreign.
    mp::applyRig(s, from, to, 0.25f);
    EXPECT_NEAR(transformOf(s, 0).rotation[2], 1, 1e-6f) << "another hash: the target rotation alone";
    // Bone 1000 takes the target offset -1024 → -1, and bone 1045 takes 1024 → 1.
    EXPECT_FLOAT_EQ(transformOf(s, 0).translation[0], -1);
    EXPECT_FLOAT_EQ(transformOf(s, 1).translation[1], 1);
    EXPECT_NEAR(transformOf(s, 2).rotation[0], 1, 1e-6f);
    EXPECT_FLOAT_EQ(transformOf(s, 2).translation[0], 1) << "the host's own translation stays";
    EXPECT_FLOAT_EQ(transformOf(s, 3).translation[0], 3) << "bones missing from the rig stay";
    EXPECT_NEAR(transformOf(s, 3).rotation[3], 1, 1e-6f);
}

TEST_F(Rigs, ApplyNeverReadsPastTheSixtyEntries) {
    const Addr s = skeleton({bone(1000, 0, 0, 0, 1, 1, 1, 1)});
    mp::Rig to = rigOf(mp::skeletonHashOf(s), {});
    to.boneCount = 255;  // a record that skipped validation
    // A count of 255 is past the 60 entries; the rig holds no bones, so the translation must stay
    // at 1.
    mp::applyRig(s, to, to, 0.5f);
    EXPECT_FLOAT_EQ(transformOf(s, 0).translation[0], 1);
    // A null skeleton must be left alone without faulting.
    mp::applyRig(0, to, to, 0.5f);
}

}  // namespace
