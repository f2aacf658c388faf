// The demo's session: Ann hosts from her menu, Bob joins by AutoJoin wearing a custom skin the room
// shares, Cid types the address (in a full room five more join the same two ways, Eve in a skin of
// her own); they chat, Ann starts story mode, and on the first level a guest kills a hunter,
// another executes one, a guest opens a door and calls the lift, everyone gathers at the exit and
// goes on together, and Ann's checkpoint becomes the room's. A full room also turns a ninth game
// away and keeps its cadence while one game stands still. Every game is fed its lines through a
// pipe and answers with notes and "hunters", "furniture" and "frames" print-outs, which the
// session reads.
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
constexpr const char* skinModels[2] = {"KorvaDemo.mdl", "KorvaDemo2.mdl"};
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
    bool stopped = false;                     // held still by the session (SIGSTOP)
    FrameTimes lastFrames;                    // the latest "frames" print-out
};

struct Session {
    const Options& options;
    Report& report;
    fs::path base;
    int count = defaultGames;
    Game games[maxGames + 1];          // the last one: a ninth game a full room turns away
    ChildProcess relays[maxGames + 1];
    uint64_t start = 0;
    bool sampling = false;
    uint64_t nextSample = 0;
    GameState ninthState;              // what the ninth game's lines fill in; not reported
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

// Ann's game runs the real korva.asi in korva-native.exe when the session has a Windows build.
bool playsNative(const Session& s, int index) { return index == 0 && !s.options.nativeDir.empty(); }

void readLine(Session& s, Game& game, const std::string& raw) {
    // korva-native prints korva-sim's lines under its own name, and Windows line ends.
    constexpr const char* nativePrefix = "korva-native: ";
    const size_t length = raw.size() - (!raw.empty() && raw.back() == '\r' ? 1 : 0);
    const size_t prefix = raw.rfind(nativePrefix, 0) == 0 ? std::strlen(nativePrefix) : 0;
    const std::string line = (prefix ? "korva-sim: " : "") + raw.substr(prefix, length - prefix);
    GameState& state = game.index < maxGames ? s.report.games[game.index] : s.ninthState;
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
        if (game.replicasSeen.insert(id).second && game.replicasSeen.size() >= size_t(s.count) && !game.strangerSeen) {
            game.strangerSeen = true;
            event(s, game.index, "shows a player too many: another program on this machine uses UDP 27920");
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
        game.traffic.ms = ms;
        game.traffic.sent = a;
        game.traffic.received = c;
        game.traffic.sentDatagrams = b;
        game.traffic.receivedDatagrams = d;
    } else if (line.rfind("korva-sim: traffic kinds sent", 0) == 0) {
        // Follows the totals of the same print-out; the pair is one reading of the counters.
        game.traffic.sentByKind.clear();
        game.traffic.receivedByKind.clear();
        std::istringstream words(line.substr(29));
        auto* into = &game.traffic.sentByKind;
        for (std::string word; words >> word;) {
            unsigned kind = 0;
            if (word == "received") into = &game.traffic.receivedByKind;
            else if (word == "worlds" && words >> a) game.traffic.worlds = a;
            else if (std::sscanf(word.c_str(), "%u=%llu", &kind, &a) == 2) (*into)[kind] = a;
        }
        if (game.onFirstLevel && state.levelStart.ms == 0) state.levelStart = game.traffic;
        if (game.onFirstLevel) state.levelEnd = game.traffic;
    } else if (std::sscanf(line.c_str(), "korva-sim: frames %llu work median %f longest %f ms spacing median %f longest %f",
                           &a, &x, &y, &z, &health) == 5) {
        game.lastFrames = FrameTimes{uint32_t(a), x, y, z, health};
    } else if (std::sscanf(line.c_str(), "korva-sim: replica model player %u name %95s from", &id, name) == 2 ||
               std::sscanf(line.c_str(), "korva-sim: replica of player %u wear%1[s]", &id, name) == 2) {
        // The model file a replica wears: when it is created or shown, and at every sample.
        const size_t from = line.find(" from ") != std::string::npos ? line.find(" from ") : line.find(" wears ");
        // A Windows game names it with backslashes.
        std::string file = quoted(line, from);
        std::replace(file.begin(), file.end(), '\\', '/');
        if (game.replicaModels[id] != file) {
            game.replicaModels[id] = file;
            const std::string who = [&] {
                for (int g = 0; g < s.count; ++g)
                    if (s.report.games[g].ownId == id) return std::string(gameNames[g]);
                return "player " + std::to_string(id);
            }();
            if (file.find(sharedCopies) != std::string::npos)
                event(s, game.index, "shows " + who + " in the room's copy of his skin");
        }
    } else if (game.index == 0 && line.rfind("korva-sim: text KORVA_ROOM = ", 0) == 0 && line.find('(') != std::string::npos &&
               std::sscanf(line.c_str() + line.rfind('('), "(%u/", &slot) == 1 && slot > unsigned(s.count) &&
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
        for (int g = 0; g < s.count; ++g) chat = chat || text.rfind(std::string(gameNames[g]) + ": ", 0) == 0;
        // What the game draws over itself, such as the exit's gathering count (the menu's hint aside).
        if (!chat && text != "F7 - Multiplayer" && game.overlaysSeen.insert(text).second) event(s, game.index, "overlay: " + text);
        for (int g = 0; g < s.count; ++g) {
            if (text.rfind(std::string(gameNames[g]) + ": ", 0) == 0 && game.chatSeen.insert(text).second) {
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
            GameState& state = game.index < maxGames ? s.report.games[game.index] : s.ninthState;
            state.exitCode = game.process.exitCode;
            test::collectOutput(game.process);
            const std::string& err = game.process.err.empty() ? game.process.out : game.process.err;
            state.failure = err.substr(err.size() > 600 ? err.size() - 600 : 0);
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
        for (int g = 0; g < s.count; ++g) anyEnded = anyEnded || s.games[g].ended;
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
    for (int g = 0; g < s.count; ++g) play(s.games[g], lines + "note " + note + "\n");
    std::set<int> done;
    const bool ok = waitUntil(s, [&] {
        for (int g = 0; g < s.count; ++g) {
            if (!done.count(g) && s.games[g].notes.count(note)) {
                done.insert(g);
                if (!what.empty()) event(s, g, what);
            }
        }
        return done.size() == size_t(s.count);
    }, timeoutMs);
    return ok || fail(s, "not every game got to \"" + note + "\"");
}

bool writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// A skinned player's avatar: a generated model with the game player's 64 bones and a small texture
// archive, the same kind of pair the avatar tests build; the room shares it with the others. The
// second skin differs from the first in its root's name, so the room holds two skins.
bool writeSkin(const fs::path& folder, int which) {
    test::ModelSpec spec;
    static const char* const stems[2] = {"KorvaDemo", "KorvaDemo2"};
    const std::string stem = stems[which];
    spec.rootName = stems[which];
    for (int16_t i = 0; i < 64; ++i) spec.boneIds.push_back(int16_t(1000 + i));
    const std::vector<uint8_t> texture = test::compressTexture(test::buildTexture({.backLinkDefect = true}).bytes);
    return writeFile(folder / skinModels[which], test::buildModel(spec).bytes) && writeFile(folder / (stem + ".tex"), texture);
}

int skinOf(int game) { return game == 1 ? 0 : 1; }

bool startGame(Session& s, int index, const std::string& extraIni) {
    Game& game = s.games[index];
    game.index = index;
    game.name = gameNames[index];
    game.folder = s.base / game.name;
    std::error_code ignored;
    fs::remove_all(game.folder, ignored);
    fs::create_directories(game.folder / "ModModels");
    std::ofstream(game.folder / "KORVA.ini") << "[Client]\nNickname=" << game.name << "\n" << extraIni;
    const bool native = playsNative(s, index);
    if (native) {
        std::error_code error;
        fs::copy_file(fs::path(s.options.nativeDir) / "KRVServer.exe", game.folder / "KRVServer.exe", error);
        if (error) return fail(s, "no KRVServer.exe in " + s.options.nativeDir);
    } else {
        fs::create_symlink(fs::absolute(fs::path(s.options.buildDir) / "KRVServer"), game.folder / "KRVServer");
    }
    const fs::path pipe = game.folder / "script";
    if (mkfifo(pipe.c_str(), 0600) != 0) return fail(s, "cannot make the script pipe " + pipe.string());
    game.script = open(pipe.c_str(), O_RDWR | O_CLOEXEC);
    if (game.script < 0) return fail(s, "cannot open the script pipe " + pipe.string());
    const std::string trace = (game.folder / "trace.json").string();
    // The native game reads its lines from its input as they arrive: the pipe, given to it as that.
    const bool started =
        native ? test::spawnChild(game.process, "/bin/sh",
                                  {"-c", "exec \"$0\" \"$1\" --root \"$2\" --script - --trace \"$3\" < \"$4\"",
                                   s.options.launcher, (fs::path(s.options.nativeDir) / "korva-native.exe").string(),
                                   game.folder.string(), trace, pipe.string()},
                                  test::ChildInput::devNull)
               : test::spawnChild(game.process, s.options.buildDir + "/korva-sim",
                                  {"--root", game.folder.string(), "--script", pipe.string(), "--trace", trace});
    if (!started) return fail(s, native ? "cannot start korva-native.exe" : "cannot start korva-sim");
    // Wine's first start in a session takes a while.
    if (!waitUntil(s, [&] { return game.process.out.find(": plug-in installed") != std::string::npos; },
                   native ? 90000 : stepMs))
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

// The room server Ann's game started: the KRVServer whose parent is her game; -1 when none. A
// native game's KRVServer.exe is a process of the Windows layer, whose parent is not her game: the
// only one there is, as the room's port is held for the session.
int roomServerPid(int parent, bool native) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        std::getline(stat, text);
        const size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= text.size()) continue;
        const int ppid = std::atoi(text.c_str() + close + 4);
        const std::string command = text.substr(open + 1, close - open - 1);
        if (native ? command == "KRVServer.exe" : command == "KRVServer" && ppid == parent) return std::atoi(name.c_str());
    }
    return -1;
}

// CPU time a process has used, in seconds, from the scheduler's own account (the clock-tick figures
// of /proc/PID/stat are too coarse for a few percent of one core).
double cpuSeconds(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    unsigned long long ns = 0;
    return in >> ns ? double(ns) / 1e9 : 0;
}

// Resident and peak resident memory of a process, in KiB.
void memoryOf(int pid, double& resident, double& peak) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        std::sscanf(line.c_str(), "VmRSS: %lf kB", &resident);
        std::sscanf(line.c_str(), "VmHWM: %lf kB", &peak);
    }
}

