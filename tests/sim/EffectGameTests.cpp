// The simulated game's damage, executions, sounds and noises on their own, without the plug-in:
// every call site reaches its routine, and the game records what it applied.
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "client/GameFixture.h"
#include "host/Call.h"
#include "sim/game/Dispatch.h"
#include "sim/game/Memory.h"

namespace {

using mp::sim::Addr;

// Adds nothing to korvatest::GameTest, whose playLevel and frames the tests below use; it only
// gives this file's tests their own suite name.
class EffectGame : public korvatest::GameTest {};

// Joins the what name of each effect recorded from index mark up to the current effectCount, each
// followed by "; ", so a whole sequence compares as one string; for example effects "effect" and
// "particles" give "effect; particles; ", and a mark equal to effectCount gives an empty string.
std::string whatSince(uint32_t mark) {
    std::string out;
    for (uint32_t i = mark; i < mp::sim::effectCount(); ++i) out += std::string(mp::sim::effectAt(i).what) + "; ";
    return out;
}

// Four actions run before the noises, yet the count expects only three effects besides one per
// noise site, so one of those four records nothing; the three that do record are checked in order
// as entries 0 to 2.
TEST_F(EffectGame, DamageSoundsAndEveryNoiseSiteReachTheirRoutines) {
    playLevel("A04_SM_Nightclub");
    const Addr a = mp::sim::entity("guardA(hunter)");
    mp::sim::attackHunter(a, true);
    mp::sim::hunterHitsPlayer(a, 10);
    mp::sim::giveWeapon(33);
    mp::sim::playPlayerSound(5, true);
    // Every site gets kind 2, so the first noise entry, index 3, must carry that 2 in its b field;
    // the other noise entries are only counted.
    for (uint32_t site = 0; site < mp::sim::noiseSiteCount(); ++site) mp::sim::makeNoiseAt(site, 2);
    ASSERT_EQ(mp::sim::effectCount(), 3u + mp::sim::noiseSiteCount());
    EXPECT_STREQ(mp::sim::effectAt(0).what, "damage");
    EXPECT_EQ(mp::sim::effectAt(0).on, a);
    EXPECT_EQ(mp::sim::effectAt(0).by, mp::sim::player());
    EXPECT_EQ(mp::sim::effectAt(0).value[0], 35.0f);
    EXPECT_STREQ(mp::sim::effectAt(1).what, "player damage");
    EXPECT_STREQ(mp::sim::effectAt(2).what, "player sound");
    EXPECT_NE(mp::sim::effectAt(2).on, 0u) << "the item got an emitter of the game's table";
    EXPECT_STREQ(mp::sim::effectAt(3).what, "noise");
    EXPECT_EQ(mp::sim::effectAt(3).b, 2);
}

TEST_F(EffectGame, AFinisherRunsItsEffectsInOrderThroughTheExecutionsCallSites) {
    playLevel("A04_SM_Nightclub");
    const Addr a = mp::sim::entity("guardA(hunter)");
    mp::sim::executeHunter(a);
    mp::sim::finishExecution(true);
    // The mark is taken after the finisher is set up, so only what the frames themselves apply is
    // compared.
    const uint32_t mark = mp::sim::effectCount();
    // With no pace given, the eight steps below and the finisher's end all fit within twelve
    // frames.
    frames(12);
    EXPECT_EQ(whatSince(mark),
              "execution sound load; effect; effect; particles; execution sound; prop use; head sever; damage; ");
    EXPECT_FALSE(mp::sim::finisherRunning());
    EXPECT_EQ(mp::host::read<uint32_t>(mp::sim::player() + 0x1144), 0u) << "the execution ended";
    // The head burst routine uses the game's default mode word for a negative mode.
    const Addr b = mp::sim::entity("guardB(hunter)");
    const float vector[4] = {0, 1, 0, 1};
    // The 3 stored here is the value the last effect's a must show after the call below passes
    // mode -1.
    mp::host::write<uint32_t>(0x6992CC, 3);
    mp::host::callThis(0x503050, b, mp::host::local(vector, sizeof(vector)), int32_t(-1), int32_t(0));
    EXPECT_EQ(mp::sim::effectAt(mp::sim::effectCount() - 1).a, 3);
}

// With pace 3 the steps fall on frames 1, 4, 7 and so on; the eighth step, the killing damage,
// comes on frame 1 + 3 × 7 = 22, so after 7 + 17 = 24 frames the finisher still runs and it ends
// on frame 25.
TEST_F(EffectGame, APacedFinisherTakesItsStepsThatManyFramesApart) {
    playLevel("A04_SM_Nightclub");
    mp::sim::executeHunter(mp::sim::entity("guardA(hunter)"));
    mp::sim::finishExecution(false, "Exec_Knife_01", 3);
    const uint32_t mark = mp::sim::effectCount();
    frames(7);
    EXPECT_EQ(whatSince(mark), "execution sound load; effect; effect; ") << "steps on frames 1, 4 and 7";
    frames(17);
    EXPECT_EQ(whatSince(mark),
              "execution sound load; effect; effect; particles; execution sound; prop use; head burst; damage; ");
    EXPECT_TRUE(mp::sim::finisherRunning()) << "the end comes three frames after the killing damage";
    frames(1);
    EXPECT_FALSE(mp::sim::finisherRunning());
}

// The execution's sites that share a routine with a sibling, each patched to a probe of its own as
// the plug-in patches them, so a run shows which of them the game called.
struct SharedSite {
    // Address of the five-byte call instruction that gets replaced by a call to this row's probe.
    Addr site;
    mp::sim::CallShape shape;
    // Argument count the probe is registered with; together with shape it must match how the game
    // calls the site.
    uint32_t argumentCount;
};
constexpr SharedSite sharedSites[] = {
    {0x5A3148, mp::sim::CallShape::thisCall, 3},   {0x5A3422, mp::sim::CallShape::thisCall, 3},
    {0x5A3637, mp::sim::CallShape::thisCall, 3},   {0x5A61C2, mp::sim::CallShape::thisCall, 3},
    {0x5A740D, mp::sim::CallShape::thisCall, 2},   {0x5A7AD0, mp::sim::CallShape::thisCall, 2},
    {0x5A80AB, mp::sim::CallShape::thisCall, 2},   {0x501205, mp::sim::CallShape::plainCall, 15},
    {0x501278, mp::sim::CallShape::plainCall, 15}, {0x5B4AFC, mp::sim::CallShape::thisCall, 3},
    {0x5B4B50, mp::sim::CallShape::thisCall, 3},
};
// Number of rows in sharedSites, 11, used both for the index sequence and for the expected union
// size.
constexpr size_t sharedCount = sizeof(sharedSites) / sizeof(sharedSites[0]);
// Filled by the probes as the game calls them; each test case clears it before its execution.
std::set<Addr> probed;
// One instantiation per table row, so each probe knows its own site from its template index
// although all share one signature; it returns 1 to its caller.
template <size_t I>
uint32_t probe(uint32_t, const uint32_t*) {
    probed.insert(sharedSites[I].site);
    return 1;
}
template <size_t... I>
void patchProbes(std::index_sequence<I...>) {
    // The pack expands to one registerEntry per row, in row order, so entries[i] belongs to
    // sharedSites[i]; being a function-local static, registration happens only on the first call.
    static const Addr entries[] = {
        mp::sim::registerEntry(sharedSites[I].shape, sharedSites[I].argumentCount, &probe<I>)...};
    for (size_t i = 0; i < sharedCount; ++i) {
        // A relative call whose 32-bit displacement counts from the end of the five-byte
        // instruction; for a site at 0x5A3148 and an entry at 0x5A3200 the displacement is
        // 0x5A3200 − 0x5A314D = 0xB3, and an entry below the site wraps to a negative displacement
        // through unsigned arithmetic.
        uint8_t call[5] = {0xE8};
        const uint32_t displacement = entries[i] - (sharedSites[i].site + 5);
        std::memcpy(call + 1, &displacement, 4);
        ASSERT_TRUE(mp::sim::patchRaw(sharedSites[i].site, call, 5));
    }
}

TEST_F(EffectGame, EachKindOfExecutionReachesTheSharedRoutinesFromItsOwnCallSites) {
    playLevel("A04_SM_Nightclub");
    patchProbes(std::make_index_sequence<sharedCount>());
    const Addr a = mp::sim::entity("guardA(hunter)");
    const struct {
        uint32_t kind;
        bool sever;
        std::set<Addr> sites;  // prepare sound, spray, play sound, head burst
    } cases[] = {
        {1, true, {0x5A3148, 0x501205, 0x5A740D}},
        {1, false, {0x5A3148, 0x501205, 0x5A740D, 0x5B4AFC}},
        {2, true, {0x5A3422, 0x501278, 0x5A7AD0}},
        {2, false, {0x5A3422, 0x501278, 0x5A7AD0, 0x5B4B50}},
        {3, true, {0x5A3637, 0x501278, 0x5A80AB}},
        {3, false, {0x5A61C2, 0x501278, 0x5A80AB, 0x5B4B50}},
    };
    std::set<Addr> all;
    for (const auto& c : cases) {
        // Cleared per case so each expected set reflects one execution only.
        probed.clear();
        mp::sim::executeHunter(a);
        // Health is set back before each execution, since every case runs on the same hunter a.
        mp::sim::setHunterHealth(a, 100);
        mp::sim::finishExecution(c.sever, "Exec_Knife_01", 1, c.kind);
        // Pace 1, so twelve frames are enough for the finisher to end, which the next line checks.
        frames(12);
        EXPECT_FALSE(mp::sim::finisherRunning()) << "kind " << c.kind;
        EXPECT_EQ(probed, c.sites) << "kind " << c.kind << (c.sever ? " severing" : " bursting");
        all.insert(probed.begin(), probed.end());
    }
    // The union of all cases reaching 11 addresses means every row of sharedSites was called by at
    // least one kind.
    EXPECT_EQ(all.size(), sharedCount) << "every shared site runs in some execution";
    mp::sim::executeHunter(a);
    // Kind 4 is checked straight away with no frames run: the finisher must not be running at all.
    mp::sim::finishExecution(false, "Exec_Knife_01", 1, 4);
    EXPECT_FALSE(mp::sim::finisherRunning()) << "there is no fourth kind";
}

}  // namespace
