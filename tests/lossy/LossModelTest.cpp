/*
 * Tests drawFate, which gives each datagram its fate from a LossSettings (loss, delay, jitter,
 * duplicate and reorder chances) and an Rng. Over many draws the drop, duplicate and reorder
 * counts must match their chances and the delays must spread evenly over base ± jitter. Chances of
 * 0 and 1 must hold on every draw. A seed must fix the whole sequence.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tools/lossy/LossModel.h"

namespace mp::lossy {
namespace {

constexpr int draws = 100000;

TEST(LossModel, FatesFollowTheChancesOverManyDatagrams) {
    const LossSettings settings{0.1, 100, 30, 0.02, 0.05};
    Rng rng{12345};
    int dropped = 0, duplicated = 0, reordered = 0;
    uint32_t lowest = UINT32_MAX, highest = 0;
    double delaySum = 0;
    // One bucket per whole millisecond from 70 to 130 inclusive, which is 100 ± 30, so 61 buckets.
    int delayBuckets[61] = {};
    for (int i = 0; i < draws; ++i) {
        const Fate f = drawFate(settings, rng);
        dropped += f.drop;
        duplicated += f.duplicate;
        reordered += f.reorder;
        // Both delays of every fate go into the range, sum and buckets, so they hold 2 * draws
        // samples; the mean and the bucket expectation divide by that.
        for (uint32_t d : {f.delayMs, f.duplicateDelayMs}) {
            lowest = std::min(lowest, d);
            highest = std::max(highest, d);
            delaySum += d;
            if (d >= 70 && d <= 130)
                ++delayBuckets[d - 70];
        }
    }
    // Within five standard deviations of what the chances say.
    auto within = [](int count, double p) { return std::fabs(count - draws * p) <= 5 * std::sqrt(draws * p * (1 - p)); };
    // For drops at p = 0.1 the expected count is 10000 and one standard deviation is sqrt(100000 *
    // 0.1 * 0.9) ≈ 94.9, so the count must lie within 10000 ± 474.
    EXPECT_TRUE(within(dropped, 0.1)) << dropped;
    EXPECT_TRUE(within(duplicated, 0.02)) << duplicated;
    EXPECT_TRUE(within(reordered, 0.05)) << reordered;
    // Delays stay within base ± jitter, reach both ends and centre on the base.
    EXPECT_EQ(lowest, 70u);
    EXPECT_EQ(highest, 130u);
    EXPECT_NEAR(delaySum / (2 * draws), 100.0, 0.5);
    for (int bucket : delayBuckets)
        EXPECT_NEAR(bucket, 2 * draws / 61.0, 2 * draws / 61.0 * 0.2);
}

TEST(LossModel, TheEdgesOfTheChancesHoldExactly) {
    Rng rng{7};
    const LossSettings never{0, 0, 0, 0, 0};
    // Jitter equal to the delay lets a delay fall anywhere from 0 to 10000 ms.
    const LossSettings always{1, 5000, 5000, 1, 1};
    for (int i = 0; i < 10000; ++i) {
        const Fate n = drawFate(never, rng);
        EXPECT_FALSE(n.drop || n.duplicate || n.reorder);
        EXPECT_EQ(n.delayMs, 0u);
        const Fate a = drawFate(always, rng);
        EXPECT_TRUE(a.drop && a.duplicate && a.reorder);
        EXPECT_LE(a.delayMs, 10000u);
    }
}

TEST(LossModel, TheSameSeedGivesTheSameFates) {
    const LossSettings settings{0.3, 100, 30, 0.2, 0.2};
    auto run = [&](uint64_t seed) {
        Rng rng{seed};
        std::vector<uint64_t> fates;
        for (int i = 0; i < 1000; ++i) {
            const Fate f = drawFate(settings, rng);
            fates.push_back(uint64_t(f.drop) | uint64_t(f.duplicate) << 1 | uint64_t(f.reorder) << 2 |
                            uint64_t(f.delayMs) << 8 | uint64_t(f.duplicateDelayMs) << 24);
        }
        return fates;
    };
    EXPECT_EQ(run(42), run(42));
    EXPECT_EQ(run(0), run(0));
    // A different seed must give a different run of fates, not only the same one.
    EXPECT_NE(run(42), run(43));
    // The generator's first outputs for seed 0 are those of splitmix64, so a run can be
    // reproduced outside this program too.
    Rng zero{0};
    EXPECT_EQ(nextRandom(zero), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(nextRandom(zero), 0x6E789E6AA1B965F4ull);
}

}  // namespace
}  // namespace mp::lossy