// Each game walks from the start into the yard where the hunters patrol, on a path of its own.
constexpr const char* walks[maxGames] = {"6 3 10 6 12 9",  "3 6 8 8 11 10",  "5 8 12 12 18 14", "4 4 9 7 13 7",
                                         "2 5 6 10 9 12",  "7 2 14 6 16 9",  "5 6 10 11 14 12", "3 3 8 5 10 8"};
constexpr Point walkEnds[maxGames] = {{12, 9}, {11, 10}, {18, 14}, {13, 7}, {9, 12}, {16, 9}, {14, 12}, {10, 8}};

// Whether a guest joins by AutoJoin at start-up (else he types the address into the editor).
bool autoJoins(int game) { return game == 1 || game == 3 || game == 4 || game == 6; }

// Waits until every game's print-out asked for now has arrived (sampling is off meanwhile).
bool reading(Session& s, const std::string& note, int skip = -1) {
    for (int g = 0; g < s.count; ++g)
        if (g != skip) play(s.games[g], "hunters\nnote " + note + "\n");
    for (int g = 0; g < s.count; ++g)
        if (g != skip && !waitNote(s, s.games[g], note)) return false;
    return true;
}

bool settleSamples(Session& s) {
    s.sampling = false;
    return waitUntil(s, [&] {
        for (int g = 0; g < s.count; ++g)
            if (s.games[g].sampleOut) return false;
        return true;
    });
}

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

