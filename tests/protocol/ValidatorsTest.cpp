/*
 * Tests each record validator by starting from a record that passes and changing one field per
 * case. checkAll copies the base, applies the change, and checks the verdict. It also checks that
 * the validator left the record's bytes as they were. Cases sit just inside and just outside each
 * limit and include NaN, infinity and negative zero, so each bound is pinned on both sides.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "protocol/Validators.h"

namespace mp {
namespace {

const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

template <class Record>
struct Mutation {
    // Label printed with any failing expectation of this case.
    const char* what;
    std::function<void(Record&)> change;
    bool valid;
};

template <class Record>
void checkAll(const Record& base, bool (*validator)(const Record&), std::initializer_list<Mutation<Record>> cases) {
    // The base must pass first; otherwise every case expected to fail would pass for the wrong
    // reason.
    ASSERT_TRUE(validator(base));
    for (const Mutation<Record>& c : cases) {
        Record record = base;
        c.change(record);
        // Taken after the change, so the byte comparison below sees only what the validator itself
        // might have written.
        const Record before = record;
        EXPECT_EQ(validator(record), c.valid) << c.what;
        EXPECT_EQ(std::memcmp(&before, &record, sizeof record), 0) << c.what << ": input modified";
    }
}

Pose goodPose() {
    Pose p{};
    p.position = {100, -50, 3};
    p.rotation = {0, 0, 0, 1};
    p.active = 1;
    p.health = 100;
    std::strcpy(p.skin, "hero.mdl");
    p.weapon = 3;
    p.map = 2;
    return p;
}

// Negative zero passes wherever zero does, since -0.0f compares equal to 0, and std::nextafter
// gives the nearest float on one side of a limit.
TEST(Validators, Pose) {
    // The cases show these limits: rotation all zero or unit length, and active and sequence 0 or
    // 1. Map runs 0 to 15, weapon 0 to 142, health 0 to 10000 inclusive. Each position coordinate
    // must lie strictly between -20000 and 20000. The skin must be empty or follow the skin rule.
    checkAll<Pose>(goodPose(), validPose, {
        {"zero rotation", [](Pose& p) { p.rotation = {0, 0, 0, 0}; }, true},
        {"negative zero rotation", [](Pose& p) { p.rotation = {-0.0f, 0, -0.0f, 0}; }, true},
        {"half rotation", [](Pose& p) { p.rotation = {0.5f, 0, 0, 0}; }, false},
        {"NaN rotation", [](Pose& p) { p.rotation = {nan, 0, 0, 0}; }, false},
        {"active 2", [](Pose& p) { p.active = 2; }, false},
        {"sequence 1", [](Pose& p) { p.sequence = 1; }, true},
        {"sequence 2", [](Pose& p) { p.sequence = 2; }, false},
        {"map 15", [](Pose& p) { p.map = 15; }, true},
        {"map 16", [](Pose& p) { p.map = 16; }, false},
        {"map 255", [](Pose& p) { p.map = 255; }, false},
        {"weapon 142", [](Pose& p) { p.weapon = 142; }, true},
        {"weapon 143", [](Pose& p) { p.weapon = 143; }, false},
        {"health 0", [](Pose& p) { p.health = 0; }, true},
        {"health -0", [](Pose& p) { p.health = -0.0f; }, true},
        {"health 10000", [](Pose& p) { p.health = 10000; }, true},
        {"health above", [](Pose& p) { p.health = std::nextafter(10000.0f, 20000.0f); }, false},
        {"health negative", [](Pose& p) { p.health = -0.01f; }, false},
        {"health NaN", [](Pose& p) { p.health = nan; }, false},
        {"position just inside", [](Pose& p) { p.position.x = std::nextafter(20000.0f, 0.0f); }, true},
        {"position at limit", [](Pose& p) { p.position.y = 20000; }, false},
        {"position at minus limit", [](Pose& p) { p.position.z = -20000; }, false},
        {"position NaN", [](Pose& p) { p.position.z = nan; }, false},
        {"position infinite", [](Pose& p) { p.position.x = -inf; }, false},
        {"no skin", [](Pose& p) { std::memset(p.skin, 0, sizeof p.skin); }, true},
        {"bad skin", [](Pose& p) { std::strcpy(p.skin, ".mdl"); }, false},
        {"skin without NUL", [](Pose& p) { std::memset(p.skin, 'a', sizeof p.skin); }, false},
    });
    EXPECT_TRUE(validPose(Pose{}));   // the all-zero pose of an absent player
}

TEST(Validators, UnitQuaternionBand) {
    struct Case {
        float sum;
        bool ok;
    };
    // One component carrying the whole sum.
    for (Case c : {Case{0.9801f, true}, Case{1.0199f, true}, Case{1.0f, true}, Case{0.9799f, false}, Case{1.0201f, false},
                   Case{0.0f, false}}) {
        // A float rotation passes when its squared components sum to between 0.98 and 1.02.
        // Putting the whole sum in one component through sqrt tests the band edges directly:
        // 0.9801 passes and 0.9799 fails.
        const Rotation r{0, std::sqrt(c.sum), 0, 0};
        EXPECT_EQ(unitQuaternion(r), c.ok) << c.sum;
    }
    // Four halves give 4 × 0.25 = 1.
    EXPECT_TRUE(unitQuaternion(Rotation{0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_FALSE(unitQuaternion(Rotation{nan, 0, 0, 1}));
    EXPECT_FALSE(unitQuaternion(Rotation{inf, 0, 0, 0}));
    // NaN is neither a unit nor a zero rotation, so it cannot pass through the zero case either.
    EXPECT_FALSE(zeroRotation(Rotation{nan, 0, 0, 0}));

    // Packed components count 32767 as 1. So 32767 alone gives exactly 1, and four of 16384 give
    // about 4 × 0.25002 = 1.0001. 32767 twice gives 2, which is refused.
    EXPECT_TRUE(unitQuaternion(PackedRotation{0, 0, 0, 32767}));
    EXPECT_TRUE(unitQuaternion(PackedRotation{16384, 16384, 16384, 16384}));
    EXPECT_TRUE(unitQuaternion(PackedRotation{0, 0, 0, -32767}));
    EXPECT_TRUE(unitQuaternion(PackedRotation{0, 0, 0, -32768}));   // 1.00006
    EXPECT_FALSE(unitQuaternion(PackedRotation{0, 0, 0, 32000}));   // 0.954
    EXPECT_FALSE(unitQuaternion(PackedRotation{32767, 32767, 0, 0}));
    // All zero is not a unit quaternion; whether a zero rotation is allowed is each record's own
    // rule.
    EXPECT_FALSE(unitQuaternion(PackedRotation{0, 0, 0, 0}));
}

Rig goodRig(int count) {
    Rig rig{};
    rig.hash = 0x12345678;
    rig.boneCount = uint8_t(count);
    // Bone ids 0 to count - 1, each with a packed unit rotation and offsets well inside ±8192.
    for (int i = 0; i < count; ++i) rig.bones[i] = Bone{int16_t(i), {0, 0, 0, 32767}, {10, -20, 30}};
    return rig;
}

TEST(Validators, Rig) {
    // Counts 1 to 60 pass, and the hash must be non-zero. Id -1 is refused while -2 passes. Every
    // bone's packed rotation must be unit length, and each offset component must lie within -8192
    // to 8192 inclusive.
    checkAll<Rig>(goodRig(60), validRig, {
        {"count 0", [](Rig& r) { r.boneCount = 0; }, false},
        {"count 61", [](Rig& r) { r.boneCount = 61; }, false},
        {"count 1", [](Rig& r) { r.boneCount = 1; }, true},
        {"hash 0", [](Rig& r) { r.hash = 0; }, false},
        {"id -1 in the last bone", [](Rig& r) { r.bones[59].id = -1; }, false},
        {"id -2", [](Rig& r) { r.bones[3].id = -2; }, true},
        {"zero rotation", [](Rig& r) { r.bones[0].rotation = {0, 0, 0, 0}; }, false},
        {"short rotation", [](Rig& r) { r.bones[7].rotation = {0, 0, 0, 20000}; }, false},
        {"offset 8192", [](Rig& r) { r.bones[1].offset[0] = 8192; }, true},
        {"offset -8192", [](Rig& r) { r.bones[1].offset[2] = -8192; }, true},
        {"offset 8193", [](Rig& r) { r.bones[1].offset[1] = 8193; }, false},
        {"offset -8193", [](Rig& r) { r.bones[1].offset[2] = -8193; }, false},
    });
    // Bones past the count are not examined.
    Rig shortRig = goodRig(60);
    shortRig.boneCount = 2;
    // Bone 2 lies past the count of 2, so its bad id and zero rotation are never looked at.
    shortRig.bones[2].id = -1;
    shortRig.bones[2].rotation = {0, 0, 0, 0};
    EXPECT_TRUE(validRig(shortRig));
}

TEST(Validators, Swing) {
    const SwingState base{4, 0, {0, 0, 0, 32767}, 1.5f};
    // Angular speed passes up to 20 in either direction, and a zero rotation is refused here,
    // unlike in a pose.
    checkAll<SwingState>(base, validSwing, {
        {"speed 20", [](SwingState& s) { s.angularSpeed = 20; }, true},
        {"speed -20", [](SwingState& s) { s.angularSpeed = -20; }, true},
        {"speed above", [](SwingState& s) { s.angularSpeed = 20.001f; }, false},
        {"speed NaN", [](SwingState& s) { s.angularSpeed = nan; }, false},
        {"zero rotation", [](SwingState& s) { s.rotation = {0, 0, 0, 0}; }, false},
    });
}

HunterState goodHunter() {
    HunterState h{};
    h.position = {1, 2, 3};
    h.rotation = {0, 0, 0, 32767};
    h.health = 100;
    h.state = 1;
    h.weapon = 5;
    // The clip is non-zero, which is what allows a non-zero clip time.
    h.clip = 0xABCD;
    h.clipTime = 300;
    h.activity = 3;
    return h;
}

TEST(Validators, Hunter) {
    // State 0 marks an empty entry whose other bytes are not checked. States 1 and 2 are checked
    // in full: zero or unit rotation, weapon up to 142, activity up to 8, finite health up to
    // 10000 and position within limits. A clip time is allowed only when the clip is non-zero.
    checkAll<HunterState>(goodHunter(), validHunter, {
        {"state 2", [](HunterState& h) { h.state = 2; }, true},
        {"state 3", [](HunterState& h) { h.state = 3; }, false},
        {"empty entry holds garbage", [](HunterState& h) { std::memset(&h, 0xFF, sizeof h); h.state = 0; }, true},
        {"zero rotation", [](HunterState& h) { h.rotation = {0, 0, 0, 0}; }, true},
        {"short rotation", [](HunterState& h) { h.rotation = {0, 0, 100, 0}; }, false},
        {"weapon 143", [](HunterState& h) { h.weapon = 143; }, false},
        {"activity 8", [](HunterState& h) { h.activity = 8; }, true},
        {"activity 9", [](HunterState& h) { h.activity = 9; }, false},
        {"no clip, no time", [](HunterState& h) { h.clip = 0; h.clipTime = 0; }, true},
        {"no clip, a time", [](HunterState& h) { h.clip = 0; h.clipTime = -1; }, false},
        {"health NaN", [](HunterState& h) { h.health = nan; }, false},
        {"health 10001", [](HunterState& h) { h.health = 10001; }, false},
        {"position out", [](HunterState& h) { h.position.x = 25000; }, false},
    });
}

TEST(Validators, HunterIdentity) {
    HunterIdentity base{};
    std::strcpy(base.primaryName, "guard_03");
    std::strcpy(base.secondaryName, "Patrol Route B");
    // The names must be both empty or both set, and each must pass the printable rule, so '%' is
    // refused. A 47-character name passes, while 48 bytes without a NUL fail.
    checkAll<HunterIdentity>(base, validHunterIdentity, {
        {"both empty", [](HunterIdentity& h) { h = HunterIdentity{}; }, true},
        {"only primary", [](HunterIdentity& h) { h.secondaryName[0] = 0; }, false},
        {"only secondary", [](HunterIdentity& h) { h.primaryName[0] = 0; }, false},
        {"percent", [](HunterIdentity& h) { h.primaryName[0] = '%'; }, false},
        {"primary without NUL", [](HunterIdentity& h) { std::memset(h.primaryName, 'g', 48); }, false},
        {"47 characters", [](HunterIdentity& h) { std::memset(h.secondaryName, 's', 47); }, true},
    });
}

TEST(Validators, WorldObject) {
    WorldObject base{};
    std::strcpy(base.name, "lift_button_01");
    base.position = {10, 20, 30};
    base.objectClass = 1;
    base.state = 2;
    // Class and state must each be 1 or 2, and extra 0 or 1. The name must be non-empty with a NUL
    // within 64 bytes, and the position finite. Revision and pending may hold anything.
    checkAll<WorldObject>(base, validWorldObject, {
        {"class 2", [](WorldObject& o) { o.objectClass = 2; }, true},
        {"class 0", [](WorldObject& o) { o.objectClass = 0; }, false},
        {"class 3", [](WorldObject& o) { o.objectClass = 3; }, false},
        {"state 0", [](WorldObject& o) { o.state = 0; }, false},
        {"state 3", [](WorldObject& o) { o.state = 3; }, false},
        {"extra 1", [](WorldObject& o) { o.extra = 1; }, true},
        {"extra 2", [](WorldObject& o) { o.extra = 2; }, false},
        {"empty name", [](WorldObject& o) { o.name[0] = 0; }, false},
        {"63 characters", [](WorldObject& o) { std::memset(o.name, 'n', 63); }, true},
        {"name without NUL", [](WorldObject& o) { std::memset(o.name, 'n', 64); }, false},
        {"position NaN", [](WorldObject& o) { o.position.y = nan; }, false},
        {"revision and pending are not examined", [](WorldObject& o) { o.revision = 9; o.pending = 7; }, true},
    });
}

}  // namespace
}  // namespace mp
