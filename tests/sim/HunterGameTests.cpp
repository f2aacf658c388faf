// The simulated game's hunters and peds on their own: the same hunters in every level, patrols,
// the player they notice, the player's walk, and the ped routines reached at their addresses.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "client/GameFixture.h"
#include "host/Call.h"
#include "sim/game/Layout.h"
#include "sim/game/LayoutScene.h"

namespace {

using mp::sim::Addr;
namespace L = mp::sim::layout;

class HunterGame : public korvatest::GameTest {
protected:
    // Records a non-fatal failure when pedFacts reports false but still returns f, so the caller's
    // comparisons then fail on whatever f holds.
    mp::sim::PedFacts facts(Addr ped) {
        mp::sim::PedFacts f;
        EXPECT_TRUE(mp::sim::pedFacts(ped, f));
        return f;
    }
};

TEST_F(HunterGame, EveryLevelHasTheSameHuntersWalkingTheirPatrols) {
    for (const char* level : {"A01_Escape_Asylum", "A18_Manor"}) {
        playLevel(level);
        Addr hunters[4];
        // Room for four but exactly three returned, in the order guardA, guardB, guardC as the two
        // checks below show for the first and third.
        ASSERT_EQ(mp::sim::levelHunters(hunters, 4), 3u) << level;
        EXPECT_EQ(mp::sim::entity("guardA(hunter)"), hunters[0]);
        EXPECT_EQ(mp::sim::entity("guardC(hunter)"), hunters[2]);
        const float start = facts(hunters[0]).position[0];
        frames(60);
        // Sixty frames make one second here, so 1.5 units/s moves the patrolling hunter 1.5 units
        // along x.
        EXPECT_NEAR(facts(hunters[0]).position[0] - start, 1.5f, 0.05f) << "a second of walking at 1.5 units/s";
        EXPECT_STREQ(facts(hunters[0]).clip, "walk_patrol");
    }
    // Counted over both levels together, so a single frame without an AI update makes the totals
    // differ.
    EXPECT_EQ(mp::sim::aiUpdatesRun(), mp::sim::framesRun()) << "the AI runs on every frame with a player";
}

TEST_F(HunterGame, AHunterGoesForThePlayerItNotices) {
    playLevel("A04_SM_Nightclub");
    const Addr a = mp::sim::entity("guardA(hunter)");
    // Puts the player at x 14, z 12, which the distance check below measures the hunter against
    // after 120 frames, two seconds.
    mp::sim::movePlayer(14, 0, 12);
    frames(120);
    const mp::sim::PedFacts f = facts(a);
    const float dx = f.position[0] - 14, dz = f.position[2] - 12;
    EXPECT_LT(std::sqrt(dx * dx + dz * dz), 1.25f);
    EXPECT_STREQ(f.clip, "attack_punch");
}

TEST_F(HunterGame, ThePlayerWalksAPathAndStandsStill) {
    playLevel("A04_SM_Nightclub");
    const float path[2][3] = {{3, 0, 0}, {3, 0, 3}};
    mp::sim::walkPath(path, 2, 3.0f);
    EXPECT_TRUE(mp::sim::playerWalking());
    frames(60);  // one second: three units
    mp::sim::PedFacts f = facts(mp::sim::player());
    EXPECT_NEAR(f.position[0], 3.0f, 0.06f);
    EXPECT_NEAR(f.position[2], 0.0f, 0.06f);
    // The second leg, from z 0 to z 3 at three units per second, needs 60 frames; 62 leave two to
    // spare, and the walk must then have ended.
    frames(62);
    f = facts(mp::sim::player());
    EXPECT_NEAR(f.position[2], 3.0f, 1e-3f);
    EXPECT_FALSE(mp::sim::playerWalking());

    mp::sim::walkPath(path, 1, 1.0f);
    // Stopping before any frame runs means the new walk must not move the player at all.
    mp::sim::standStill();
    frames(5);
    EXPECT_NEAR(facts(mp::sim::player()).position[0], 3.0f, 1e-3f);

    mp::sim::facePoint(3, 10);  // straight along z
    float at[3];
    const Addr model = mp::sim::peek<uint32_t>(mp::sim::player() + L::ped::model);
    // Reads three floats from byte 32 of the model frame's matrix; facing from z 3 toward z 10
    // along x 3 must make the third of them 1.
    mp::sim::load(mp::sim::peek<uint32_t>(model + L::model::frame) + L::frame::matrix + 32, at, 12);
    EXPECT_NEAR(at[2], 1.0f, 1e-5f);
}

std::vector<std::string> seen;
// Records each ped event as "event name", which the PedRoutinesAtTheirAddresses test compares in
// order.
void observe(const char* event, const char* name, Addr, const float*) { seen.push_back(std::string(event) + " " + name); }

TEST_F(HunterGame, PedRoutinesAtTheirAddresses) {
    playLevel("A04_SM_Nightclub");
    seen.clear();
    mp::sim::setPedObserver(observe);
    const float at[4] = {5, 0, 6, 1};
    // Creation returns 0 both for an unknown model and, two calls below, for a name already taken.
    EXPECT_EQ(mp::host::callPlain(L::createPedRoutine, mp::host::local("x(hunter)"), mp::host::local("no_model"),
                                  mp::host::local(at, sizeof(at))),
              0u) << "an unknown model";
    const Addr ped = mp::host::callPlain(L::createPedRoutine, mp::host::local("x(hunter)"), mp::host::local("sc_guardA"),
                                         mp::host::local(at, sizeof(at)));
    ASSERT_NE(ped, 0u);
    EXPECT_EQ(mp::host::callPlain(L::createPedRoutine, mp::host::local("x(hunter)"), mp::host::local("sc_guardA"),
                                  mp::host::local(at, sizeof(at))),
              0u) << "the name is taken";
    EXPECT_NEAR(facts(ped).position[2], 6.0f, 1e-6f);

    // Hiding goes through the class's virtual slot 25 and shows in the flag word.
    const Addr hide = mp::sim::peek<uint32_t>(mp::sim::peek<uint32_t>(ped) + 4 * L::hiddenSlot);
    mp::host::callThis(hide, ped, 1u);
    EXPECT_TRUE(mp::sim::peek<uint8_t>(ped + L::ped::flags + 1) & 0x08);
    mp::host::callThis(hide, ped, 0u);

    // The pools the host walks list the ped until it is destroyed.
    auto pooled = [&] {
        // The pool's begin and end pointers sit at +4 and +8; entries are 8 bytes apart and their
        // first word is the ped.
        const Addr begin = mp::sim::peek<uint32_t>(L::entityPools + 4), end = mp::sim::peek<uint32_t>(L::entityPools + 8);
        for (Addr p = begin; p < end; p += 8) {
            if (mp::sim::peek<uint32_t>(p) == ped) return true;
        }
        return false;
    };
    EXPECT_TRUE(pooled());
    mp::host::callThis(L::destroyPed, ped);
    EXPECT_FALSE(pooled());
    EXPECT_EQ(mp::sim::entity("x(hunter)"), 0u);
    const std::vector<std::string> expected = {"created x(hunter)", "hidden x(hunter)", "shown x(hunter)", "removed x(hunter)"};
    EXPECT_EQ(seen, expected);
    // Removes the observer so later tests do not append to seen.
    mp::sim::setPedObserver(nullptr);
}

}  // namespace
