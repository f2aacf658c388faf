// The demo's story: Ann hosts from her menu, Bob joins by AutoJoin wearing a custom skin the room
// shares, Cid types the address (in a full room five more join the same two ways, Eve in a skin of
// her own); they chat, Ann starts story mode, and on the first level a guest kills a hunter,
// another executes one, a guest opens a door and calls the lift, everyone gathers at the exit and
// goes on together, and Ann's checkpoint becomes the room's. A full room also turns a ninth game
// away and keeps its cadence while one game stands still. Each step is one function of the story's
// list.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

#include "protocol/Hash.h"
#include "tools/demo/DemoSession.h"

namespace mp::demo {
namespace {

namespace fs = std::filesystem;

constexpr const char* door = storeDoor;
constexpr float liftTop = 24.4f;

int skinOf(int game) { return game == 1 ? 0 : 1; }

std::string checkpointName(uint64_t id) {
    return id == foldedNameHash64(agreedCheckpoint, std::strlen(agreedCheckpoint)) ? agreedCheckpoint : "id " + std::to_string(id);
}

bool anyWithin(float value, float wanted, float tolerance) { return std::fabs(value - wanted) <= tolerance; }

// Each game walks from the start into the yard where the hunters patrol, on a path of its own.
constexpr const char* walks[maxGames] = {"6 3 10 6 12 9",  "3 6 8 8 11 10",  "5 8 12 12 18 14", "4 4 9 7 13 7",
                                         "2 5 6 10 9 12",  "7 2 14 6 16 9",  "5 6 10 11 14 12", "3 3 8 5 10 8"};
constexpr Point walkEnds[maxGames] = {{12, 9}, {11, 10}, {18, 14}, {13, 7}, {9, 12}, {16, 9}, {14, 12}, {10, 8}};

// Whether a guest joins by AutoJoin at start-up (else he types the address into the editor).
bool autoJoins(int game) { return game == 1 || game == 3 || game == 4 || game == 6; }

// A ninth game types the room's address; the full room must turn it away.
bool ninthGame(Session& s) {
    Game& ivy = s.games[maxGames];
    if (!startGame(s, maxGames, "")) return false;
    s.report.trials.ninthTried = true;
    play(ivy, "page korva edit\npress delete\ntype \"127.0.0.1:" + std::to_string(roomPort) + "\"\npage korva apply\n");
    const bool refused = waitUntil(s, [&] {
        for (const std::string& status : ivy.statuses)
            if (status == "Server is full" || status == "Connected") return true;
        return false;
    }, 20000);
    s.report.trials.ninthStatus = ivy.statuses.empty() ? "none" : ivy.statuses.back();
    for (const std::string& status : ivy.statuses)
        if (status == "Connected") s.report.trials.ninthStatus = "Connected";
    event(s, -1, std::string(gameNames[maxGames]) + " types the address as a ninth player: \"" + s.report.trials.ninthStatus + "\"");
    play(ivy, "quit\n");
    waitUntil(s, [&] { return ivy.ended; }, 5000, true);
    test::stopChild(ivy.process);
    ivy.ended = true;
    return refused || fail(s, "the ninth game heard nothing from the room");
}

// One game stands still for three seconds (as a machine that cannot keep up would); the others
// must go on getting the room's snapshots at its cadence, and the held game must find its way back.
bool stopTrial(Session& s) {
    const int held = s.count - 1;
    Game& game = s.games[held];
    FullRoomTrials& trial = s.report.trials;
    trial.stopTried = true;
    trial.stoppedGame = held;
    if (!settleSamples(s) || !reading(s, "before stop")) return false;
    const uint64_t heldWorlds = game.traffic.worlds;
    if (kill(game.process.pid, SIGSTOP) != 0) return fail(s, "cannot stop " + game.name + "'s game");
    game.stopped = true;
    const uint64_t stoppedAt = platform::tickCount();
    event(s, held, "stands still (SIGSTOP)");
    std::vector<Traffic> from(size_t(s.count)), to(size_t(s.count));
    const bool first = reading(s, "stop reading 1", held);
    for (int g = 0; g < s.count; ++g) from[size_t(g)] = s.games[g].traffic;
    waitUntil(s, [&] { return platform::tickCount() >= stoppedAt + 3000; }, 4000);
    const bool second = first && reading(s, "stop reading 2", held);
    for (int g = 0; g < s.count; ++g) to[size_t(g)] = s.games[g].traffic;
    kill(game.process.pid, SIGCONT);
    game.stopped = false;
    trial.stoppedMs = platform::tickCount() - stoppedAt;
    event(s, held, "goes on after " + std::to_string(trial.stoppedMs) + " ms");
    if (!second) return false;
    for (int g = 0; g < s.count; ++g) {
        if (g == held || to[size_t(g)].ms <= from[size_t(g)].ms) continue;
        trial.worldRateDuring[g] =
            double(to[size_t(g)].worlds - from[size_t(g)].worlds) * 1000.0 / double(to[size_t(g)].ms - from[size_t(g)].ms);
    }
    play(game, "wait 30 frames\nwait for players " + std::to_string(s.count) + " within 10000 ms\nnote back\n");
    if (!waitNote(s, game, "back")) return false;
    if (!reading(s, "after stop")) return false;
    trial.stoppedRecovered = game.traffic.worlds > heldWorlds;
    event(s, held, trial.stoppedRecovered ? "takes the room's snapshots again, still in the room" : "took no snapshot since");
    return true;
}

// Ann hosts from her menu: her game starts the room server beside it, which shares skins.
bool hostRoom(Session& s) {
    Game& ann = s.games[0];
    if (!startGame(s, 0, "")) return false;
    // Another room on this machine may take the fixed port first; then Ann hosts again once it is free.
    const std::string busy = "Could not keep the room open. Check whether UDP 27920 is busy.";
    for (int attempt = 0;; ++attempt) {
        const size_t from = ann.statuses.size();
        play(ann, "page korva host\n");
        bool closed = false;
        if (!waitUntil(s, [&] {
                for (size_t i = from; i < ann.statuses.size(); ++i) {
                    closed = closed || ann.statuses[i] == busy;
                    if (ann.statuses[i] == "Connected") return true;
                }
                return closed;
            }))
            return fail(s, "Ann's room did not open");
        // A server that cannot bind ends at once, and Ann may have joined another room meanwhile.
        if (!closed) waitUntil(s, [&] {
            for (size_t i = from; i < ann.statuses.size(); ++i) closed = closed || ann.statuses[i] == busy;
            return closed;
        }, 1500);
        if (!closed) break;
        if (attempt == 5) return fail(s, "UDP 27920 stayed busy");
        waitUntil(s, [] { return false; }, 3000);
        play(ann, "page korva lan\n");
    }
    play(ann, "wait for joined within 20000 ms\nnote hosting\n");
    if (!waitNote(s, ann, "hosting")) return false;
    event(s, 0, "hosts from the menu (UDP 27920, --share)");
    return true;
}

// The guests: Bob (in his custom skin) and the others by AutoJoin at start-up, Cid and the rest by
// typing the room's address into the address editor; then every game sees the whole room.
bool joinGuests(Session& s) {
    for (int g = 1; g < s.count; ++g) {
        Game& guest = s.games[g];
        const uint16_t port = linkPort(s, g);
        if (!port) return false;
        const bool skinned = wearsSkin(g, s.count);
        if (autoJoins(g)) {
            std::string ini = "AutoJoin=1\nAddress=127.0.0.1\nPort=" + std::to_string(port) + "\n";
            if (skinned) ini += std::string("Avatar=") + skinModels[skinOf(g)] + "\n";
            if (!startGame(s, g, ini)) return false;
            if (skinned && !writeSkin(guest.folder / "ModModels", skinOf(g))) return fail(s, "cannot write " + guest.name + "'s skin");
            play(guest, "wait for joined within 30000 ms\nnote joined\n");
            if (!waitNote(s, guest, "joined", 35000)) return false;
            event(s, g, skinned ? "joins by AutoJoin in skin " + std::string(skinModels[skinOf(g)]) : "joins by AutoJoin");
        } else {
            if (!startGame(s, g, "")) return false;
            const std::string address = "127.0.0.1:" + std::to_string(port);
            play(guest, "page korva edit\npress delete\ntype \"" + address +
                            "\"\npage korva apply\nwait for joined within 30000 ms\nnote joined\n");
            if (!waitNote(s, guest, "joined", 35000)) return false;
            event(s, g, "types " + address + " and joins");
        }
    }
    const std::string everyone = std::to_string(s.count);
    if (!allPlay(s, "wait for players " + everyone + " within 30000 ms\nwait for host \"Ann\" within 30000 ms\n", "all in",
                 "sees " + (s.count == defaultGames ? std::string("three") : everyone) + " players, Ann hosting", 35000))
        return false;
    return true;
}

// Chat through the panel: Bob, then Cid.
bool chat(Session& s) {
    Game& bob = s.games[1];
    Game& cid = s.games[s.third];
    auto everyoneReads = [&](const std::string& line, int speaker) {
        return waitUntil(s, [&] {
            for (int g = 0; g < s.count; ++g)
                if (g != speaker && !s.games[g].chatSeen.count(line)) return false;
            return true;
        });
    };
    play(bob, "press slash\ntype \"hello from Bob\"\npress enter\nwait 2 frames\nnote said hello\n");
    if (!everyoneReads("Bob: hello from Bob", 1)) return fail(s, "Bob's chat line did not reach the others");
    play(cid, "wait 20 frames\npress slash\ntype \"ready\"\npress enter\nwait 2 frames\nnote said ready\n");
    if (!everyoneReads(cid.name + ": ready", s.third)) return fail(s, cid.name + "'s chat line did not reach the others");
    return true;
}

// Ann starts story mode (the chooser's first row); every game goes to the first level.
bool startStory(Session& s) {
    Game& ann = s.games[0];
    play(ann, "page korva maps\nexpect text KORVA_MAP \"Story mode\"\npage korva apply map\npage korva start\n");
    if (!waitUntil(s, [&] { return std::find(ann.statuses.begin(), ann.statuses.end(), "Starting match") != ann.statuses.end(); }))
        return fail(s, "Ann's match did not start");
    event(s, 0, "starts story mode");
    if (!allPlay(s, std::string("page main\nwait for level ") + firstLevel + " within 30000 ms\nhunters\nframes\n",
                 "level one", std::string("plays ") + firstLevel, 35000))
        return false;
    for (int g = 0; g < s.count; ++g) s.games[g].onFirstLevel = true;
    s.sampling = true;
    // The room's own cost over the same span as the games' traffic.
    startRoomCost(s);
    return true;
}

// Each game shows the others as replicas; a skin shows on its wearer's replica in every other game.
bool seeEachOther(Session& s) {
    if (!waitUntil(s, [&] {
            for (int g = 0; g < s.count; ++g) {
                const GameState& state = s.report.games[g];
                if (state.ownId == 0 || state.tracks.players.size() < size_t(s.count)) return false;
            }
            return true;
        }))
        return fail(s, "the games do not all show each other");
    for (int g = 0; g < s.count; ++g)
        event(s, g, s.count == defaultGames ? "shows the other two players" : "shows the other " + std::to_string(s.count - 1) + " players");
    for (int k = 1; k < s.count; ++k) {
        if (!wearsSkin(k, s.count)) continue;
        const uint32_t id = s.report.games[k].ownId;
        const bool shown = waitUntil(s, [&] {
            for (int g = 0; g < s.count; ++g)
                if (g != k && s.games[g].replicaModels[id].find(sharedCopies) == std::string::npos) return false;
            return true;
        }, 20000);
        if (!shown) event(s, -1, s.games[k].name + "'s shared skin did not show in every game");
    }
    return true;
}

// Everyone walks into the yard where the hunters patrol.
bool walkIntoYard(Session& s) {
    for (int g = 0; g < s.count; ++g) play(s.games[g], std::string("path ") + walks[g] + "\nnote walking\n");
    event(s, -1, s.count == defaultGames ? "the three walk the first level together"
                                         : "the " + std::to_string(s.count) + " walk the first level together");
    waitUntil(s, [&] {
        for (int g = 0; g < s.count; ++g)
            if (!near(s, g, walkEnds[g], 0.3f)) return false;
        return true;
    }, 15000);
    return true;
}

// Bob kills guardA with his knife. The room takes it only from a player who stands by the hunter.
bool knifeGuardA(Session& s) {
    Game& bob = s.games[1];
    if (!approachHunter(s, bob, "guardA", 2.0f)) return fail(s, "Bob could not reach guardA");
    play(bob, "attack guardA knife\nwait 5 frames\nattack guardA knife\nwait 5 frames\nattack guardA knife\nnote struck\n");
    if (!waitNote(s, bob, "struck")) return false;
    event(s, 1, "knifes guardA three times");
    return allPlay(s, "wait for hunter guardA dead within 30000 ms\n", "guardA dead", "sees guardA dead");
}

// Cid executes guardB, from where he stands by it.
bool executeGuardB(Session& s) {
    Game& cid = s.games[s.third];
    if (!approachHunter(s, cid, "guardB", 2.0f)) return fail(s, cid.name + " could not reach guardB");
    play(cid, "execute guardB\nnote executed\n");
    if (!waitNote(s, cid, "executed")) return false;
    event(s, s.third, "executes guardB");
    return allPlay(s, "wait for hunter guardB dead within 30000 ms\n", "guardB dead", "sees guardB dead");
}

// Bob opens the store door.
bool openDoor(Session& s) {
    Game& bob = s.games[1];
    play(bob, "path 6 16 1 18\n");
    if (!waitUntil(s, [&] { return near(s, 1, {1, 18}, 0.3f); }, 15000)) return fail(s, "Bob did not reach the store door");
    play(bob, std::string("use ") + door + "\nnote used door\n");
    if (!waitNote(s, bob, "used door")) return false;
    event(s, 1, std::string("opens ") + door);
    if (!allPlay(s, std::string("wait for door ") + door + " open within 30000 ms\n", "door open",
                 std::string("sees ") + door + " open"))
        return false;
    for (int g = 0; g < s.count; ++g) s.report.games[g].doorsOpen[door] = true;
    return true;
}

// Bob calls the lift up; every game sees it arrive.
bool callLift(Session& s) {
    Game& bob = s.games[1];
    play(bob, "lift 2\nnote called lift\n");
    if (!waitNote(s, bob, "called lift")) return false;
    event(s, 1, "calls the lift to floor 2");
    std::set<int> liftSeen;
    const bool liftUp = waitUntil(s, [&] {
        for (int g = 0; g < s.count; ++g) {
            if (!liftSeen.count(g) && anyWithin(s.games[g].liftHeight, liftTop, 0.05f)) {
                liftSeen.insert(g);
                event(s, g, "sees the lift at floor 2");
            }
        }
        return liftSeen.size() == size_t(s.count);
    });
    if (!liftUp) event(s, -1, "the lift did not reach floor 2 in every game");
    return true;
}

// A last sample of the first level, with its frame times and the room's cost over the level.
bool lastSample(Session& s) {
    if (!settleSamples(s)) return fail(s, "a game stopped answering");
    for (int g = 0; g < s.count; ++g) play(s.games[g], "hunters\nfurniture\nframes\nnote last sample\n");
    for (int g = 0; g < s.count; ++g)
        if (!waitNote(s, s.games[g], "last sample")) return false;
    endRoomCost(s);
    for (int g = 0; g < s.count; ++g) {
        s.games[g].onFirstLevel = false;
        s.report.games[g].frames = s.games[g].lastFrames;
    }
    return true;
}

// Everyone walks into the exit and goes on to the next level together.
bool exitTogether(Session& s) {
    if (!allPlay(s, "exit\n", "at exit", "walks into the exit")) return false;
    if (!allPlay(s, std::string("wait for level ") + nextLevel + " within 30000 ms\nwait 10 frames\n", "level two",
                 std::string("in ") + nextLevel + " with the others", 35000))
        return false;
    for (int g = 0; g < s.count; ++g) s.report.games[g].inNextLevel = true;
    return true;
}

// Once the room has moved on with them, Ann passes a checkpoint; every game holds it as the room's.
bool agreeCheckpoint(Session& s) {
    Game& ann = s.games[0];
    s.sampling = true;
    if (!waitUntil(s, [&] { return ann.roomMap == 1; }))
        return fail(s, "the room did not move on to " + std::string(nextLevel));
    event(s, 0, "sees the room on " + std::string(nextLevel));
    play(ann, "checkpoint 0\nnote checkpoint passed\n");
    if (!waitNote(s, ann, "checkpoint passed")) return false;
    event(s, 0, "passes checkpoint 0 of " + std::string(nextLevel));
    std::set<int> held;
    const bool agreed = waitUntil(s, [&] {
        for (int g = 0; g < s.count; ++g) {
            if (!held.count(g) && s.games[g].checkpointId != 0) {
                held.insert(g);
                event(s, g, "holds checkpoint " + checkpointName(s.games[g].checkpointId));
            }
        }
        return held.size() == size_t(s.count);
    });
    s.sampling = false;
    if (!agreed) event(s, -1, "the room's checkpoint did not reach every game");
    return true;
}

struct Step {
    bool (*play)(Session& s);
    bool fullRoom = false;  // played only in a full room
};

constexpr Step story[] = {
    {hostRoom},     {joinGuests},    {ninthGame, true}, {chat},      {startStory},  {seeEachOther},    {walkIntoYard},
    {knifeGuardA},  {executeGuardB}, {openDoor},        {callLift},  {lastSample},  {exitTogether},    {agreeCheckpoint},
    {stopTrial, true},
};

}  // namespace

bool playStory(Session& s) {
    for (const Step& step : story)
        if ((!step.fullRoom || s.count == maxGames) && !step.play(s)) return false;
    return true;
}

bool wearsSkin(int game, int gameCount) { return game == 1 || (game == 4 && gameCount >= 5); }

bool runDemo(const Options& options, Report& report) {
    Session s{options, report, fs::path(options.outDir) / "games", std::clamp(options.players, 2, maxGames), {}, {}, 0};
    report.gameCount = s.count;
    s.third = s.count >= 3 ? 2 : 1;
    s.start = platform::tickCount();
    std::error_code ignored;
    fs::create_directories(s.base, ignored);
    report.completed = playStory(s);
    // What each game ended with: the first level's last sample, the room's checkpoint, and the
    // model each skinned player's replica wore.
    for (int g = 0; g < s.count; ++g) {
        Game& game = s.games[g];
        GameState& state = report.games[g];
        state.liftHeight = game.liftHeight;
        for (const auto& [hunter, dead] : state.tracks.hunterDead)
            if (dead) state.deadHunters.push_back(hunter);
        state.checkpointId = game.checkpointId;
        state.checkpointSequence = game.checkpointSequence;
        for (int k = 1; k < s.count; ++k)
            if (k != g && wearsSkin(k, s.count) && report.games[k].ownId) state.skinsShown[k] = game.replicaModels[report.games[k].ownId];
    }
    for (Game& game : s.games) {
        if (game.stopped && game.process.pid > 0) kill(game.process.pid, SIGCONT);
        if (!game.ended && game.script >= 0) play(game, "quit\n");
    }
    waitUntil(s, [&] {
        for (const Game& game : s.games)
            if (game.process.pid >= 0 && !game.ended) return false;
        return true;
    }, 5000, true);
    for (Game& game : s.games) {
        if (game.script >= 0) close(game.script);
        test::stopChild(game.process);
    }
    for (test::ChildProcess& relay : s.relays) test::stopChild(relay);
    report.wallMs = sinceStart(s);
    judge(report);
    return report.completed;
}

}  // namespace mp::demo
