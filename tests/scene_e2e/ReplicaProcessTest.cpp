// Three simulated games in one match against a room server of the test's own: each shows the
// others as replicas that follow them, a player who leaves is removed from the others, the
// guests' hunters follow the host's while their own AI stands still, and when the host leaves the
// new host's game takes the hunters on from where they were, and shows again the hunters it hid as
// a guest. Positions come from the
// "hunters" script line, which prints this game's player, its replicas, its hunters and counters.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/ThreeGames.h"

namespace mp::test {
namespace {

using SceneProcessTest = ThreeGamesTest;

TEST_F(SceneProcessTest, EachGameShowsTheOtherTwoAsReplicasThatFollow) {
    threeInOneMatch();
    if (HasFatalFailure()) return;

    // Each player in turn walks two legs; the others' replicas end where he stopped.
    const float legs[3][2][2] = {{{3, 0}, {3, 3}}, {{-3, 0}, {-3, 2}}, {{0, 3}, {-2, 3}}};
    for (size_t walker = 0; walker < 3; ++walker) {
        Game& game = games[walker];
        const Point from = spawn[walker];
        const Point end{from.x + legs[walker][1][0], from.y, from.z + legs[walker][1][1]};
        char path[128];
        std::snprintf(path, sizeof path, "path %.3f %.3f %.3f %.3f\n", double(from.x + legs[walker][0][0]),
                      double(from.z + legs[walker][0][1]), double(end.x), double(end.z));
        game.play(path);
        Sample arrived;
        ASSERT_TRUE(game.reaches(end, arrived)) << "the player did not reach the end of his path\n" << game.output();

        for (size_t watcher = 0; watcher < 3; ++watcher) {
            if (watcher == walker) continue;
            Sample seen;
            const uint32_t id = ids[walker];
            EXPECT_TRUE(games[watcher].showsReplicaAt(id, arrived.own, seen))
                << "game " << watcher << " shows player " << id << " at "
                << (seen.replicas.count(id) ? std::to_string(seen.replicas[id].x) + " " + std::to_string(seen.replicas[id].z)
                                            : std::string("nowhere"))
                << ", he stands at " << arrived.own.x << " " << arrived.own.z;
            EXPECT_EQ(seen.replicas.size(), 2u);
        }
    }
}

TEST_F(SceneProcessTest, PlayerWhoLeavesIsRemovedFromTheOthers) {
    threeInOneMatch();
    if (HasFatalFailure()) return;
    const uint32_t cid = ids[2];
    games[2].play("page korva disconnect\n");
    ASSERT_TRUE(games[2].sees("status \"Left the room\"")) << games[2].output();
    for (size_t watcher = 0; watcher < 2; ++watcher) {
        EXPECT_TRUE(games[watcher].sees("korva-sim: replica removed player " + std::to_string(cid)))
            << games[watcher].output();
        Sample s;
        EXPECT_TRUE(games[watcher].sampleUntil([&](const Sample& x) { return x.hasOwn && x.replicas.size() == 1; }, s));
        EXPECT_EQ(s.replicas.count(cid), 0u);
        EXPECT_EQ(s.replicas.count(ids[1 - watcher]), 1u) << "the player who stayed lost his replica too";
    }
}

// A hunter's positions as one game printed them, stamped with that game's clock (the same
// monotonic clock in every process on this machine).
struct Stamped {
    uint64_t ms;
    Point at;
};
std::map<std::string, std::vector<Stamped>> hunterTracks(const std::string& text) {
    std::map<std::string, std::vector<Stamped>> tracks;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        unsigned slot = 0, tick = 0, clip = 0;
        int hidden = 0;
        float x, y, z, health, clipTime;
        unsigned long long ms = 0;
        char name[64];
        if (std::sscanf(line.c_str(), "korva-sim: hunter %u %63s at %f %f %f health %f clip %x %f hidden %d tick %u ms %llu",
                        &slot, name, &x, &y, &z, &health, &clip, &clipTime, &hidden, &tick, &ms) == 11)
            tracks[name].push_back({ms, {x, y, z}});
    }
    return tracks;
}

// Distance from a point to the path through the stamped positions between two times.
float distanceToPath(const Point& p, const std::vector<Stamped>& path, uint64_t fromMs, uint64_t toMs) {
    float best = 1e9f;
    const Stamped* previous = nullptr;
    for (const Stamped& s : path) {
        if (s.ms < fromMs || s.ms > toMs) continue;
        best = std::min(best, flatDistance(p, s.at));
        if (previous) {
            const float dx = s.at.x - previous->at.x, dz = s.at.z - previous->at.z;
            const float length2 = dx * dx + dz * dz;
            if (length2 > 0) {
                float t = ((p.x - previous->at.x) * dx + (p.z - previous->at.z) * dz) / length2;
                t = std::clamp(t, 0.0f, 1.0f);
                best = std::min(best, flatDistance(p, {previous->at.x + t * dx, 0, previous->at.z + t * dz}));
            }
        }
        previous = &s;
    }
    return best;
}

TEST_F(SceneProcessTest, GuestsHuntersFollowTheHostsAndTheirOwnAiDoesNotRun) {
    threeInOneMatch();
    if (HasFatalFailure()) return;
    Game& ann = games[0];

    // The host prints its hunters every few frames for a while, on its own.
    const Sample hostBefore = ann.sample();
    ASSERT_FALSE(hostBefore.hunters.empty()) << "no hunters in the level\n" << ann.output();
    const size_t hostFrom = ann.mark;
    std::string dense;
    for (int i = 0; i < 300; ++i) dense += "hunters\nwait 2 frames\n";
    ann.play(dense + "note dense done\n");

    // The host names its hunters to the room once in a while: the guests track them from then on.
    Sample guestBefore[2], guestAfter[2];
    for (int g = 0; g < 2; ++g)
        ASSERT_TRUE(games[1 + g].sampleUntil(
            [&](const Sample& s) { return s.hasCounters && s.hunters.size() == hostBefore.hunters.size(); }, guestBefore[g]))
            << games[1 + g].output();
    // Guests sample their hunters while the host's walk on.
    std::vector<std::pair<int, Sample>> guestSamples;
    for (int round = 0; round < 6; ++round) {
        for (int g = 0; g < 2; ++g) guestSamples.emplace_back(g, games[1 + g].sample());
        platform::sleepMs(300);
    }
    for (int g = 0; g < 2; ++g) guestAfter[g] = games[1 + g].sample();
    ASSERT_TRUE(ann.sees("note dense done", 60000)) << ann.output();
    const Sample hostAfter = ann.sample();
    const auto host = hunterTracks(ann.process.out.substr(hostFrom));

    // The host's AI ran and its hunters moved; the guests' AI and hunter steps did not run.
    EXPECT_GT(hostAfter.ai, hostBefore.ai);
    bool moved = false;
    for (const auto& [name, track] : host)
        moved = moved || (track.size() > 1 && flatDistance(track.front().at, track.back().at) > 0.5f);
    EXPECT_TRUE(moved) << "the host's hunters stood still";
    for (int g = 0; g < 2; ++g) {
        ASSERT_TRUE(guestBefore[g].hasCounters && guestAfter[g].hasCounters);
        EXPECT_EQ(guestAfter[g].ai, guestBefore[g].ai) << "guest " << g;
        EXPECT_EQ(guestAfter[g].acts, guestBefore[g].acts) << "guest " << g;
        EXPECT_EQ(guestAfter[g].moves, guestBefore[g].moves) << "guest " << g;
    }

    // Every hunter a guest shows lies on the path the host's hunter of that name took shortly before.
    size_t compared = 0;
    for (const auto& [g, s] : guestSamples) {
        EXPECT_EQ(s.hunters.size(), hostBefore.hunters.size()) << "guest " << g;
        for (const auto& [name, at] : s.hunters) {
            const auto track = host.find(name);
            ASSERT_NE(track, host.end()) << "guest " << g << " shows a hunter the host has not: " << name;
            // Only samples the host's dense print-out covers are compared.
            if (track->second.empty() || s.ms < track->second.front().ms + 500 || s.ms > track->second.back().ms) continue;
            ++compared;
            EXPECT_LT(distanceToPath(at, track->second, s.ms - 3000, s.ms + 200), 0.5f)
                << "guest " << g << " hunter " << name << " at " << at.x << " " << at.z << " ms " << s.ms;
        }
    }
    EXPECT_GT(compared, 0u);
}

// Every hunter ped of a game's level by name, tracked or not, as its dense print-out showed them.
std::map<std::string, std::vector<Stamped>> levelHunterTracks(const std::string& text) {
    std::map<std::string, std::vector<Stamped>> tracks;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        int hidden = 0;
        float x, y, z;
        unsigned long long ms = 0;
        char name[64];
        if (std::sscanf(line.c_str(), "korva-sim: level hunter %63s at %f %f %f hidden %d ms %llu", name, &x, &y, &z,
                        &hidden, &ms) == 6)
            tracks[name].push_back({ms, {x, y, z}});
    }
    return tracks;
}