bool scenario(Session& s) {
    Game& ann = s.games[0];
    Game& bob = s.games[1];
    // Cid's part (a chat line, an execution) is Bob's in a room of two.
    const int third = s.count >= 3 ? 2 : 1;
    Game& cid = s.games[third];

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

    // The guests: Bob (in his custom skin) and the others by AutoJoin at start-up, Cid and the rest
    // by typing the room's address into the address editor.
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
    if (s.count == maxGames && !ninthGame(s)) return false;

    // Chat through the panel.
    auto everyoneReads = [&](const std::string& line, int speaker) {
        return waitUntil(s, [&] {
            for (int g = 0; g < s.count; ++g)
                if (g != speaker && s.games[g].process.out.find("overlay + \"" + line + "\"") == std::string::npos) return false;
            return true;
        });
    };
    play(bob, "press slash\ntype \"hello from Bob\"\npress enter\nwait 2 frames\nnote said hello\n");
    if (!everyoneReads("Bob: hello from Bob", 1)) return fail(s, "Bob's chat line did not reach the others");
    play(cid, "wait 20 frames\npress slash\ntype \"ready\"\npress enter\nwait 2 frames\nnote said ready\n");
    if (!everyoneReads(cid.name + ": ready", third)) return fail(s, cid.name + "'s chat line did not reach the others");

    // Ann starts story mode (the chooser's first row); every game goes to the first level.
    play(ann, "page korva maps\nexpect text KORVA_MAP \"Story mode\"\npage korva apply map\npage korva start\n");
    if (!waitUntil(s, [&] { return ann.process.out.find("status \"Starting match\"") != std::string::npos; }))
        return fail(s, "Ann's match did not start");
    event(s, 0, "starts story mode");
    if (!allPlay(s, std::string("page main\nwait for level ") + firstLevel + " within 30000 ms\nhunters\nframes\n",
                 "level one", std::string("plays ") + firstLevel, 35000))
        return false;
    for (int g = 0; g < s.count; ++g) s.games[g].onFirstLevel = true;
    s.sampling = true;
    // The room's own cost over the same span as the games' traffic.
    RoomCost& room = s.report.room;
    room.pid = roomServerPid(ann.process.pid, playsNative(s, 0));
    const double cpuFrom = room.pid > 0 ? cpuSeconds(room.pid) : 0;
    const uint64_t roomFrom = platform::tickCount();

    // Each game shows the others as replicas; a skin shows on its wearer's replica in every other game.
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

    // Everyone walks into the yard where the hunters patrol.
    for (int g = 0; g < s.count; ++g) play(s.games[g], std::string("path ") + walks[g] + "\nnote walking\n");
    event(s, -1, s.count == defaultGames ? "the three walk the first level together"
                                         : "the " + std::to_string(s.count) + " walk the first level together");
    waitUntil(s, [&] {
        for (int g = 0; g < s.count; ++g)
            if (!near(s, g, walkEnds[g], 0.3f)) return false;
        return true;
    }, 15000);

    // Bob kills guardA with his knife; Cid executes guardB. The room takes either only from a
    // player who stands by the hunter.
    if (!approachHunter(s, bob, "guardA", 2.0f)) return fail(s, "Bob could not reach guardA");
    play(bob, "attack guardA knife\nwait 5 frames\nattack guardA knife\nwait 5 frames\nattack guardA knife\nnote struck\n");
    if (!waitNote(s, bob, "struck")) return false;
    event(s, 1, "knifes guardA three times");
    if (!allPlay(s, "wait for hunter guardA dead within 30000 ms\n", "guardA dead", "sees guardA dead")) return false;
    if (!approachHunter(s, cid, "guardB", 2.0f)) return fail(s, cid.name + " could not reach guardB");
    play(cid, "execute guardB\nnote executed\n");
    if (!waitNote(s, cid, "executed")) return false;
    event(s, third, "executes guardB");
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
    for (int g = 0; g < s.count; ++g) s.report.games[g].doorsOpen[door] = true;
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

    // A last sample of the first level, with its frame times, then everyone walks into the exit.
    if (!settleSamples(s)) return fail(s, "a game stopped answering");
    for (int g = 0; g < s.count; ++g) play(s.games[g], "hunters\nfurniture\nframes\nnote last sample\n");
    for (int g = 0; g < s.count; ++g)
        if (!waitNote(s, s.games[g], "last sample")) return false;
    if (std::ifstream load("/proc/loadavg"); load) std::getline(load, room.loadAverage);
    if (room.pid > 0) {
        room.spanMs = platform::tickCount() - roomFrom;
        room.cpuPercent = room.spanMs ? (cpuSeconds(room.pid) - cpuFrom) * 100000.0 / double(room.spanMs) : 0;
        memoryOf(room.pid, room.residentKiB, room.peakResidentKiB);
    }
    for (int g = 0; g < s.count; ++g) {
        s.games[g].onFirstLevel = false;
        s.report.games[g].frames = s.games[g].lastFrames;
    }
    if (!allPlay(s, "exit\n", "at exit", "walks into the exit")) return false;
    if (!allPlay(s, std::string("wait for level ") + nextLevel + " within 30000 ms\nwait 10 frames\n", "level two",
                 std::string("in ") + nextLevel + " with the others", 35000))
        return false;
    for (int g = 0; g < s.count; ++g) s.report.games[g].inNextLevel = true;

    // Once the room has moved on with them, Ann passes a checkpoint; every game holds it as the room's.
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
    if (s.count == maxGames && !stopTrial(s)) return false;
    return true;
}

}  // namespace

bool wearsSkin(int game, int gameCount) { return game == 1 || (game == 4 && gameCount >= 5); }

bool runDemo(const Options& options, Report& report) {
    Session s{options, report, fs::path(options.outDir) / "games", std::clamp(options.players, 2, maxGames), {}, {}, 0};
    report.gameCount = s.count;
    s.start = platform::tickCount();
    std::error_code ignored;
    fs::create_directories(s.base, ignored);
    report.completed = scenario(s);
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
    for (ChildProcess& relay : s.relays) test::stopChild(relay);
    report.wallMs = sinceStart(s);
    judge(report);
    return report.completed;
}

}  // namespace mp::demo
