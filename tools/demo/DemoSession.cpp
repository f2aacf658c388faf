// The demo's session: Ann hosts from her menu, Bob joins by AutoJoin wearing a custom skin the room
// shares, Cid types the address; they chat, Ann starts story mode, and on the first level a guest
// kills a hunter, another executes one, a guest opens a door and calls the lift, all three
// gather at the exit and go on together, and Ann's checkpoint becomes the room's. Every game is
// fed its lines through a pipe and answers with notes and "hunters" and "furniture" print-outs,
// which the session reads.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/Clock.h"
#include "protocol/Hash.h"
#include "support/ArchiveBuilder.h"
#include "support/ChildProcess.h"
#include "tools/demo/Demo.h"

namespace mp::demo {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;

constexpr uint32_t stepMs = 30000;      // one step on a loaded 2-core machine
constexpr uint32_t sampleEveryMs = 400;
constexpr const char* skinModel = "KorvaDemo.mdl";
constexpr const char* sharedCopies = "/KORVACache/avatars/";  // where a game keeps the room's skins
constexpr const char* door = storeDoor;
constexpr float liftTop = 24.4f;

struct Game {
    int index = 0;
    std::string name;
    fs::path folder;
    ChildProcess process;
    int script = -1;
    size_t parsed = 0;                        // output up to here is read into lines
    std::set<std::string> notes;
    std::vector<std::string> statuses;
    std::set<std::string> chatSeen;
    std::set<std::string> overlaysSeen;
    bool strangerSeen = false;
    std::set<uint32_t> replicasSeen;
    std::map<uint32_t, std::string> replicaModels;  // by player id: the model file its replica wears
    bool onFirstLevel = false;
    bool sampleOut = false;                   // a sample was asked for and has not arrived
    uint32_t samples = 0;                     // asked for
    uint32_t answered = 0;                    // the last one that arrived
    Traffic traffic;                          // the latest print-out
    uint64_t checkpointId = 0;
    uint32_t checkpointSequence = 0;
    float liftHeight = -1;
    uint32_t roomMap = 0;                     // the map the room plays, by the chooser's numbers
    bool ended = false;
};

struct Session {
    const Options& options;
    Report& report;
    fs::path base;
    Game games[gameCount];
    ChildProcess relays[gameCount];
    uint64_t start = 0;
    bool sampling = false;
    uint64_t nextSample = 0;
};

uint64_t sinceStart(const Session& s) { return platform::tickCount() - s.start; }

void event(Session& s, int game, const std::string& text) {
    s.report.events.push_back({sinceStart(s), game, text});
    if (s.options.verbose) std::fprintf(stderr, "demo: %s %s\n", game >= 0 ? gameNames[game] : "demo", text.c_str());
}

bool play(Game& game, const std::string& lines) {
    if (game.script < 0) return false;
    return write(game.script, lines.data(), lines.size()) == ssize_t(lines.size());
}

std::string shortHunter(const std::string& name) {
    const size_t at = name.find('(');
    return at == std::string::npos ? name : name.substr(0, at);
}

std::string quoted(const std::string& line, size_t from) {
    const size_t open = line.find('"', from);
    if (open == std::string::npos) return {};
    const size_t close = line.find('"', open + 1);
    return close == std::string::npos ? std::string() : line.substr(open + 1, close - open - 1);
}

void readLine(Session& s, Game& game, const std::string& line) {
    GameState& state = s.report.games[game.index];
    unsigned id = 0, slot = 0, sequence = 0, revision = 0;
    int hidden = 0;
    float x, y, z, health;
    unsigned long long ms = 0, a = 0, b = 0, c = 0, d = 0, big = 0;
    char name[96];
    if (line.rfind("korva-sim: note ", 0) == 0) {
        const std::string note = line.substr(16);
        game.notes.insert(note);
        if (note.rfind("sample ", 0) == 0) {
            game.sampleOut = false;
            game.answered = uint32_t(std::strtoul(note.c_str() + 7, nullptr, 10));
        }
    } else if (std::sscanf(line.c_str(), "korva-sim: player %u at %f %f %f ms %llu", &id, &x, &y, &z, &ms) == 5) {
        if (id) state.ownId = id;
        if (game.onFirstLevel && id) state.tracks.players[id].push_back({x, z});
    } else if (std::sscanf(line.c_str(), "korva-sim: replica of player %u at %f %f %f hidden %d ms %llu", &id, &x, &y, &z,
                           &hidden, &ms) == 6) {
        if (game.onFirstLevel && !hidden) state.tracks.players[id].push_back({x, z});
        if (game.replicasSeen.insert(id).second && game.replicasSeen.size() >= gameCount && !game.strangerSeen) {
            game.strangerSeen = true;
            event(s, game.index, "shows a fourth player: another program on this machine uses UDP 27920");
        }
    } else if (std::sscanf(line.c_str(), "korva-sim: hunter %u %95s at %f %f %f health %f", &slot, name, &x, &y, &z,
                           &health) == 6) {
        if (game.onFirstLevel) {
            const std::string hunter = shortHunter(name);
            state.tracks.hunters[hunter].push_back({x, z});
            state.tracks.hunterDead[hunter] = !(health > 0);
        }
    } else if (std::sscanf(line.c_str(), "korva-sim: checkpoint agreed sequence %u id %llx revision %u", &sequence, &big,
                           &revision) == 3) {
        game.checkpointId = big;
        game.checkpointSequence = sequence;
    } else if (std::sscanf(line.c_str(), "korva-sim: room map %u revision %u", &id, &revision) == 2) {
        game.roomMap = id;
    } else if (std::sscanf(line.c_str(), "korva-sim: lift height %f", &x) == 1) {
        game.liftHeight = x;
    } else if (std::sscanf(line.c_str(),
                           "korva-sim: traffic sent %llu bytes %llu datagrams received %llu bytes %llu datagrams ms %llu",
                           &a, &b, &c, &d, &ms) == 5) {
        game.traffic = {ms, a, c};
        if (game.onFirstLevel && state.levelStart.ms == 0) state.levelStart = game.traffic;
        if (game.onFirstLevel) state.levelEnd = game.traffic;
    } else if (std::sscanf(line.c_str(), "korva-sim: replica model player %u name %95s from", &id, name) == 2 ||
               std::sscanf(line.c_str(), "korva-sim: replica of player %u wear%1[s]", &id, name) == 2) {
        // The model file a replica wears: when it is created or shown, and at every sample.
        const size_t from = line.find(" from ") != std::string::npos ? line.find(" from ") : line.find(" wears ");
        const std::string file = quoted(line, from);
        if (game.replicaModels[id] != file) {
            game.replicaModels[id] = file;
            const std::string who = [&] {
                for (const GameState& other : s.report.games)
                    if (other.ownId == id) return std::string(gameNames[&other - s.report.games]);
                return "player " + std::to_string(id);
            }();
            if (file.find(sharedCopies) != std::string::npos)
                event(s, game.index, "shows " + who + " in the room's copy of his skin");
        }
    } else if (game.index == 0 && line.rfind("korva-sim: text KORVA_ROOM = ", 0) == 0 && line.find('(') != std::string::npos &&
               std::sscanf(line.c_str() + line.rfind('('), "(%u/", &slot) == 1 && slot > unsigned(gameCount) &&
               !game.strangerSeen) {
        // Every hosting game's room is on the same fixed port: another one on this machine can walk in.
        game.strangerSeen = true;
        event(s, -1, "the room has " + std::to_string(slot) + " members: another program on this machine uses UDP 27920");
    } else if (line.rfind("korva-sim: status ", 0) == 0) {
        const std::string status = quoted(line, 17);
        game.statuses.push_back(status);
        // The join's own steps are told by the session's lines; the rest is news.
        if (status != "Disconnected" && status != "Joining room" && status != "Connected")
            event(s, game.index, "status: " + status);
    } else if (line.rfind("korva-sim: overlay + ", 0) == 0) {
        const std::string text = quoted(line, 20);
        bool chat = false;
        for (const char* speaker : gameNames) chat = chat || text.rfind(std::string(speaker) + ": ", 0) == 0;
        // What the game draws over itself, such as the exit's gathering count (the menu's hint aside).
        if (!chat && text != "F7 - Multiplayer" && game.overlaysSeen.insert(text).second) event(s, game.index, "overlay: " + text);
        for (const char* speaker : gameNames) {
            if (text.rfind(std::string(speaker) + ": ", 0) == 0 && game.chatSeen.insert(text).second) {
                event(s, game.index, "reads chat \"" + text + "\"");
                state.sawChat = true;
            }
        }
    }
}

// Reads what the games printed, notices games that ended, and asks for samples while sampling.
void pump(Session& s) {
    for (Game& game : s.games) {
        if (game.process.pid < 0) continue;
        test::collectOutput(game.process);
        size_t end;
        while ((end = game.process.out.find('\n', game.parsed)) != std::string::npos) {
            const std::string line = game.process.out.substr(game.parsed, end - game.parsed);
            game.parsed = end + 1;
            if (s.options.verbose) std::fprintf(stderr, "%s| %s\n", game.name.c_str(), line.c_str());
            readLine(s, game, line);
        }
        if (!game.ended && test::waitForExit(game.process, 0) >= 0) {
            game.ended = true;
            s.report.games[game.index].exitCode = game.process.exitCode;
            test::collectOutput(game.process);
            const std::string& err = game.process.err.empty() ? game.process.out : game.process.err;
            s.report.games[game.index].failure = err.substr(err.size() > 600 ? err.size() - 600 : 0);
            event(s, game.index, "game ended with exit code " + std::to_string(game.process.exitCode));
        }
    }
    if (s.sampling && platform::tickCount() >= s.nextSample) {
        s.nextSample = platform::tickCount() + sampleEveryMs;
        for (Game& game : s.games) {
            if (game.sampleOut || game.ended) continue;
            game.sampleOut = play(game, "hunters\nfurniture\nnote sample " + std::to_string(++game.samples) + "\n");
        }
    }
}

// Pumps until the condition holds; false after timeoutMs, or once a game ended unless toTheEnd.
template <typename Condition>
bool waitUntil(Session& s, Condition condition, uint32_t timeoutMs = stepMs, bool toTheEnd = false) {
    const uint64_t until = platform::tickCount() + timeoutMs;
    for (;;) {
        pump(s);
        if (condition()) return true;
        if (platform::tickCount() >= until) return false;
        bool anyEnded = false;
        for (const Game& game : s.games) anyEnded = anyEnded || game.ended;
        if (anyEnded && !toTheEnd) return false;
        platform::sleepMs(10);
    }
}

bool fail(Session& s, const std::string& why) {
    if (s.report.error.empty()) s.report.error = why;
    event(s, -1, "stopped: " + why);
    return false;
}

bool waitNote(Session& s, Game& game, const std::string& note, uint32_t timeoutMs = stepMs) {
    if (waitUntil(s, [&] { return game.notes.count(note) != 0; }, timeoutMs)) return true;
    return fail(s, game.name + " did not get to \"" + note + "\"");
}

// Every game plays lines that end with the note; waits for all of them.
bool allPlay(Session& s, const std::string& lines, const std::string& note, const std::string& what,
             uint32_t timeoutMs = stepMs) {
    for (Game& game : s.games) play(game, lines + "note " + note + "\n");
    std::set<int> done;
    const bool ok = waitUntil(s, [&] {
        for (Game& game : s.games) {
            if (!done.count(game.index) && game.notes.count(note)) {
                done.insert(game.index);
                if (!what.empty()) event(s, game.index, what);
            }
        }
        return done.size() == gameCount;
    }, timeoutMs);
    return ok || fail(s, "not every game got to \"" + note + "\"");
}

bool writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// Bob's avatar: a generated model with the game player's 64 bones and a small texture archive,
// the same kind of pair the avatar tests build; the room shares it with the others.
bool writeSkin(const fs::path& folder) {
    test::ModelSpec spec;
    spec.rootName = "KorvaDemo";
    for (int16_t i = 0; i < 64; ++i) spec.boneIds.push_back(int16_t(1000 + i));
    const std::vector<uint8_t> texture = test::compressTexture(test::buildTexture({.backLinkDefect = true}).bytes);
    return writeFile(folder / skinModel, test::buildModel(spec).bytes) && writeFile(folder / "KorvaDemo.tex", texture);
}

bool startGame(Session& s, int index, const std::string& extraIni) {
    Game& game = s.games[index];
    game.index = index;
    game.name = gameNames[index];
    game.folder = s.base / game.name;
    std::error_code ignored;
    fs::remove_all(game.folder, ignored);
    fs::create_directories(game.folder / "ModModels");
    std::ofstream(game.folder / "KORVA.ini") << "[Client]\nNickname=" << game.name << "\n" << extraIni;
    fs::create_symlink(fs::absolute(fs::path(s.options.buildDir) / "KRVServer"), game.folder / "KRVServer");
    const fs::path pipe = game.folder / "script";
    if (mkfifo(pipe.c_str(), 0600) != 0) return fail(s, "cannot make the script pipe " + pipe.string());
    game.script = open(pipe.c_str(), O_RDWR | O_CLOEXEC);
    if (game.script < 0) return fail(s, "cannot open the script pipe " + pipe.string());
    if (!test::spawnChild(game.process, s.options.buildDir + "/korva-sim",
                          {"--root", game.folder.string(), "--script", pipe.string(), "--trace",
                           (game.folder / "trace.json").string()}))
        return fail(s, "cannot start korva-sim");
    if (!waitUntil(s, [&] { return game.process.out.find("korva-sim: plug-in installed") != std::string::npos; }))
        return fail(s, game.name + "'s game did not start");
    event(s, index, "game started");
    return true;
}

// With a lossy link, a guest reaches the room through a relay of its own; its port, else the room's.
uint16_t linkPort(Session& s, int index) {
    if (!s.options.lossy) return roomPort;
    const uint16_t port = test::freeLoopbackPort();
    std::vector<std::string> args{"--listen", std::to_string(port), "--to", "127.0.0.1:" + std::to_string(roomPort)};
    std::istringstream words(s.options.lossyArgs);
    for (std::string word; words >> word;) args.push_back(word);
    args.push_back("--seed");
    args.push_back(std::to_string(s.options.seed + uint32_t(index)));
    // The relay reads commands from its input and ends with it, so it gets a pipe of its own.
    if (!test::spawnChild(s.relays[index], s.options.buildDir + "/korva-lossy", args, test::ChildInput::pipe) ||
        !test::waitForOutput(s.relays[index], "korva-lossy: relaying", 10000)) {
        fail(s, "korva-lossy did not start: " + s.relays[index].err);
        return 0;
    }
    event(s, -1, std::string(gameNames[index]) + "'s link: korva-lossy " + s.options.lossyArgs + " on port " + std::to_string(port));
    return port;
}

// Where the game's own player stood at its latest sample.
bool ownPosition(Session& s, int game, Point& at) {
    const GameState& state = s.report.games[game];
    auto own = state.tracks.players.find(state.ownId);
    if (state.ownId == 0 || own == state.tracks.players.end() || own->second.empty()) return false;
    at = own->second.back();
    return true;
}

bool near(Session& s, int game, Point to, float within) {
    Point at;
    return ownPosition(s, game, at) && std::hypot(at.x - to.x, at.z - to.z) <= within;
}

// Waits for a sample asked for after now.
bool freshSample(Session& s, Game& game) {
    const uint32_t after = game.samples + 1;
    return waitUntil(s, [&] { return game.answered >= after; }, 10000);
}

// The player walks up to a hunter (as his own game shows it) until he stands within reach.
bool approachHunter(Session& s, Game& game, const std::string& hunter, float reach) {
    // A guest learns the hunters' names from the host about once a second; over a lossy link that
    // can take a few seconds more.
    auto& hunters = s.report.games[game.index].tracks.hunters;
    if (!waitUntil(s, [&] { return !hunters[hunter].empty(); })) return false;
    for (int attempt = 0; attempt < 6; ++attempt) {
        if (!freshSample(s, game)) return false;
        const auto& track = s.report.games[game.index].tracks.hunters[hunter];
        Point at;
        if (track.empty() || !ownPosition(s, game.index, at)) return false;
        const Point target = track.back();
        const float distance = std::hypot(target.x - at.x, target.z - at.z);
        if (distance <= reach) return true;
        // A step short of the hunter, on the side the player comes from.
        const float t = (distance - 1.0f) / distance;
        const Point stop{at.x + (target.x - at.x) * t, at.z + (target.z - at.z) * t};
        char line[96];
        std::snprintf(line, sizeof line, "path %.2f %.2f\n", double(stop.x), double(stop.z));
        play(game, line);
        waitUntil(s, [&] { return near(s, game.index, stop, 0.3f); }, uint32_t(distance / 3.0f * 1000) + 3000);
    }
    return false;
}

std::string checkpointName(uint64_t id) {
    return id == foldedNameHash64(agreedCheckpoint, std::strlen(agreedCheckpoint)) ? agreedCheckpoint : "id " + std::to_string(id);
}

bool anyWithin(float value, float wanted, float tolerance) { return std::fabs(value - wanted) <= tolerance; }

bool scenario(Session& s) {
    Game& ann = s.games[0];
    Game& bob = s.games[1];
    Game& cid = s.games[2];

    // Ann hosts from her menu: her game starts the room server beside it, which shares skins.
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

    // Bob joins on his own at start-up, wearing his custom skin.
    const uint16_t bobPort = linkPort(s, 1);
    if (!bobPort) return false;
    if (!startGame(s, 1, "AutoJoin=1\nAddress=127.0.0.1\nPort=" + std::to_string(bobPort) + "\nAvatar=" + skinModel + "\n"))
        return false;
    if (!writeSkin(bob.folder / "ModModels")) return fail(s, "cannot write Bob's skin");
    play(bob, "wait for joined within 30000 ms\nnote joined\n");
    if (!waitNote(s, bob, "joined", 35000)) return false;
    event(s, 1, "joins by AutoJoin in skin " + std::string(skinModel));

    // Cid types the room's address into the address editor.
    const uint16_t cidPort = linkPort(s, 2);
    if (!cidPort) return false;
    if (!startGame(s, 2, "")) return false;
    const std::string address = "127.0.0.1:" + std::to_string(cidPort);
    play(cid, "page korva edit\npress delete\ntype \"" + address +
                  "\"\npage korva apply\nwait for joined within 30000 ms\nnote joined\n");
    if (!waitNote(s, cid, "joined", 35000)) return false;
    event(s, 2, "types " + address + " and joins");
    if (!allPlay(s, "wait for players 3 within 30000 ms\nwait for host \"Ann\" within 30000 ms\n", "all in",
                 "sees three players, Ann hosting", 35000))
        return false;

    // Chat through the panel.
    play(bob, "press slash\ntype \"hello from Bob\"\npress enter\nwait 2 frames\nnote said hello\n");
    if (!waitUntil(s, [&] {
            return ann.process.out.find("overlay + \"Bob: hello from Bob\"") != std::string::npos &&
                   cid.process.out.find("overlay + \"Bob: hello from Bob\"") != std::string::npos;
        }))
        return fail(s, "Bob's chat line did not reach the others");
    play(cid, "wait 20 frames\npress slash\ntype \"ready\"\npress enter\nwait 2 frames\nnote said ready\n");
    if (!waitUntil(s, [&] {
            return ann.process.out.find("overlay + \"Cid: ready\"") != std::string::npos &&
                   bob.process.out.find("overlay + \"Cid: ready\"") != std::string::npos;
        }))
        return fail(s, "Cid's chat line did not reach the others");

    // Ann starts story mode (the chooser's first row); every game goes to the first level.
    play(ann, "page korva maps\nexpect text KORVA_MAP \"Story mode\"\npage korva apply map\npage korva start\n");
    if (!waitUntil(s, [&] { return ann.process.out.find("status \"Starting match\"") != std::string::npos; }))
        return fail(s, "Ann's match did not start");
    event(s, 0, "starts story mode");
    if (!allPlay(s, std::string("page main\nwait for level ") + firstLevel + " within 30000 ms\nhunters\n", "level one",
                 std::string("plays ") + firstLevel, 35000))
        return false;
    for (Game& game : s.games) game.onFirstLevel = true;
    s.sampling = true;

    // Each game shows the other two as replicas; Bob's wears his shared skin in the others' games.
    if (!waitUntil(s, [&] {
            for (Game& game : s.games) {
                const GameState& state = s.report.games[game.index];
                if (state.ownId == 0 || state.tracks.players.size() < gameCount) return false;
            }
            return true;
        }))
        return fail(s, "the games do not all show each other");
    for (Game& game : s.games) event(s, game.index, "shows the other two players");
    const uint32_t bobId = s.report.games[1].ownId;
    const bool skinShown = waitUntil(s, [&] {
        return ann.replicaModels[bobId].find(sharedCopies) != std::string::npos &&
               cid.replicaModels[bobId].find(sharedCopies) != std::string::npos;
    }, 20000);
    if (!skinShown) event(s, -1, "Bob's shared skin did not show in every game");

    // The three walk into the yard where the hunters patrol.
    play(ann, "path 6 3 10 6 12 9\nnote walking\n");
    play(bob, "path 3 6 8 8 11 10\nnote walking\n");
    play(cid, "path 5 8 12 12 18 14\nnote walking\n");
    event(s, -1, "the three walk the first level together");
    waitUntil(s, [&] { return near(s, 0, {12, 9}, 0.3f) && near(s, 1, {11, 10}, 0.3f) && near(s, 2, {18, 14}, 0.3f); },
              15000);

    // Bob kills guardA with his knife; Cid executes guardB. The room takes either only from a
    // player who stands by the hunter.
    if (!approachHunter(s, bob, "guardA", 2.0f)) return fail(s, "Bob could not reach guardA");
    play(bob, "attack guardA knife\nwait 5 frames\nattack guardA knife\nwait 5 frames\nattack guardA knife\nnote struck\n");
    if (!waitNote(s, bob, "struck")) return false;
    event(s, 1, "knifes guardA three times");
    if (!allPlay(s, "wait for hunter guardA dead within 30000 ms\n", "guardA dead", "sees guardA dead")) return false;
    if (!approachHunter(s, cid, "guardB", 2.0f)) return fail(s, "Cid could not reach guardB");
    play(cid, "execute guardB\nnote executed\n");
    if (!waitNote(s, cid, "executed")) return false;
    event(s, 2, "executes guardB");
    if (!allPlay(s, "wait for hunter guardB dead within 30000 ms\n", "guardB dead", "sees guardB dead")) return false;

    // Bob opens the store door and calls the lift up.
    play(bob, "path 6 16 1 18\n");
    if (!waitUntil(s, [&] { return near(s, 1, {1, 18}, 0.3f); }, 15000)) return fail(s, "Bob did not reach the store door");
    play(bob, std::string("use ") + door + "\nnote used door\n");
    if (!waitNote(s, bob, "used door")) return false;
    event(s, 1, std::string("opens ") + door);
    if (!allPlay(s, std::string("wait for door ") + door + " open within 30000 ms\n", "door open",
                 std::string("sees ") + door + " open"))
        return false;
    for (GameState& state : s.report.games) state.doorsOpen[door] = true;
    play(bob, "lift 2\nnote called lift\n");
    if (!waitNote(s, bob, "called lift")) return false;
    event(s, 1, "calls the lift to floor 2");
    std::set<int> liftSeen;
    const bool liftUp = waitUntil(s, [&] {
        for (Game& game : s.games) {
            if (!liftSeen.count(game.index) && anyWithin(game.liftHeight, liftTop, 0.05f)) {
                liftSeen.insert(game.index);
                event(s, game.index, "sees the lift at floor 2");
            }
        }
        return liftSeen.size() == gameCount;
    });
    if (!liftUp) event(s, -1, "the lift did not reach floor 2 in every game");

    // A last sample of the first level, then everyone walks into the exit.
    s.sampling = false;
    waitUntil(s, [&] {
        for (const Game& game : s.games)
            if (game.sampleOut) return false;
        return true;
    });
    for (Game& game : s.games) {
        play(game, "hunters\nfurniture\nnote last sample\n");
    }
    for (Game& game : s.games)
        if (!waitNote(s, game, "last sample")) return false;
    for (Game& game : s.games) game.onFirstLevel = false;
    if (!allPlay(s, "exit\n", "at exit", "walks into the exit")) return false;
    if (!allPlay(s, std::string("wait for level ") + nextLevel + " within 30000 ms\nwait 10 frames\n", "level two",
                 std::string("in ") + nextLevel + " with the others", 35000))
        return false;
    for (GameState& state : s.report.games) state.inNextLevel = true;

    // Once the room has moved on with them, Ann passes a checkpoint; every game holds it as the room's.
    s.sampling = true;
    if (!waitUntil(s, [&] { return ann.roomMap == 1; }))
        return fail(s, "the room did not move on to " + std::string(nextLevel));
    event(s, 0, "sees the room on " + std::string(nextLevel));
    play(ann, "checkpoint 0\nnote checkpoint passed\n");
    if (!waitNote(s, ann, "checkpoint passed")) return false;
    event(s, 0, "passes checkpoint 0 of " + std::string(nextLevel));
    s.sampling = true;
    std::set<int> held;
    const bool agreed = waitUntil(s, [&] {
        for (Game& game : s.games) {
            if (!held.count(game.index) && game.checkpointId != 0) {
                held.insert(game.index);
                event(s, game.index, "holds checkpoint " + checkpointName(game.checkpointId));
            }
        }
        return held.size() == gameCount;
    });
    s.sampling = false;
    if (!agreed) event(s, -1, "the room's checkpoint did not reach every game");
    return true;
}

}  // namespace

bool runDemo(const Options& options, Report& report) {
    Session s{options, report, fs::path(options.outDir) / "games", {}, {}, 0};
    s.start = platform::tickCount();
    std::error_code ignored;
    fs::create_directories(s.base, ignored);
    report.completed = scenario(s);
    // What each game ended with: the first level's last sample, the room's checkpoint, and the
    // model Bob's replica wore.
    for (Game& game : s.games) {
        GameState& state = report.games[game.index];
        state.liftHeight = game.liftHeight;
        for (const auto& [hunter, dead] : state.tracks.hunterDead)
            if (dead) state.deadHunters.push_back(hunter);
        state.checkpointId = game.checkpointId;
        state.checkpointSequence = game.checkpointSequence;
        if (game.index != 1 && report.games[1].ownId) state.skinOfBob = game.replicaModels[report.games[1].ownId];
    }
    for (Game& game : s.games) {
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
    for (ChildProcess& relay : s.relays) test::stopChild(relay);
    report.wallMs = sinceStart(s);
    judge(report);
    return report.completed;
}

}  // namespace mp::demo
