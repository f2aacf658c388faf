// The simulated game's damage, executions, sounds and noises on their own, without the plug-in:
// every call site reaches its routine, and the game records what it applied.
#include <cstring>
#include <string>

#include "client/GameFixture.h"
#include "host/Call.h"

namespace {

using mp::sim::Addr;

class EffectGame : public korvatest::GameTest {};

std::string whatSince(uint32_t mark) {
    std::string out;
    for (uint32_t i = mark; i < mp::sim::effectCount(); ++i) out += std::string(mp::sim::effectAt(i).what) + "; ";
    return out;
}

TEST_F(EffectGame, DamageSoundsAndEveryNoiseSiteReachTheirRoutines) {
    playLevel("A04_SM_Nightclub");
    const Addr a = mp::sim::entity("guardA(hunter)");
    mp::sim::attackHunter(a, true);
    mp::sim::hunterHitsPlayer(a, 10);
    mp::sim::giveWeapon(33);
    mp::sim::playPlayerSound(5, true);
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
    const uint32_t mark = mp::sim::effectCount();
    frames(12);
    EXPECT_EQ(whatSince(mark),
              "execution sound load; effect; effect; particles; execution sound; prop use; head sever; damage; ");
    EXPECT_FALSE(mp::sim::finisherRunning());
    EXPECT_EQ(mp::host::read<uint32_t>(mp::sim::player() + 0x1144), 0u) << "the execution ended";
    // The head burst routine uses the game's default mode word for a negative mode.
    const Addr b = mp::sim::entity("guardB(hunter)");
    const float vector[4] = {0, 1, 0, 1};
    mp::host::write<uint32_t>(0x6992CC, 3);
    mp::host::callThis(0x503050, b, mp::host::local(vector, sizeof(vector)), int32_t(-1), int32_t(0));
    EXPECT_EQ(mp::sim::effectAt(mp::sim::effectCount() - 1).a, 3);
}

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

}  // namespace
