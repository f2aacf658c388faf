// Three simulated games in one match, one of which stops for real (its process is stopped, then
// continued): before the server's time-out it is hidden on the other two after 1.5 s of silence and
// shown again, following its player, once it resumes (a stopped host leaves the guests' hunters
// where they were meanwhile); past the time-out it is dropped from the room.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <string>

#include "support/ThreeGames.h"

namespace mp::test {
namespace {

using SceneSilenceTest = ThreeGamesTest;

// Waits for the next "replica EVENT player ID" trace line and reads the game's clock on it.
bool seesReplicaEvent(Game& game, const std::string& event, uint32_t id, uint64_t& ms, uint32_t timeoutMs = slowMs) {
    const std::string text = "korva-sim: replica " + event + " player " + std::to_string(id) + " ";
    if (!game.sees(text, timeoutMs)) return false;
    if (!game.sees("\n", 5000)) return false;
    const size_t lineStart = game.process.out.rfind(text, game.mark);
    const std::string line = game.process.out.substr(lineStart, game.mark - lineStart);
    const size_t at = line.rfind(" ms ");
    unsigned long long value = 0;
    if (at == std::string::npos || std::sscanf(line.c_str() + at, " ms %llu", &value) != 1) return false;
    ms = value;
    return true;
}

// Keeps a stopped game from staying stopped when a test ends early.
struct Resume {
    int pid;
    ~Resume() { kill(pid, SIGCONT); }
};

TEST_F(SceneSilenceTest, GameThatStopsSendingIsHiddenOnTheOthersAndShownWhenItResumes) {
    threeInOneMatch();
    if (HasFatalFailure()) return;
    Game& cid = games[2];
    const uint32_t id = ids[2];
    for (int watcher = 0; watcher < 2; ++watcher) games[watcher].mark = games[watcher].process.out.size();

    // Cid's game stops: no frame, no state, nothing sent, well below the server's 8 s time-out.
    const uint64_t stoppedAt = platform::tickCount();
    ASSERT_EQ(kill(cid.process.pid, SIGSTOP), 0);
    Resume resume{cid.process.pid};
    uint64_t hiddenAt[2] = {};
    for (int watcher = 0; watcher < 2; ++watcher) {
        ASSERT_TRUE(seesReplicaEvent(games[watcher], "hidden", id, hiddenAt[watcher], 6000))
            << "game " << watcher << " still shows the stopped player\n" << games[watcher].output();
        // 1.4 s of silence on the server's clock, give or take the last state's age and a loaded
        // machine's late frames.
        EXPECT_GE(hiddenAt[watcher], stoppedAt + 1000) << "game " << watcher << " hid him too early";
        EXPECT_LE(hiddenAt[watcher], stoppedAt + 4000) << "game " << watcher << " hid him too late";
        const Sample s = games[watcher].sample();
        ASSERT_EQ(s.hidden.count(id), 1u) << "the replica is hidden, not removed";
        EXPECT_TRUE(s.hidden.at(id));
        const uint32_t other = ids[1 - watcher];
        ASSERT_EQ(s.hidden.count(other), 1u);
        EXPECT_FALSE(s.hidden.at(other)) << "game " << watcher << " hid the player who still sends";
    }
    // Well before the server's 8 s time-out, with room for the resumed game's first state to arrive.
    while (platform::tickCount() < stoppedAt + 6000) platform::sleepMs(50);

    // Cid's game goes on and walks away: his replica shows again and follows him.
    const uint64_t resumedAt = platform::tickCount();
    ASSERT_EQ(kill(cid.process.pid, SIGCONT), 0);
    for (int watcher = 0; watcher < 2; ++watcher) {
        uint64_t shownAt = 0;
        ASSERT_TRUE(seesReplicaEvent(games[watcher], "shown", id, shownAt))
            << "game " << watcher << " did not show him again\n" << games[watcher].output();
        EXPECT_GE(shownAt, resumedAt);
    }
    Sample before;
    ASSERT_TRUE(cid.sampleUntil([](const Sample& s) { return s.hasOwn; }, before)) << cid.output();
    const Point end{before.own.x + 2, before.own.y, before.own.z + 2};
    char path[96];
    std::snprintf(path, sizeof path, "path %.3f %.3f\n", double(end.x), double(end.z));
    cid.play(path);
    Sample arrived;
    ASSERT_TRUE(cid.reaches(end, arrived)) << cid.output();
    for (int watcher = 0; watcher < 2; ++watcher) {
        Sample seen;
        EXPECT_TRUE(games[watcher].showsReplicaAt(id, arrived.own, seen))
            << "game " << watcher << " does not show player " << id << " where he walked";
        EXPECT_EQ(seen.replicas.size(), 2u);
    }
    Sample status = cid.sample();
    EXPECT_EQ(status.replicas.size(), 2u) << "the resumed game still shows the other two";
}

// The host's game stops: the guests hide his replica, and their hunters hold where his last samples
// left them (shown, and not taken over by the guests' own AI) until his samples flow again.
TEST_F(SceneSilenceTest, HostThatStopsLeavesTheHuntersWhereTheyWereUntilItResumes) {
    threeInOneMatch();
    if (HasFatalFailure()) return;
    Game& ann = games[0];
    const Sample host = ann.sample();
    ASSERT_FALSE(host.hunters.empty()) << ann.output();
    for (int guest = 1; guest < 3; ++guest) {
        Sample s;
        ASSERT_TRUE(games[guest].sampleUntil([&](const Sample& x) { return x.hunters.size() == host.hunters.size(); }, s))
            << games[guest].output();
        games[guest].mark = games[guest].process.out.size();
    }

    ASSERT_EQ(kill(ann.process.pid, SIGSTOP), 0);
    Resume resume{ann.process.pid};
    Sample held[2];
    for (int guest = 1; guest < 3; ++guest) {
        uint64_t hiddenAt = 0;
        ASSERT_TRUE(seesReplicaEvent(games[guest], "hidden", ids[0], hiddenAt, 6000)) << games[guest].output();
        held[guest - 1] = games[guest].sample();
    }
    platform::sleepMs(1500);
    for (int guest = 1; guest < 3; ++guest) {
        const Sample later = games[guest].sample();
        const Sample& first = held[guest - 1];
        ASSERT_EQ(later.hunters.size(), host.hunters.size()) << "guest " << guest;
        EXPECT_EQ(later.ai, first.ai) << "guest " << guest << " ran its own AI";
        EXPECT_EQ(later.moves, first.moves) << "guest " << guest << " moved its hunters itself";
        for (const auto& [name, at] : later.hunters)
            EXPECT_LT(flatDistance(at, first.hunters.at(name)), 0.01f) << "guest " << guest << " hunter " << name << " moved";
    }
    // Shown all along: the host's last word on them was that they are active.
    for (int guest = 1; guest < 3; ++guest) {
        const std::string text = games[guest].process.out.substr(games[guest].mark);
        EXPECT_EQ(text.find("hidden 1 tick"), std::string::npos) << "guest " << guest << " hid a hunter\n" << text;
    }

    ASSERT_EQ(kill(ann.process.pid, SIGCONT), 0);
    for (int guest = 1; guest < 3; ++guest) {
        uint64_t shownAt = 0;
        EXPECT_TRUE(seesReplicaEvent(games[guest], "shown", ids[0], shownAt)) << games[guest].output();
        // The host's hunters walk on, and the guests' with them.
        const Sample first = games[guest].sample();
        Sample moved;
        EXPECT_TRUE(games[guest].sampleUntil(
            [&](const Sample& x) {
                for (const auto& [name, at] : x.hunters)
                    if (first.hunters.count(name) && flatDistance(at, first.hunters.at(name)) > 0.5f) return true;
                return false;
            },
            moved))
            << "guest " << guest << "'s hunters stand still after the host resumed";
        EXPECT_EQ(moved.ai, first.ai);
    }
}

// Past the server's time-out the room drops the stopped game; once it goes on it hears nothing
// more from the room and ends its session, as it would after losing its link.
TEST_F(SceneSilenceTest, GameStoppedPastTheServersTimeOutIsRemovedAndLearnsItLeft) {
    threeInOneMatch();
    if (HasFatalFailure()) return;
    Game& cid = games[2];
    const uint32_t id = ids[2];
    ASSERT_EQ(kill(cid.process.pid, SIGSTOP), 0);
    Resume resume{cid.process.pid};
    for (int watcher = 0; watcher < 2; ++watcher)
        EXPECT_TRUE(games[watcher].sees("korva-sim: replica removed player " + std::to_string(id), 20000))
            << games[watcher].output();
    ASSERT_EQ(kill(cid.process.pid, SIGCONT), 0);
    // The snapshots queued while it stood still count as heard, so the 8 s start from there.
    EXPECT_TRUE(cid.sees("status \"Connection to the room lost\"", 20000)) << cid.output();
    for (int watcher = 0; watcher < 2; ++watcher) {
        Sample s;
        EXPECT_TRUE(games[watcher].sampleUntil([](const Sample& x) { return x.hasOwn && x.replicas.size() == 1; }, s));
        EXPECT_EQ(s.replicas.count(id), 0u) << "the dropped player came back on game " << watcher;
    }
}

}  // namespace
}  // namespace mp::test
