/*
 * Tests the checks on incoming actions and the history that refuses repeated action ids.
 * ValidationByType starts from base(type), a valid action for each of the types 1 to 13. It
 * applies one change from the cases table and checks both validAction's verdict and that
 * validAction leaves the action's bytes as they were. The two history tests feed ids through
 * accepts and then remember, the same order a receiver would use. They cover the window of ids
 * behind the latest, wrap of 32-bit ids, and long jumps forward.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "protocol/ActionHistory.h"
#include "protocol/Validators.h"

namespace mp {
namespace {

// A quiet NaN shared by the cases that expect validAction to refuse non-numeric floats in damage,
// value and position fields.
const float nan = std::numeric_limits<float>::quiet_NaN();

// A valid action of each type; the cases below change one thing at a time.
Action base(uint8_t type) {
    // Value-initialisation zeroes every field, so a name set by strcpy stays NUL-terminated and
    // padded with zeros, and any field a type leaves unset is zero; the cases treat zero as
    // "absent", for example target 0 as no target.
    Action a{};
    a.id = 10;
    a.type = type;
    a.subject = 5;
    // Each type sets only the fields it uses. Types 3 and 4 share one body, and type 7 keeps
    // everything but id, type and subject at zero; any other type number gets only those three
    // fields.
    switch (type) {
        case 1: a.value1 = 25; break;
        case 2: a.target = 3; a.value1 = 25; break;
        case 3:
        case 4: std::strcpy(a.name, "blood_head"); a.value1 = 90; a.value2 = -90; break;
        case 5: std::strcpy(a.name, "snd-neck"); a.variant = 2; a.value1 = 3; a.value2 = 0; break;
        // Type 6 replaces subject with 98, just under the 99 that the cases refuse for this type.
        case 6: a.subject = 98; a.target = 142; a.variant = 1; a.value1 = -8; break;
        case 7: break;
        // Type 8 must carry no subject and must carry a target. The value of 1000 sits on the
        // upper damage bound, which "damage 1000.1" shows is inclusive.
        case 8: a.subject = 0; a.target = 2; a.value1 = 1000; a.flag = 1; break;
        case 9: a.subject = 32; a.target = 142; a.variant = 3; break;
        case 10: a.target = 3; a.variant = 2; a.position = {1, 2, 3}; a.value2 = -20000; break;
        case 11: std::strcpy(a.name, "Bat(1)"); break;
        case 12: a.position = {1, 2, 3}; a.value2 = 20000; break;
        case 13: a.variant = 19; a.position = {1, 2, 3}; a.value1 = 4; break;
    }
    return a;
}

// One row of the table: what labels a failure, type picks the base action, change edits it in
// place, and valid is the expected verdict.
struct Case {
    const char* what;
    uint8_t type;
    // A plain function pointer, so every lambda in the table must be captureless; a null pointer
    // marks the label row covered by the all-types loop.
    void (*change)(Action&);
    bool valid;
};

// Rows are independent, and each starts again from base(type). The "type 0" and "type 14" rows use
// base type 0, which has no fields of its own, so they rebuild from base(1) before setting the bad
// type.
const Case cases[] = {
    {"every type as built", 0, nullptr, true},
    {"id 0", 1, [](Action& a) { a.id = 0; }, false},
    {"flag 2", 8, [](Action& a) { a.flag = 2; }, false},
    {"type 0", 0, [](Action& a) { a = base(1); a.type = 0; }, false},
    {"type 14", 0, [](Action& a) { a = base(1); a.type = 14; }, false},
    // 1, 2, 8: damage
    {"damage 0", 1, [](Action& a) { a.value1 = 0; }, false},
    {"damage -0", 1, [](Action& a) { a.value1 = -0.0f; }, false},
    {"damage 1000", 1, [](Action& a) { a.value1 = 1000; }, true},
    {"damage 1000.1", 2, [](Action& a) { a.value1 = 1000.1f; }, false},
    {"damage NaN", 8, [](Action& a) { a.value1 = nan; }, false},
    {"variant 32", 1, [](Action& a) { a.variant = 32; }, true},
    {"variant 33", 1, [](Action& a) { a.variant = 33; }, false},
    {"type 1 flag", 1, [](Action& a) { a.flag = 1; }, true},
    {"type 1 with target", 1, [](Action& a) { a.target = 1; }, false},
    {"type 2 without target", 2, [](Action& a) { a.target = 0; }, false},
    {"type 1 subject 0", 1, [](Action& a) { a.subject = 0; }, false},
    {"type 1 subject 128", 1, [](Action& a) { a.subject = 128; }, true},
    {"type 2 subject 129", 2, [](Action& a) { a.subject = 129; }, false},
    {"type 8 with subject", 8, [](Action& a) { a.subject = 1; }, false},
    {"type 8 without target", 8, [](Action& a) { a.target = 0; }, false},
    // flag only for 1, 2, 8
    {"type 3 flag", 3, [](Action& a) { a.flag = 1; }, false},
    {"type 6 flag", 6, [](Action& a) { a.flag = 1; }, false},
    {"type 9 flag", 9, [](Action& a) { a.flag = 1; }, false},
    // 6
    {"type 6 subject 99", 6, [](Action& a) { a.subject = 99; }, false},
    {"type 6 subject 0", 6, [](Action& a) { a.subject = 0; }, true},
    {"type 6 variant 2", 6, [](Action& a) { a.variant = 2; }, false},
    {"type 6 target 143", 6, [](Action& a) { a.target = 143; }, false},
    {"type 6 variant 1 needs target", 6, [](Action& a) { a.target = 0; }, false},
    {"type 6 variant 0 without target", 6, [](Action& a) { a.target = 0; a.variant = 0; }, true},
    {"type 6 value 8.01", 6, [](Action& a) { a.value1 = 8.01f; }, false},
    {"type 6 value NaN", 6, [](Action& a) { a.value1 = nan; }, false},
    // 9
    {"type 9 subject 33", 9, [](Action& a) { a.subject = 33; }, false},
    {"type 9 variant 4", 9, [](Action& a) { a.variant = 4; }, false},
    {"type 9 target 143", 9, [](Action& a) { a.target = 143; }, false},
    {"type 9 subject 4 with target", 9, [](Action& a) { a.subject = 4; }, false},
    {"type 9 subject 4 without target", 9, [](Action& a) { a.subject = 4; a.target = 0; }, true},
    {"type 9 subject 5 with target", 9, [](Action& a) { a.subject = 5; }, true},
    // hunter-bound types
    {"type 3 subject 0", 3, [](Action& a) { a.subject = 0; }, false},
    {"type 13 subject 129", 13, [](Action& a) { a.subject = 129; }, false},
    {"type 3 target", 3, [](Action& a) { a.target = 1; }, false},
    {"type 4 angle 360", 4, [](Action& a) { a.value1 = -360; a.value2 = 360; }, true},
    {"type 4 angle 361", 4, [](Action& a) { a.value2 = 361; }, false},
    {"type 3 bad effect", 3, [](Action& a) { std::strcpy(a.name, "blood.head"); }, false},
    {"type 3 empty effect", 3, [](Action& a) { a.name[0] = 0; }, false},
    {"type 4 effect without NUL", 4, [](Action& a) { std::memset(a.name, 'e', sizeof a.name); }, false},
    {"type 5 variant 3", 5, [](Action& a) { a.variant = 3; }, false},
    {"type 5 value -0.01", 5, [](Action& a) { a.value1 = -0.01f; }, false},
    {"type 5 value2 3.01", 5, [](Action& a) { a.value2 = 3.01f; }, false},
    {"type 5 prop-only name", 5, [](Action& a) { std::strcpy(a.name, "a(1)"); }, false},
    {"type 7 value -0", 7, [](Action& a) { a.value1 = -0.0f; }, true},
    {"type 7 value tiny", 7, [](Action& a) { a.value2 = 1e-30f; }, false},
    {"type 7 value NaN", 7, [](Action& a) { a.value1 = nan; }, false},
    {"type 7 variant", 7, [](Action& a) { a.variant = 1; }, false},
    {"type 7 any name", 7, [](Action& a) { std::memset(a.name, 0x7F, sizeof a.name); }, true},
    {"type 10 target 0", 10, [](Action& a) { a.target = 0; }, false},
    {"type 10 target 4", 10, [](Action& a) { a.target = 4; }, false},
    {"type 10 variant 3", 10, [](Action& a) { a.variant = 3; }, false},
    {"type 10 position", 10, [](Action& a) { a.position.x = 20000; }, false},
    {"type 10 value2 past", 10, [](Action& a) { a.value2 = -20000.01f; }, false},
    {"type 11 effect-only name", 11, [](Action& a) { std::strcpy(a.name, "bat-1_x"); }, true},
    {"type 11 bad prop", 11, [](Action& a) { std::strcpy(a.name, "bat 1"); }, false},
    {"type 11 variant", 11, [](Action& a) { a.variant = 1; }, false},
    {"type 12 target", 12, [](Action& a) { a.target = 1; }, false},
    {"type 12 NaN position", 12, [](Action& a) { a.position.z = nan; }, false},
    {"type 13 variant 20", 13, [](Action& a) { a.variant = 20; }, true},
    {"type 13 variant 18", 13, [](Action& a) { a.variant = 18; }, false},
    {"type 13 value 0", 13, [](Action& a) { a.value1 = 0; }, false},
    {"type 13 value 4.01", 13, [](Action& a) { a.value1 = 4.01f; }, false},
};

TEST(Actions, ValidationByType) {
    // Every other row depends on its base action being valid, so that a refusal comes from the
    // single change alone; this loop proves that precondition for all 13 types.
    for (uint8_t type = 1; type <= 13; ++type) EXPECT_TRUE(validAction(base(type))) << "type " << int(type);
    for (const Case& c : cases) {
        // The label row has no change to apply; the loop just above has already covered it.
        if (c.change == nullptr) continue;
        Action a = base(c.type);
        c.change(a);
        // The copy is taken after the change, so the memcmp below catches any write made by
        // validAction itself.
        const Action before = a;
        EXPECT_EQ(validAction(a), c.valid) << c.what;
        EXPECT_EQ(std::memcmp(&before, &a, sizeof a), 0) << c.what;
    }
}

// Ids 100, 101 and 103 are remembered, leaving 103 as the latest and 102 as an unseen gap below
// it.
TEST(Actions, HistoryTakesEachIdOnce) {
    ActionHistory history;
    // accepts only answers and records nothing, which is why 100 is accepted again inside the
    // loop.
    EXPECT_TRUE(history.accepts(100));
    for (uint32_t id : {100u, 101u, 103u}) {
        ASSERT_TRUE(history.accepts(id));
        history.remember(id);
    }
    struct Step {
        uint32_t id;
        bool accepted;
    };
    // Traced against latest 103: 102 is unseen, so it is accepted and then refused. 39 is 64 back
    // and outside the window, while 40 is 63 back and never seen. 104 becomes the new latest and
    // is then refused.
    const Step steps[] = {
        {102, true},    // the gap
        {102, false},   // now seen
        {100, false},   // seen
        {103, false},   // the latest itself
        {39, false},    // 103 - 39 = 64: too old
        {40, true},     // 63 back, never seen
        {104, true},
        {104, false},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(history.accepts(s.id), s.accepted) << s.id;
        // Only accepted ids are remembered, so a refused id never changes the history.
        if (s.accepted) history.remember(s.id);
    }
}

TEST(Actions, HistoryAcrossWrapAndLongJumps) {
    ActionHistory history;
    // Near the top of the id space, 0xFFFFFFFF and then 1 each count as newer; 1 is 2 ahead of
    // 0xFFFFFFFF across the wrap.
    history.remember(0xFFFFFFFEu);
    EXPECT_TRUE(history.accepts(0xFFFFFFFFu));
    history.remember(0xFFFFFFFFu);
    EXPECT_TRUE(history.accepts(1));
    history.remember(1);
    EXPECT_FALSE(history.accepts(0xFFFFFFFFu));
    EXPECT_FALSE(history.accepts(0xFFFFFFFEu));
    // With 1 as the latest, 0xFFFFFFFF and 0xFFFFFFFE are 2 and 3 back and already seen, while
    // 0xFFFFFFFD is 4 back and was never remembered.
    EXPECT_TRUE(history.accepts(0xFFFFFFFDu));

    // A jump of 64 or more forgets everything before the new latest.
    history.remember(1 + 64);
    // A mask of 1 leaves one bit, presumably for the latest id, with no record kept of the ids
    // before it.
    EXPECT_EQ(history.mask(), 1u);
    EXPECT_FALSE(history.accepts(1));   // 64 back: too old
    EXPECT_TRUE(history.accepts(2));

    // An id far ahead counts as newer up to half the number space.
    history.remember(1000);
    // 0x7FFFFFFF is the largest forward distance that still counts as newer, so latest moves all
    // the way to it.
    history.remember(1000u + 0x7FFFFFFFu);
    EXPECT_EQ(history.latest(), 1000u + 0x7FFFFFFFu);
    // After clear, 5 is accepted even though it lies far behind the previous latest.
    history.clear();
    EXPECT_TRUE(history.accepts(5));
}

}  // namespace
}  // namespace mp
