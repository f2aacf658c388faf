// Three simulated games in one match with korva-lossy between each of them and the room server:
// 10% loss, 100 ms ± 30 ms delay, 2% duplicates and some reordering. The session still works
// (replicas follow, a hunter a guest kills is dead everywhere), survives a 3 s total outage, and a
// game that dies is dropped from the room after the server's time-out while the others go on.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/ThreeGames.h"

namespace mp::test {
namespace {

constexpr uint32_t lossyMs = 60000;  // conditions under loss and delay get twice the usual wait

class LossyGamesTest : public ThreeGamesTest {
protected:
    void TearDown() override {
        stopChild(lossy);
        ThreeGamesTest::TearDown();
    }

    // The link in front of the server; the games join through the port it reports.
    void startLink(uint64_t seed) {
        ASSERT_TRUE(spawnChild(lossy, buildDir() + "/korva-lossy",
                               {"--listen", "0", "--to", "127.0.0.1:" + std::to_string(port), "--loss", "0.1",
                                "--delay", "100", "--jitter", "30", "--duplicate", "0.02", "--reorder", "0.05",
                                "--seed", std::to_string(seed)},
                               ChildInput::pipe));
        ASSERT_TRUE(waitForOutput(lossy, " -> 127.0.0.1:" + std::to_string(port) + "\n", slowMs))
            << lossy.out << lossy.err;
        unsigned linkPort = 0;
        const size_t at = lossy.out.find("korva-lossy: relaying 127.0.0.1:");
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(std::sscanf(lossy.out.c_str() + at, "korva-lossy: relaying 127.0.0.1:%u", &linkPort), 1);
        joinPort = uint16_t(linkPort);
    }

    // Waits until text appears in a game's output after offset from (the mark is left alone, so
    // lines that may come in either order can each be looked for).
    static bool appearsAfter(Game& game, size_t from, const std::string& text, uint32_t timeoutMs = lossyMs) {
        const uint64_t until = platform::tickCount() + timeoutMs;
        for (;;) {
            collectOutput(game.process);
            if (game.process.out.find(text, from) != std::string::npos) return true;
            if (platform::tickCount() >= until) return false;
            platform::sleepMs(20);
        }
    }

    // The walker walks two legs from where he stands; every other game still playing shows his
    // replica where he stopped.
    void walkAndBeFollowed(size_t walker, float dx, float dz, const std::vector<size_t>& watchers) {
        Game& game = games[walker];
        Sample here;
        ASSERT_TRUE(game.sampleUntil([](const Sample& s) { return s.hasOwn; }, here, lossyMs)) << game.output();
        const Point end{here.own.x + dx, here.own.y, here.own.z + dz};
        char path[128];
        std::snprintf(path, sizeof path, "path %.3f %.3f %.3f %.3f\n", double(here.own.x + dx), double(here.own.z),
                      double(end.x), double(end.z));
        game.play(path);
        Sample arrived;
        ASSERT_TRUE(game.reaches(end, arrived, lossyMs)) << "the player did not reach the end of his path\n" << game.output();
        for (size_t watcher : watchers) {
            Sample seen;
            const uint32_t id = ids[walker];
            EXPECT_TRUE(games[watcher].showsReplicaAt(id, arrived.own, seen, lossyMs))
                << "game " << watcher << " does not show player " << id << " where he stopped ("
                << arrived.own.x << " " << arrived.own.z << ")";
        }
    }

    // The health of a hunter as the game shows it; none when the game does not show it.
    static std::optional<float> hunterHealth(Game& game, const std::string& name) {
        const std::string marker = "note health " + std::to_string(++game.samples) + "\n";
        game.play("hunters\n" + marker);
        const size_t from = game.mark;
        if (!game.sees(marker)) return std::nullopt;
        std::istringstream lines(game.process.out.substr(from, game.mark - from));
        std::string line;
        while (std::getline(lines, line)) {
            unsigned slot = 0;
            char seen[64];
            float x, y, z, health;
            if (std::sscanf(line.c_str(), "korva-sim: hunter %u %63s at %f %f %f health %f", &slot, seen, &x, &y, &z,
                            &health) == 6 &&
                name == seen)
                return health;
        }
        return std::nullopt;
    }

