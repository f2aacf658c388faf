// What a tick sends to whom, and in which order.
#include <string>
#include <vector>

#include "SceneFixture.h"
#include "server/Membership.h"
#include "server/Room.h"
#include "server/Scene.h"
#include "server/TickHealth.h"

namespace mp::test {
namespace {

class TickTest : public SceneFixture {};

TEST_F(TickTest, SendOrderForAGuestAndForTheHost) {
    startedMatch(0);
    seedHunter(1, 2);
    hunterRig(host, 1, 1, 2);    // the host's authoritative hunter
    hunterRig(host, 1, 2, 2);    // the host animating hunter 1 itself (player-side rig)
    rig(host);
    rig(guest);
    checkpoint(host, 1, 5);
    objects(host, 0, {{.name = "door_a"}});
    ASSERT_TRUE(actions(host, {{.id = 1, .type = 1, .subject = 1}, {.id = 2, .type = 9, .subject = 0}}));
    clearSent();
    tick();
    const std::vector<uint16_t> toGuest = kindsTo(guest);
    const std::vector<uint16_t> expectedGuest = {6, 37, 14, 30, 26, 16, 24, 18, 20, 20, 22};
    EXPECT_EQ(toGuest, expectedGuest);
    const std::vector<uint16_t> toHost = kindsTo(host);
    const std::vector<uint16_t> expectedHost = {6, 37, 14, 30, 26, 16, 22};
    EXPECT_EQ(toHost, expectedHost);

    // Every datagram carries its recipient's token and its kind's length.
    for (const Sent& s : captured) {
        const uint64_t expected = s.to == host.address ? host.token : guest.token;
        EXPECT_EQ(s.token(), expected) << s.kind();
    }
    // The host's own actions come back with its hunter damage only.
    for (const Sent& s : sentTo(host)) {
        if (s.kind() != 22)
            continue;
        EXPECT_EQ(s.bytes[28 + 80 * 12 + 12], 1);  // the hunter damage
        EXPECT_EQ(s.bytes[28 + 80 * 13 + 12], 0);  // the newer noise was cut
    }

    // Marks are cleared: the next tick only repeats what repeats every tick.
    clearSent();
    now += 33;
    tick();
    const std::vector<uint16_t> again = kindsTo(guest);
    const std::vector<uint16_t> expectedAgain = {6, 30, 26, 16, 22};
    EXPECT_EQ(again, expectedAgain);
}

TEST_F(TickTest, WorldCarriesEveryPlayerInSlotOrder) {
    startedMatch(2);
    state(guest, PoseSpec{.x = 7, .y = 8, .z = 9, .map = 2}, "guest");
    clearSent();
    tick();
    const std::vector<Sent> toHost = sentTo(host);
    ASSERT_FALSE(toHost.empty());
    const uint8_t* world = toHost[0].bytes.data();
    ASSERT_EQ(toHost[0].bytes.size(), 1018u);
    EXPECT_EQ(readAt<uint32_t>(world, 16), room.tickSequence);
    EXPECT_EQ(readAt<uint32_t>(world, 20), uint32_t(now));
    EXPECT_EQ(readAt<uint32_t>(world, 24), host.id);
    EXPECT_EQ(readAt<uint32_t>(world, 28), room.mapRevision);
    EXPECT_EQ(world[36], 1);  // started
    EXPECT_EQ(world[37], 2);  // map
    const uint8_t* second = world + 114 + 113;
    EXPECT_EQ(readAt<uint32_t>(second, 0), guest.id);
    EXPECT_STREQ(reinterpret_cast<const char*>(second + 12), "guest");
    EXPECT_EQ(readAt<float>(second, 36 + 8), 9.0f);
    EXPECT_EQ(readAt<uint32_t>(world + 114 + 113 * 2, 0), 0u);  // empty slot
}

TEST_F(TickTest, PlayersOutsideTheMatchMapGetOnlyTheRoomPackets) {
    startedMatch(1);
    seedHunter(1, 2);
    checkpoint(host, 1, 5);
    state(guest, PoseSpec{.active = 0, .map = 1}, "guest");
    clearSent();
    tick();
    const std::vector<uint16_t> toGuest = kindsTo(guest);
    const std::vector<uint16_t> expected = {6, 37};
    EXPECT_EQ(toGuest, expected);
}

TEST_F(TickTest, IdentitiesAndTheGatheringRepeatEveryHalfSecond) {
    startedMatch(1);
    seedHunter(1, 2);
    const uint64_t first = now;
    tick();
    struct Case {
        uint64_t after;
        std::vector<uint16_t> kinds;
    } cases[] = {
        {33, {6}},
        {499, {6}},
        {500, {6, 37, 24}},
        {533, {6}},
    };
    for (const Case& c : cases) {
        now = first + c.after;
        clearSent();
        tick();
        EXPECT_EQ(kindsTo(guest), c.kinds) << c.after;
    }
}

TEST_F(TickTest, LogLineOfEveryPlayerOnceASecond) {
    startedMatch(1);
    state(guest, PoseSpec{.x = 1.5f, .y = -2, .z = 3.25f, .map = 1}, "guest");
    const std::string expected =
        "[" + std::to_string(now) + "] id=" + std::to_string(host.id) + " name=host seq=" +
        std::to_string(host.stateSequence) + " ready=1 pos=0.00,0.00,0.00\n[" + std::to_string(now) +
        "] id=" + std::to_string(guest.id) + " name=guest seq=" + std::to_string(guest.stateSequence) +
        " ready=1 pos=1.50,-2.00,3.25\n";
    testing::internal::CaptureStdout();
    logPlayers(now, loop);
    logPlayers(now + 999, loop);  // not due yet
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, expected);
}

// The health check reads the tick's time from another thread: on time up to one second past the
// moment the next tick was due, late after it.
TEST_F(TickTest, HealthFollowsTheLastTick) {
    tick();
    EXPECT_EQ(lastTickAt(), now);
    const struct {
        int64_t after;
        bool onTime;
    } cases[] = {{-5, true}, {0, true}, {int64_t(tickPeriodMs), true}, {int64_t(tickPeriodMs) + 1000, true},
                 {int64_t(tickPeriodMs) + 1001, false}, {60'000, false}};
    for (const auto& c : cases)
        EXPECT_EQ(tickOnTime(uint64_t(int64_t(now) + c.after)), c.onTime) << c.after;
    advance(5000);
    EXPECT_FALSE(tickOnTime(now));
    tick();
    EXPECT_TRUE(tickOnTime(now + 10));
}

}  // namespace
}  // namespace mp::test
