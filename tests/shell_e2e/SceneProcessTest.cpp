// Three simulated games in one match against a room server of the test's own: each shows the
// others as replicas that follow them, a player who leaves is removed from the others, and the
// guests' hunters follow the host's while their own AI stands still. Positions come from the
// "hunters" script line, which prints this game's player, its replicas, its hunters and counters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "support/ChildProcess.h"
#include "shell_e2e/ScriptedGame.h"

namespace mp::test {
namespace {

constexpr uint32_t slowMs = 30000;   // a loaded 2-core machine runs three games and a server
constexpr const char* level = "A02_The_Old_House";

struct Point {
    float x = 0, y = 0, z = 0;
};

float flatDistance(const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// What one "hunters" line printed.
struct Sample {
    uint32_t ownId = 0;
    Point own;
    bool hasOwn = false;
    std::map<uint32_t, Point> replicas;   // by player id
    std::map<uint32_t, bool> hidden;
    std::map<std::string, Point> hunters;   // by name
    uint64_t ms = 0;
    uint32_t ai = 0, acts = 0, moves = 0;
    bool hasCounters = false;
};

Sample parseSample(const std::string& text) {
    Sample s;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        unsigned id = 0, a = 0, b = 0, c = 0, e = 0;
        int hide = 0;
        unsigned long long ms = 0;
        float x, y, z;
        char name[64];
        if (std::sscanf(line.c_str(), "korva-sim: player %u at %f %f %f ms %llu", &id, &x, &y, &z, &ms) == 5) {
            s.ownId = id;
            s.own = {x, y, z};
            s.hasOwn = true;
            s.ms = ms;
        } else if (std::sscanf(line.c_str(), "korva-sim: replica of player %u at %f %f %f hidden %d ms %llu", &id, &x, &y,
                               &z, &hide, &ms) == 6) {
            s.replicas[id] = {x, y, z};
            s.hidden[id] = hide != 0;
            s.ms = ms;
        } else if (std::sscanf(line.c_str(), "korva-sim: hunter %u %63s at %f %f %f", &id, name, &x, &y, &z) == 5) {
            s.hunters[name] = {x, y, z};
        } else if (std::sscanf(line.c_str(), "korva-sim: counters ai %u acts %u moves %u executions %u", &a, &b, &c,
                               &e) == 4) {
            s.ai = a;
            s.acts = b;
            s.moves = c;
            s.hasCounters = true;
        }
    }
    return s;
}

struct Game : ScriptedGame {
    bool sees(const std::string& text, uint32_t timeoutMs = slowMs) { return waitFor(text, timeoutMs); }
    uint32_t samples = 0;
    // One "hunters" line's print-out; an empty sample when the game stopped answering.
    Sample sample() {
        const std::string marker = "note sample " + std::to_string(++samples) + "\n";
        play("hunters\n" + marker);
        const size_t from = mark;
        if (!sees(marker)) return {};
        return parseSample(process.out.substr(from, mark - from));
    }
    // Samples until the condition holds; the last sample stays in last.
    template <typename Condition>
    bool sampleUntil(Condition condition, Sample& last, uint32_t timeoutMs = slowMs) {
        const uint64_t until = platform::tickCount() + timeoutMs;
        for (;;) {
            last = sample();
            if (condition(last)) return true;
            if (platform::tickCount() >= until) return false;
            platform::sleepMs(100);
        }
    }
};

class SceneProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[96];
        std::snprintf(name, sizeof name, "korva-scene-%d-%llu", int(getpid()),
                      static_cast<unsigned long long>(platform::tickCount()));
        base = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directories(base);
        port = freeLoopbackPort();
        ASSERT_TRUE(spawnChild(server, buildDir() + "/KRVServer", {"--port", std::to_string(port)}));
    }

    void TearDown() override {
        for (Game& game : games) {
            if (game.script >= 0) close(game.script);
            stopChild(game.process);
        }
        stopChild(server);
        std::error_code ignored;
        std::filesystem::remove_all(base, ignored);
    }

    Game& start(const std::string& nickname) {
        games.emplace_back();
        Game& game = games.back();
        game.folder = base / nickname;
        std::filesystem::create_directories(game.folder / "ModModels");
        std::ofstream(game.folder / "KORVA.ini") << "[Client]\nNickname=" << nickname << "\n";
        const std::filesystem::path pipe = game.folder / "script";
        EXPECT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        game.script = open(pipe.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(game.script, 0);
        EXPECT_TRUE(spawnChild(game.process, buildDir() + "/korva-sim",
                               {"--root", game.folder.string(), "--script", pipe.string()}));
        EXPECT_TRUE(game.sees("korva-sim: plug-in installed")) << game.output();
        return game;
    }

    // Ann, Bob and Cid join the room by its typed address in that order (Ann, first, hosts), Ann
    // chooses the map and starts, and each game plays the level with its trace on.
    void threeInOneMatch() {
        for (const char* name : {"Ann", "Bob", "Cid"}) {
            Game& game = start(name);
            game.play("page korva edit\npress delete\ntype \"127.0.0.1:" + std::to_string(port) +
                      "\"\npage korva apply\nwait for member \"" + name + "\" within 20000 ms\nnote " + name + " in\n");
            ASSERT_TRUE(game.sees(std::string("note ") + name + " in")) << game.output();
        }
        for (Game& game : games) {
            game.play("wait for players 3 within 20000 ms\nwait for host \"Ann\" within 20000 ms\nnote all in\n");
            ASSERT_TRUE(game.sees("note all in")) << game.output();
        }
        Game& ann = games[0];
        ann.play("page korva maps\npress right\npress right\npage korva apply map\npage korva start\n");
        ASSERT_TRUE(ann.sees("status \"Starting match\"")) << ann.output();
        // A level starts once its game is back on the main page.
        for (Game& game : games) {
            game.play(std::string("page main\nwait for level ") + level + " within 20000 ms\nhunters\nnote playing\n");
            ASSERT_TRUE(game.sees("note playing")) << game.output();
        }
        for (Game& game : games) {
            Sample s;
            ASSERT_TRUE(game.sampleUntil([](const Sample& x) { return x.hasOwn && x.ownId && x.replicas.size() == 2; }, s))
                << "replicas seen: " << s.replicas.size() << "\n" << game.output();
            ids.push_back(s.ownId);
            spawn.push_back(s.own);
        }
        ASSERT_NE(ids[0], ids[1]);
        ASSERT_NE(ids[1], ids[2]);
        ASSERT_NE(ids[0], ids[2]);
    }

    std::filesystem::path base;
    uint16_t port = 0;
    ChildProcess server;
    std::deque<Game> games;
    std::vector<uint32_t> ids;
    std::vector<Point> spawn;
};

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
        ASSERT_TRUE(game.sampleUntil([&](const Sample& s) { return s.hasOwn && flatDistance(s.own, end) < 0.05f; }, arrived))
            << "the player did not reach the end of his path\n" << game.output();

        for (size_t watcher = 0; watcher < 3; ++watcher) {
            if (watcher == walker) continue;
            Sample seen;
            const uint32_t id = ids[walker];
            EXPECT_TRUE(games[watcher].sampleUntil(
                [&](const Sample& s) {
                    auto r = s.replicas.find(id);
                    return r != s.replicas.end() && flatDistance(r->second, arrived.own) < 0.5f && !s.hidden.at(id);
                },
                seen))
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

}  // namespace
}  // namespace mp::test