// Whether one "hunters" print-out of a dense run showed the level's hunters but tracked none.
bool someBlockTracksNone(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    bool level = false, tracked = false;
    while (std::getline(lines, line)) {
        if (line.rfind("korva-sim: level hunter ", 0) == 0) level = true;
        else if (line.rfind("korva-sim: hunter ", 0) == 0) tracked = true;
        else if (line.rfind("korva-sim: counters ", 0) == 0) {
            if (level && !tracked) return true;
            level = tracked = false;
        }
    }
    return false;
}

std::string densePrints(int count, int frames, const std::string& done) {
    std::string lines;
    for (int i = 0; i < count; ++i) lines += "hunters\nwait " + std::to_string(frames) + " frames\n";
    return lines + "note " + done + "\n";
}

TEST_F(SceneProcessTest, WhenTheHostLeavesTheNewHostRunsTheHuntersOnFromWhereTheyWere) {
    threeInOneMatch();
    if (HasFatalFailure()) return;
    Game& ann = games[0];
    Game& bob = games[1];
    Game& cid = games[2];
    const Sample annHunters = ann.sample();
    ASSERT_FALSE(annHunters.hunters.empty()) << ann.output();
    const size_t hunterCount = annHunters.hunters.size();
    Sample s;
    ASSERT_TRUE(cid.sampleUntil([&](const Sample& x) { return x.hunters.size() == hunterCount; }, s)) << cid.output();

    // Cid prints his hunters densely through the change of host.
    const size_t cidFrom = cid.mark;
    cid.play(densePrints(150, 4, "cid dense half"));
    platform::sleepMs(1000);
    const size_t bobFrom = bob.mark;
    ann.play("page korva disconnect\n");
    ASSERT_TRUE(ann.sees("status \"Left the room\"")) << ann.output();

    // The server names Bob host and ends the match: Bob's scene starts afresh, without hunters.
    bob.play("wait for host \"Bob\" within 20000 ms\nnote bob hosts\n");
    ASSERT_TRUE(bob.sees("note bob hosts")) << bob.output();
    ASSERT_TRUE(bob.sampleUntil([](const Sample& x) { return x.hasOwn && x.hunters.empty() && x.replicas.empty(); }, s))
        << bob.output();

    // Bob starts the match again on the map everybody still plays: no level starts anew.
    bob.play("page korva maps\npress right\npress right\npage korva apply map\npage korva start\npage main\n");
    ASSERT_TRUE(bob.sees("status \"Starting match\"")) << bob.output();
    ASSERT_TRUE(bob.sampleUntil(
        [&](const Sample& x) { return x.hunters.size() == hunterCount && x.replicas.size() == 1 && x.hasCounters; }, s))
        << bob.output();
    cid.play(densePrints(100, 4, "cid dense done"));
    ASSERT_TRUE(cid.sees("note cid dense done", 120000)) << cid.output();
    const std::string cidDense = cid.process.out.substr(cidFrom, cid.mark - cidFrom);
    Sample cidBefore, bobBefore;
    ASSERT_TRUE(cid.sampleUntil(
        [&](const Sample& x) { return x.hunters.size() == hunterCount && x.replicas.size() == 1 && x.hasCounters; },
        cidBefore))
        << cid.output();

    // Cid's scene was reset too, and none of his hunters jumped on the way (back to its spawn, say).
    EXPECT_TRUE(someBlockTracksNone(cidDense)) << "Cid kept tracking the old host's hunters";
    for (const auto& [name, track] : levelHunterTracks(cidDense)) {
        EXPECT_GT(track.size(), 100u);
        for (size_t i = 1; i < track.size(); ++i) {
            // A running hunter covers 3 units a second. When Bob's samples take over, Cid's hunters
            // step to where Bob's own AI walked them meanwhile, which a loaded machine runs at another
            // pace; a jump back to a spawn point is wider.
            const float seconds = float(track[i].ms - track[i - 1].ms) / 1000.0f;
            EXPECT_LT(flatDistance(track[i - 1].at, track[i].at), 2.0f + 3.0f * seconds)
                << "hunter " << name << " jumped on Cid from " << track[i - 1].at.x << " " << track[i - 1].at.z << " to "
                << track[i].at.x << " " << track[i].at.z << " at ms " << track[i].ms;
        }
    }
    for (Game* game : {&bob, &cid})
        EXPECT_EQ(game->process.out.find("korva-sim: ped created name guard", game == &bob ? bobFrom : cidFrom),
                  std::string::npos)
            << "a hunter was made anew";

    // The new host runs the AI and Cid's hunters follow his.
    bobBefore = bob.sample();
    const size_t hostFrom = bob.mark;
    bob.play(densePrints(300, 2, "bob dense done"));
    std::vector<Sample> cidSamples;
    for (int round = 0; round < 6; ++round) {
        cidSamples.push_back(cid.sample());
        platform::sleepMs(300);
    }
    const Sample cidAfter = cid.sample();
    ASSERT_TRUE(bob.sees("note bob dense done", 60000)) << bob.output();
    const Sample bobAfter = bob.sample();
    const auto host = hunterTracks(bob.process.out.substr(hostFrom));
    EXPECT_GT(bobAfter.ai, bobBefore.ai);
    ASSERT_TRUE(cidBefore.hasCounters && cidAfter.hasCounters);
    EXPECT_EQ(cidAfter.ai, cidBefore.ai);
    EXPECT_EQ(cidAfter.acts, cidBefore.acts);
    EXPECT_EQ(cidAfter.moves, cidBefore.moves);
    size_t compared = 0;
    for (const Sample& seen : cidSamples) {
        EXPECT_EQ(seen.hunters.size(), hunterCount);
        for (const auto& [name, at] : seen.hunters) {
            const auto track = host.find(name);
            ASSERT_NE(track, host.end()) << "Cid shows a hunter Bob has not: " << name;
            if (track->second.empty() || seen.ms < track->second.front().ms + 500 || seen.ms > track->second.back().ms)
                continue;
            ++compared;
            EXPECT_LT(distanceToPath(at, track->second, seen.ms - 3000, seen.ms + 200), 0.5f)
                << "hunter " << name << " at " << at.x << " " << at.z << " ms " << seen.ms;
        }
    }
    EXPECT_GT(compared, 0u);
}