    ChildProcess lossy;
};

TEST_F(LossyGamesTest, TheSessionPlaysThroughLossDelayDuplicatesAndReordering) {
    startLink(1601);
    if (HasFatalFailure()) return;
    threeInOneMatch();
    if (HasFatalFailure()) return;

    walkAndBeFollowed(1, 3, 2, {0, 2});
    if (HasFatalFailure()) return;
    walkAndBeFollowed(0, -2, 3, {1, 2});
    if (HasFatalFailure()) return;

    // Bob, a guest, knifes a hunter to death: he steps up to it as his game shows it (the server
    // approves a knife hit within 4 units of where it has the hunter) and strikes until it falls.
    Game& bob = games[1];
    const Sample seen = games[0].sample();
    ASSERT_FALSE(seen.hunters.empty()) << games[0].output();
    const std::string victim = seen.hunters.begin()->first;
    // The host names its hunters about once a second and the room passes the names on about as
    // often, so through this link a guest may still be waiting for them when the walks are done.
    Sample named;
    ASSERT_TRUE(bob.sampleUntil([&](const Sample& s) { return s.hunters.count(victim) != 0; }, named, lossyMs))
        << "Bob's game never tracked the hunter " << victim << "\n" << bob.output();
    bool dead = false;
    const uint64_t until = platform::tickCount() + 2 * lossyMs;
    while (!dead && platform::tickCount() < until) {
        Sample s = bob.sample();
        auto hunter = s.hunters.find(victim);
        ASSERT_TRUE(hunter != s.hunters.end()) << "Bob's game lost the hunter " << victim << "\n" << bob.output();
        char step[160];
        std::snprintf(step, sizeof step, "walk %.3f %.3f %.3f\nwait 400 ms\nattack %s knife\nwait 600 ms\n",
                      double(hunter->second.x + 1), double(hunter->second.y), double(hunter->second.z),
                      victim.c_str());
        bob.play(step);
        // The host's game decides: a hit counts there only once the server approved it.
        const std::optional<float> health = hunterHealth(games[0], victim);
        dead = health && *health <= 0;
    }
    ASSERT_TRUE(dead) << victim << " still stands in Ann's game\n" << games[0].output() << bob.output();
    for (Game& game : games) {
        game.play("wait for hunter " + victim + " dead within 30000 ms\nnote " + victim + " dead\n");
        EXPECT_TRUE(game.sees("note " + victim + " dead", lossyMs)) << game.output();
    }
    for (Game& game : games) {
        game.play("expect players 3\nnote still three\n");
        EXPECT_TRUE(game.sees("note still three", lossyMs)) << game.output();
    }

    // All of it went through the link's chances, for three games.
    ASSERT_TRUE(writeToChild(lossy, "stats\n"));
    ASSERT_TRUE(waitForOutput(lossy, " reordered ", slowMs)) << lossy.out;
    unsigned linkGames = 0;
    unsigned long long up, upBytes, down, downBytes, dropped, duplicated, reordered;
    ASSERT_EQ(std::sscanf(lossy.out.c_str() + lossy.out.find("korva-lossy: games "),
                          "korva-lossy: games %u up %llu/%llu down %llu/%llu dropped %llu duplicated %llu reordered %llu",
                          &linkGames, &up, &upBytes, &down, &downBytes, &dropped, &duplicated, &reordered),
              8)
        << lossy.out;
    EXPECT_EQ(linkGames, 3u);
    EXPECT_GT(dropped, (up + down) / 20) << lossy.out;
    EXPECT_GT(duplicated, 0u);
    EXPECT_GT(reordered, 0u);
}

TEST_F(LossyGamesTest, ThreeSecondsOfTotalOutageDropNobody) {
    startLink(1602);
    if (HasFatalFailure()) return;
    threeInOneMatch();
    if (HasFatalFailure()) return;

    std::vector<size_t> from;
    for (Game& game : games) {
        collectOutput(game.process);
        from.push_back(game.process.out.size());
    }
    ASSERT_TRUE(writeToChild(lossy, "outage 3000\n"));
    ASSERT_TRUE(waitForOutput(lossy, "korva-lossy: outage of 3000 ms begins", slowMs)) << lossy.out;

    // Each game hides the others' replicas while the room is silent and shows them again once it
    // speaks; nobody leaves the room or loses his connection.
    for (size_t g = 0; g < 3; ++g)
        for (size_t other = 0; other < 3; ++other) {
            if (other == g) continue;
            const std::string id = std::to_string(ids[other]);
            EXPECT_TRUE(appearsAfter(games[g], from[g], "korva-sim: replica hidden player " + id + " "))
                << "game " << g << " never hid player " << id << "\n" << games[g].output();
            EXPECT_TRUE(appearsAfter(games[g], from[g], "korva-sim: replica shown player " + id + " "))
                << "game " << g << " never showed player " << id << " again\n" << games[g].output();
        }
    for (Game& game : games) {
        Sample s;
        EXPECT_TRUE(game.sampleUntil(
            [](const Sample& x) {
                if (x.replicas.size() != 2) return false;
                for (const auto& [id, hidden] : x.hidden)
                    if (hidden) return false;
                return true;
            },
            s, lossyMs))
            << game.output();
        game.play("expect players 3\nexpect joined\nnote after the outage\n");
        EXPECT_TRUE(game.sees("note after the outage", lossyMs)) << game.output();
        EXPECT_EQ(game.output().find("Connection to the room lost"), std::string::npos);
        EXPECT_EQ(game.output().find("replica removed"), std::string::npos);
    }
    // And the room plays on.
    walkAndBeFollowed(2, 2, -3, {0, 1});
}

TEST_F(LossyGamesTest, AGameThatDiesIsDroppedAfterTheTimeOutAndTheOthersGoOn) {
    startLink(1603);
    if (HasFatalFailure()) return;
    threeInOneMatch();
    if (HasFatalFailure()) return;

    Game& cid = games[2];
    size_t from[2];
    for (size_t g = 0; g < 2; ++g) {
        collectOutput(games[g].process);
        from[g] = games[g].process.out.size();
    }
    const uint64_t killedAt = platform::tickCount();
    ASSERT_EQ(kill(cid.process.pid, SIGKILL), 0);
    EXPECT_NE(waitForExit(cid.process, slowMs), 0);
    const std::string cidId = std::to_string(ids[2]);
    for (size_t g = 0; g < 2; ++g) {
        games[g].play("wait for players 2 within 40000 ms\nnote two left\n");
        EXPECT_TRUE(games[g].sees("note two left", lossyMs)) << games[g].output();
        EXPECT_TRUE(appearsAfter(games[g], from[g], "korva-sim: replica removed player " + cidId + " "))
            << games[g].output();
    }
    // The server waits out its time-out (8 s of silence) before dropping him; load only adds to it.
    EXPECT_GE(platform::tickCount() - killedAt, 7000u);

    walkAndBeFollowed(1, -3, -2, {0});
    for (size_t g = 0; g < 2; ++g) {
        Sample s;
        EXPECT_TRUE(games[g].sampleUntil([](const Sample& x) { return x.hasOwn && x.replicas.size() == 1; }, s, lossyMs));
        EXPECT_EQ(s.replicas.count(ids[2]), 0u);
    }
}

// A guest executes a hunter at one step a frame, as a quick finisher of the game's does: it lasts
// only a few of his network ticks, so the room sees only a few claims, each bound to the state
// datagram of its tick. The room used to take a claim only when that state had already arrived;
// over this link about half arrive first or lose their state, now and then every claim of the
// execution missed, the room refused its effects and the death report, and the hunter lived on in
// every game. KORVA_LOSSY_SEEDS=N tries the first N seeds.
class LossyExecutionTest : public LossyGamesTest, public ::testing::WithParamInterface<uint64_t> {};

TEST_P(LossyExecutionTest, QuickExecutionsKillTheirHuntersInEveryGame) {
    startLink(GetParam());
    if (HasFatalFailure()) return;
    threeInOneMatch();
    if (HasFatalFailure()) return;
    Game& ann = games[0];
    // Each guest goes up to a hunter and executes it; a session tries three executions.
    for (const auto& [guest, hunter] : {std::pair<size_t, std::string>{1, "guardA"}, {2, "guardB"}, {1, "guardC"}}) {
        SCOPED_TRACE(hunter);
        Game& executor = games[guest];
        const std::string victim = hunter + "(hunter)";
        Sample named;
        ASSERT_TRUE(executor.sampleUntil([&](const Sample& s) { return s.hunters.count(victim) != 0; }, named, lossyMs))
            << "the guest's game never tracked " << victim << "\n" << executor.output();

        // The room lets him claim the hunter only close to where the host has it.
        bool near = false;
        for (int attempt = 0; attempt < 20 && !near; ++attempt) {
            const Sample s = ann.sample();
            const auto h = s.hunters.find(victim);
            const auto r = s.replicas.find(ids[guest]);
            ASSERT_TRUE(h != s.hunters.end() && r != s.replicas.end()) << ann.output();
            near = flatDistance(h->second, r->second) < 3.0f;
            if (near) break;
            char walk[96];
            std::snprintf(walk, sizeof walk, "walk %.3f %.3f %.3f\nwait 20 frames\n", double(h->second.x + 0.8f),
                          double(h->second.y), double(h->second.z));
            executor.play(walk);
            executor.sample();
        }
        ASSERT_TRUE(near) << "the guest never came near " << victim << "\n" << ann.output();

        executor.play("execute " + hunter + " pace 1\nnote executed " + hunter + "\n");
        ASSERT_TRUE(executor.sees("note executed " + hunter, lossyMs)) << executor.output();
        // The host's game decides: its hunter dies only through the death report the room let through.
        ann.play("wait for hunter " + hunter + " dead within 20000 ms\nnote " + hunter + " dead\n");
        ASSERT_TRUE(ann.sees("note " + hunter + " dead", lossyMs)) << "the room took no claim of the guest\n"
                                                                   << ann.output();
        for (Game& game : games) {
            game.play("wait for hunter " + hunter + " dead within 20000 ms\nwait 1000 ms\nexpect hunter " + hunter +
                      " dead\nnote still dead " + hunter + "\n");
            EXPECT_TRUE(game.sees("note still dead " + hunter, lossyMs)) << game.output();
        }
    }
}

uint64_t lossySeeds() {
    const char* text = std::getenv("KORVA_LOSSY_SEEDS");
    const long n = text ? std::strtol(text, nullptr, 10) : 0;
    return n > 0 ? uint64_t(n) : 3;
}
INSTANTIATE_TEST_SUITE_P(Seeds, LossyExecutionTest, ::testing::Range(uint64_t(1701), uint64_t(1701) + lossySeeds()));

}  // namespace
}  // namespace mp::test
