#pragma once
// Three korva-sim games in one match against a room server of the test's own, each driven through
// its script pipe. What a game shows comes from the "hunters" script line, which prints this game's
// player, its replicas, its hunters and its AI counters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "support/ScriptedGame.h"

namespace mp::test {

inline constexpr uint32_t slowMs = 30000;   // a loaded 2-core machine runs three games and a server
inline constexpr const char* level = "A02_The_Old_House";

// What Ann applies on the map page: the row she moves to (0 is the story, which starts at the first
// level; 1 and on are single levels) and the level the match starts on.
struct MatchChoice {
    int mapRow;
    const char* level;
};
inline constexpr MatchChoice oldHouse{2, level};
inline constexpr MatchChoice firstLevel{1, "A01_Escape_Asylum"};
inline constexpr MatchChoice storyMode{0, "A01_Escape_Asylum"};

inline std::string rightPresses(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) lines += "press right\n";
    return lines;
}

struct Point {
    float x = 0, y = 0, z = 0;
};

inline float flatDistance(const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// What one "hunters" line printed.
struct Sample {
    uint32_t ownId = 0;
    Point own;
    bool hasOwn = false;
    std::map<uint32_t, Point> replicas;   // by player id
    std::map<uint32_t, bool> hidden;
    std::map<std::string, Point> hunters;   // by name
    // By player id: what the replica wears after "wears " (quoted model and texture files and the
    // bone count, or "the game's own models"; then whether the body's own head is hidden).
    std::map<uint32_t, std::string> wears;
    uint64_t ms = 0;
    uint32_t ai = 0, acts = 0, moves = 0, executions = 0;
    bool hasCounters = false;
};

inline Sample parseSample(const std::string& text) {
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
        } else if (int worn = 0; std::sscanf(line.c_str(), "korva-sim: replica of player %u wears %n", &id, &worn) == 1 &&
                                 worn > 0) {
            s.wears[id] = line.substr(size_t(worn));
        } else if (std::sscanf(line.c_str(), "korva-sim: hunter %u %63s at %f %f %f", &id, name, &x, &y, &z) == 5) {
            s.hunters[name] = {x, y, z};
        } else if (std::sscanf(line.c_str(), "korva-sim: counters ai %u acts %u moves %u executions %u", &a, &b, &c,
                               &e) == 4) {
            s.ai = a;
            s.acts = b;
            s.moves = c;
            s.executions = e;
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
    // Samples until this game's own player stands at end (he walked there).
    bool reaches(const Point& end, Sample& arrived, uint32_t timeoutMs = slowMs) {
        return sampleUntil([&](const Sample& s) { return s.hasOwn && flatDistance(s.own, end) < 0.05f; }, arrived,
                           timeoutMs);
    }
    // Samples until this game shows player id's replica, not hidden, within 0.5 units of at.
    bool showsReplicaAt(uint32_t id, const Point& at, Sample& seen, uint32_t timeoutMs = slowMs) {
        return sampleUntil(
            [&](const Sample& s) {
                auto r = s.replicas.find(id);
                return r != s.replicas.end() && !s.hidden.at(id) && flatDistance(r->second, at) < 0.5f;
            },
            seen, timeoutMs);
    }
};

class ThreeGamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[96];
        std::snprintf(name, sizeof name, "korva-scene-%d-%llu", int(getpid()),
                      static_cast<unsigned long long>(platform::tickCount()));
        base = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directories(base);
        port = freeLoopbackPort();
        std::vector<std::string> arguments = serverOptions();
        arguments.push_back("--port");
        arguments.push_back(std::to_string(port));
        ASSERT_TRUE(spawnChild(server, buildDir() + "/KRVServer", arguments));
    }

    // Options of the room server besides its port (a test that needs, say, skin sharing says so).
    virtual std::vector<std::string> serverOptions() const { return {}; }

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
        std::ofstream(game.folder / "KORVA.ini") << "[Client]\nNickname=" << nickname << "\n" << clientIni[nickname];
        const std::filesystem::path pipe = game.folder / "script";
        EXPECT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        game.script = open(pipe.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(game.script, 0);
        std::vector<std::string> arguments{"--root", game.folder.string(), "--script", pipe.string()};
        if (traceGames) {
            arguments.push_back("--trace");
            arguments.push_back((game.folder / "trace.jsonl").string());
        }
        EXPECT_TRUE(spawnChild(game.process, buildDir() + "/korva-sim", arguments));
        EXPECT_TRUE(game.sees("korva-sim: plug-in installed")) << game.output();
        return game;
    }

    // Ann, Bob and Cid join the room by its typed address in that order (Ann, first, hosts), Ann
    // chooses the map (and turns friendly fire on when asked) and starts, and each game plays the
    // level with its trace on.
    void threeInOneMatch(bool friendlyFire = false) {
        for (const char* name : {"Ann", "Bob", "Cid"}) {
            Game& game = start(name);
            game.play("page korva edit\npress delete\ntype \"127.0.0.1:" + std::to_string(joinPort ? joinPort : port) +
                      "\"\npage korva apply\nwait for member \"" + name + "\" within 20000 ms\nnote " + name + " in\n");
            ASSERT_TRUE(game.sees(std::string("note ") + name + " in")) << game.output();
        }
        for (Game& game : games) {
            game.play("wait for players 3 within 20000 ms\nwait for host \"Ann\" within 20000 ms\nnote all in\n");
            ASSERT_TRUE(game.sees("note all in")) << game.output();
        }
        Game& ann = games[0];
        if (friendlyFire) {
            ann.play("page korva ff on\nwait for text KORVA_FRIENDLY \"Friendly Fire: ON\" within 20000 ms\nnote ff on\n");
            ASSERT_TRUE(ann.sees("note ff on")) << ann.output();
        }
        ann.play("page korva maps\n" + rightPresses(matchChoice.mapRow) + "page korva apply map\npage korva start\n");
        ASSERT_TRUE(ann.sees("status \"Starting match\"")) << ann.output();
        // A level starts once its game is back on the main page.
        for (Game& game : games) {
            game.play(std::string("page main\nwait for level ") + matchChoice.level + " within 20000 ms\nhunters\nnote playing\n");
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
    uint16_t joinPort = 0;  // when set, the games type this port instead (a link in front of the server)
    ChildProcess server;
    std::deque<Game> games;
    std::vector<uint32_t> ids;
    std::vector<Point> spawn;
    // Set before a game starts: more [Client] lines of its KORVA.ini (by nickname, each line ending
    // in a newline), and whether each game writes its JSON trace to trace.jsonl in its folder.
    std::map<std::string, std::string> clientIni;
    bool traceGames = false;
    // Set before threeInOneMatch: the level Ann starts, or the story.
    MatchChoice matchChoice = oldHouse;
};

}  // namespace mp::test