// Whether each hunter ped of the level is hidden, by name, as one "hunters" print-out showed them.
std::map<std::string, bool> levelHidden(Game& game) {
    const size_t from = game.mark;
    game.sample();
    std::map<std::string, bool> hidden;
    std::istringstream lines(game.process.out.substr(from, game.mark - from));
    std::string line;
    while (std::getline(lines, line)) {
        int flag = 0;
        float x, y, z;
        char name[64];
        if (std::sscanf(line.c_str(), "korva-sim: level hunter %63s at %f %f %f hidden %d", name, &x, &y, &z, &flag) == 5)
            hidden[name] = flag != 0;
    }
    return hidden;
}

bool allHidden(const std::map<std::string, bool>& level, bool hidden) {
    return !level.empty() && std::all_of(level.begin(), level.end(), [&](const auto& h) { return h.second == hidden; });
}

// A host that publishes no hunters (a headless client) leaves every guest hiding them all. The guest
// that became the host next kept them hidden: its AI ran them unseen and it published them as not
// active, so no game in the room showed them again in that level.
TEST_F(SceneProcessTest, HuntersAGuestHidShowAgainWhenItBecomesTheHost) {
    ChildProcess hal;
    struct Stop {
        ChildProcess& child;
        ~Stop() { stopChild(child); }
    } stopHal{hal};
    ASSERT_TRUE(spawnProgram(hal, "krvbot",
                             {"--name", "Hal", "--start", "0", "--walk", "--seconds", "600",
                              "127.0.0.1:" + std::to_string(port)}));
    ASSERT_TRUE(waitForOutput(hal, "[Hal] Connected", slowMs)) << hal.out << hal.err;
    // Bob joins before Cid, so the room names him host when Hal leaves.
    for (const char* name : {"Bob", "Cid"}) {
        clientIni[name] = "AutoJoin=1\nAddress=127.0.0.1\nPort=" + std::to_string(port) + "\n";
        Game& game = start(name);
        game.play(std::string("wait for member \"") + name + "\" within 20000 ms\nwait for host \"Hal\" within 20000 ms\n" +
                  "wait for level A01_Escape_Asylum within 30000 ms\nnote " + name + " plays\n");
        ASSERT_TRUE(game.sees(std::string("note ") + name + " plays")) << game.output();
    }
    Game& bob = games[0];
    Game& cid = games[1];
    std::map<std::string, bool> level;
    for (Game* game : {&bob, &cid}) {
        const uint64_t until = platform::tickCount() + slowMs;
        while (!allHidden(level = levelHidden(*game), true) && platform::tickCount() < until) platform::sleepMs(200);
        ASSERT_TRUE(allHidden(level, true)) << "a host without hunters confirms none\n" << game->output();
    }
    const size_t hunterCount = level.size();

    ASSERT_EQ(kill(hal.pid, SIGTERM), 0);
    EXPECT_EQ(waitForExit(hal, 20000), 0) << hal.out << hal.err;
    bob.play("wait for host \"Bob\" within 20000 ms\npage main\npage korva start\n");
    ASSERT_TRUE(bob.sees("status \"Starting match\"")) << bob.output();

    // The new host shows what it hid and publishes it; Cid shows and tracks every hunter.
    for (Game* game : {&bob, &cid}) {
        const uint64_t until = platform::tickCount() + slowMs;
        while (!allHidden(level = levelHidden(*game), false) && platform::tickCount() < until) platform::sleepMs(200);
        EXPECT_TRUE(allHidden(level, false)) << (game == &bob ? "Bob" : "Cid") << "\n" << game->output();
        Sample s;
        EXPECT_TRUE(game->sampleUntil([&](const Sample& x) { return x.hunters.size() == hunterCount; }, s))
            << game->output();
    }
    if (HasFailure()) return;

    // Bob's AI walks them in sight, and Cid's follow his.
    const size_t hostFrom = bob.mark;
    bob.play(densePrints(200, 2, "bob dense done"));
    std::vector<Sample> cidSamples;
    for (int round = 0; round < 6; ++round) {
        cidSamples.push_back(cid.sample());
        platform::sleepMs(300);
    }
    ASSERT_TRUE(bob.sees("note bob dense done", 60000)) << bob.output();
    const auto host = hunterTracks(bob.process.out.substr(hostFrom));
    bool moved = false;
    for (const auto& [name, track] : host)
        moved = moved || (track.size() > 1 && flatDistance(track.front().at, track.back().at) > 0.5f);
    EXPECT_TRUE(moved) << "the new host's hunters stood still";
    size_t compared = 0;
    for (const Sample& seen : cidSamples) {
        for (const auto& [name, at] : seen.hunters) {
            const auto track = host.find(name);
            ASSERT_NE(track, host.end()) << "Cid shows a hunter Bob has not: " << name;
            if (track->second.empty() || seen.ms < track->second.front().ms + 500 || seen.ms > track->second.back().ms)
                continue;
            ++compared;
            EXPECT_LT(distanceToPath(at, track->second, seen.ms - 3000, seen.ms + 200), 0.5f)
                << "hunter " << name << " at " << at.x << " " << at.z << " ms " << seen.ms;
        }
    }
    EXPECT_GT(compared, 0u);
}

}  // namespace
}  // namespace mp::test
