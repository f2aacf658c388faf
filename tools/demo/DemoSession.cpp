// The demo's games: each is started in a folder of its own, fed its lines through a pipe, and
// answers with notes and "hunters", "furniture" and "frames" print-outs, which the session reads
// as records of the game's JSON trace.
#include "tools/demo/DemoSession.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <type_traits>

#include "support/ArchiveBuilder.h"

namespace mp::demo {
namespace {

namespace fs = std::filesystem;
using Record = nlohmann::json;

// pump asks each game for a new sample at most this often.
constexpr uint32_t sampleEveryMs = 400;

// Keeps the part of a hunter's name before the first '('. For example, "guardA(3)" becomes
// "guardA"; a name without one is kept as it is.
std::string shortHunter(const std::string& name) {
    const size_t at = name.find('(');
    return at == std::string::npos ? name : name.substr(0, at);
}

// Returns an empty string when the field is missing or not a string.
std::string text(const Record& record, const char* name) {
    const auto field = record.find(name);
    return field != record.end() && field->is_string() ? field->get<std::string>() : std::string();
}

// False unless the field is present and is the boolean true.
bool flag(const Record& record, const char* name) {
    const auto field = record.find(name);
    return field != record.end() && field->is_boolean() && field->get<bool>();
}

// A field as T; zero when it is missing, of another type or out of T's range.
template <typename T>
T number(const Record& record, const char* name) {
    const auto field = record.find(name);
    if (field == record.end()) return T{};
    if constexpr (std::is_integral_v<T>) {
        // Integers are taken only from unsigned JSON numbers, so a negative or fractional value
        // reads as zero.
        if (!field->is_number_unsigned()) return T{};
        const uint64_t value = field->get<uint64_t>();
        // For example, 5,000,000,000 read as uint32_t is out of range and gives 0, not a truncated
        // value.
        return value <= std::numeric_limits<T>::max() ? T(value) : T{};
    } else {
        if (!field->is_number()) return T{};
        const double value = field->get<double>();
        // A non-finite or too-large value gives zero as well.
        return std::isfinite(value) && std::fabs(value) <= std::numeric_limits<T>::max() ? T(value) : T{};
    }
}

// Reads an object keyed by packet kind as decimal text, such as {"12": 3400}, into kind → bytes.
// Values that are not unsigned numbers are skipped.
std::map<unsigned, uint64_t> byKind(const Record& record, const char* name) {
    std::map<unsigned, uint64_t> out;
    const auto field = record.find(name);
    if (field == record.end() || !field->is_object()) return out;
    for (const auto& [kind, bytes] : field->items())
        if (bytes.is_number_unsigned()) out[unsigned(std::strtoul(kind.c_str(), nullptr, 10))] = bytes.get<uint64_t>();
    return out;
}

// Applies one trace record according to its "event" field. It updates both the session-side Game
// and the GameState the judge reads; an index at maxGames or beyond writes into s.ninthState so
// the report's games stay untouched.
void readRecord(Session& s, Game& game, const Record& record) {
    GameState& state = game.index < maxGames ? s.report.games[game.index] : s.ninthState;
    const std::string kind = text(record, "event");
    if (kind == "install") {
        game.installed = flag(record, "installed");
    } else if (kind == "note") {
        const std::string note = text(record, "text");
        game.notes.insert(note);
        // A "sample N" note ends the outstanding sample, so pump may ask again, and records N for
        // freshSample. For example, "sample 12" sets answered to 12.
        if (note.rfind("sample ", 0) == 0) {
            game.sampleOut = false;
            game.answered = uint32_t(std::strtoul(note.c_str() + 7, nullptr, 10));
        }
    } else if (kind == "player") {
        const uint32_t id = number<uint32_t>(record, "id");
        // An id of 0 (missing) never replaces a known own id. Tracks are kept only on the first
        // level.
        if (id) state.ownId = id;
        if (game.onFirstLevel && id) state.tracks.players[id].push_back({number<float>(record, "x"), number<float>(record, "z")});
    } else if (kind == "replica") {
        const uint32_t id = number<uint32_t>(record, "player");
        // Replicas reported as hidden are left out of the tracks.
        if (game.onFirstLevel && !flag(record, "hidden"))
            state.tracks.players[id].push_back({number<float>(record, "x"), number<float>(record, "z")});
        // A game should see count - 1 other players. So a count-th distinct replica id means an
        // outside player joined, reported once per game. For example, with three games the third
        // distinct id triggers it.
        if (game.replicasSeen.insert(id).second && game.replicasSeen.size() >= size_t(s.count) && !game.strangerSeen) {
            game.strangerSeen = true;
            event(s, game.index, "shows a player too many: another program on this machine uses UDP 27920");
        }
    } else if (kind == "hunter") {
        if (game.onFirstLevel) {
            const std::string hunter = shortHunter(text(record, "name"));
            state.tracks.hunters[hunter].push_back({number<float>(record, "x"), number<float>(record, "z")});
            // A hunter counts as dead unless its health is above zero, which includes a missing
            // health field.
            state.tracks.hunterDead[hunter] = !(number<float>(record, "health") > 0);
        }
    } else if (kind == "checkpoint agreed") {
        // The id arrives as hexadecimal text; text that does not parse gives 0.
        game.checkpointId = std::strtoull(text(record, "id").c_str(), nullptr, 16);
        game.checkpointSequence = number<uint32_t>(record, "sequence");
    } else if (kind == "room map") {
        game.roomMap = number<uint32_t>(record, "map");
    } else if (kind == "lift") {
        game.liftHeight = number<float>(record, "height");
    } else if (kind == "traffic") {
        game.traffic.ms = number<uint64_t>(record, "ms");
        game.traffic.sent = number<uint64_t>(record, "sent");
        game.traffic.received = number<uint64_t>(record, "received");
        game.traffic.sentDatagrams = number<uint64_t>(record, "sentDatagrams");
        game.traffic.receivedDatagrams = number<uint64_t>(record, "receivedDatagrams");
        game.traffic.sentByKind = byKind(record, "sentByKind");
        game.traffic.receivedByKind = byKind(record, "receivedByKind");
        game.traffic.worlds = number<uint64_t>(record, "worlds");
        // The first first-level snapshot becomes levelStart (an ms of 0 means none yet), and every
        // later one replaces levelEnd. The report's rates therefore span the first to the last
        // snapshot.
        if (game.onFirstLevel && state.levelStart.ms == 0) state.levelStart = game.traffic;
        if (game.onFirstLevel) state.levelEnd = game.traffic;
    } else if (kind == "frames") {
        // Only the latest frame summary is kept.
        game.lastFrames = FrameTimes{number<uint32_t>(record, "frames"), number<double>(record, "workMedian"),
                                     number<double>(record, "workLongest"), number<double>(record, "spacingMedian"),
                                     number<double>(record, "spacingLongest")};
    } else if (kind == "replica wears") {
        // The model file a replica wears: when it is created or shown, and at every sample. A
        // Windows game names it with backslashes.
        const uint32_t id = number<uint32_t>(record, "player");
        std::string file = text(record, "model");
        // With forward slashes, the judge's path search and the sharedCopies match work the same
        // for every game.
        std::replace(file.begin(), file.end(), '\\', '/');
        // Events are raised only when a replica's model changes, not at every sample that repeats
        // it.
        if (game.replicaModels[id] != file) {
            game.replicaModels[id] = file;
            const std::string who = [&] {
                for (int g = 0; g < s.count; ++g)
                    if (s.report.games[g].ownId == id) return std::string(gameNames[g]);
                return "player " + std::to_string(id);
            }();
            // Only a model from the shared copies is news.
            if (file.find(sharedCopies) != std::string::npos)
                event(s, game.index, "shows " + who + " in the room's copy of his skin");
        }
    } else if (kind == "text") {
        // Every hosting game's room is on the same fixed port: another one on this machine can walk in.
        const std::string room = text(record, "text");
        const size_t open = room.rfind('(');
        unsigned members = 0;
        // Only the hosting game's room line is read. The member count comes from the "(N/" after
        // the last '('; for example, "(4/8)" with three games reports a stranger, once.
        if (game.index == 0 && text(record, "key") == "KORVA_ROOM" && open != std::string::npos &&
            std::sscanf(room.c_str() + open, "(%u/", &members) == 1 && members > unsigned(s.count) && !game.strangerSeen) {
            game.strangerSeen = true;
            event(s, -1, "the room has " + std::to_string(members) + " members: another program on this machine uses UDP 27920");
        }
    } else if (kind == "status") {
        const std::string status = text(record, "text");
        // Every status is kept in order, while only those outside the join's own steps become
        // events.
        game.statuses.push_back(status);
        // The join's own steps are told by the session's lines; the rest is news.
        if (status != "Disconnected" && status != "Joining room" && status != "Connected")
            event(s, game.index, "status: " + status);
    } else if (kind == "overlay" && flag(record, "shown")) {
        const std::string line = text(record, "text");
        bool chat = false;
        // A line starting with any game's name and ": " is chat.
        for (int g = 0; g < s.count; ++g) chat = chat || line.rfind(std::string(gameNames[g]) + ": ", 0) == 0;
        // What the game draws over itself, such as the exit's gathering count (the menu's hint aside).
        if (!chat && line != "F7 - Multiplayer" && game.overlaysSeen.insert(line).second) event(s, game.index, "overlay: " + line);
        for (int g = 0; g < s.count; ++g) {
            // Each chat line is reported once per game and marks that game as having seen chat.
            if (line.rfind(std::string(gameNames[g]) + ": ", 0) == 0 && game.chatSeen.insert(line).second) {
                event(s, game.index, "reads chat \"" + line + "\"");
                state.sawChat = true;
            }
        }
    }
}

// The records the game's trace gained since the last call; the file appears once the game runs.
void readTrace(Session& s, Game& game) {
    // Opens the trace lazily and retries on every call until the game has created the file.
    if (game.trace < 0) game.trace = open((game.folder / "trace.json").c_str(), O_RDONLY | O_CLOEXEC);
    if (game.trace < 0) return;
    char buffer[8192];
    // Reads everything available; a partial last line stays in traceTail until its newline
    // arrives.
    for (ssize_t got; (got = read(game.trace, buffer, sizeof buffer)) > 0;) game.traceTail.append(buffer, size_t(got));
    size_t from = 0;
    for (size_t end; (end = game.traceTail.find('\n', from)) != std::string::npos; from = end + 1) {
        // A record that does not parse is a game's fault the checks show; it is passed over here.
        const Record record = Record::parse(game.traceTail.begin() + long(from), game.traceTail.begin() + long(end), nullptr, false);
        if (record.is_object()) readRecord(s, game, record);
    }
    // Drops the complete lines just read and keeps any partial one for the next call.
    game.traceTail.erase(0, from);
}

// True only if the stream is still good after the write.
bool writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// Waits for a sample asked for after now.
bool freshSample(Session& s, Game& game) {
    // `samples` is the number of the last sample asked for. Waiting for the next number means pump
    // must send a new request after now. For example, at 7 this waits up to 10 s for "sample 8".
    const uint32_t after = game.samples + 1;
    return waitUntil(s, [&] { return game.answered >= after; }, 10000);
}

}  // namespace

// Milliseconds since the session started; every event is stamped with this.
uint64_t sinceStart(const Session& s) { return platform::tickCount() - s.start; }

// Game -1 marks the session's own events. In verbose mode each event is also echoed to stderr.
void event(Session& s, int game, const std::string& text) {
    s.report.events.push_back({sinceStart(s), game, text});
    if (s.options.verbose) std::fprintf(stderr, "demo: %s %s\n", game >= 0 ? gameNames[game] : "demo", text.c_str());
}

// False when the game has no script pipe or the write was short.
bool play(Game& game, const std::string& lines) {
    if (game.script < 0) return false;
    return write(game.script, lines.data(), lines.size()) == ssize_t(lines.size());
}

// Only game 0 can run natively, and only when a native folder was given.
bool playsNative(const Session& s, int index) { return index == 0 && !s.options.nativeDir.empty(); }

// One polling round. For each running game it collects output, echoes complete lines in verbose
// mode (`echoed` marks how far), reads new trace records and notices an exit. Then, when due, it
// asks each game for a sample.
void pump(Session& s) {
    for (Game& game : s.games) {
        if (game.process.pid < 0) continue;
        test::collectOutput(game.process);
        if (s.options.verbose) {
            for (size_t end; (end = game.process.out.find('\n', game.echoed)) != std::string::npos; game.echoed = end + 1)
                std::fprintf(stderr, "%s| %s\n", game.name.c_str(), game.process.out.substr(game.echoed, end - game.echoed).c_str());
        }
        readTrace(s, game);
        // A zero timeout only checks for an exit without waiting. The trace is read once more so
        // the last records are not lost.
        if (!game.ended && test::waitForExit(game.process, 0) >= 0) {
            game.ended = true;
            readTrace(s, game);
            GameState& state = game.index < maxGames ? s.report.games[game.index] : s.ninthState;
            state.exitCode = game.process.exitCode;
            test::collectOutput(game.process);
            // Keeps stderr, or stdout when stderr is empty, cut to its last 600 characters. For
            // example, 1,000 characters keep 400 to 999.
            const std::string& err = game.process.err.empty() ? game.process.out : game.process.err;
            state.failure = err.substr(err.size() > 600 ? err.size() - 600 : 0);
            event(s, game.index, "game ended with exit code " + std::to_string(game.process.exitCode));
        }
    }
    if (s.sampling && platform::tickCount() >= s.nextSample) {
        s.nextSample = platform::tickCount() + sampleEveryMs;
        for (Game& game : s.games) {
            // Skips games with an unanswered sample or that have ended; sampleOut is set only when
            // the request was actually written.
            if (game.sampleOut || game.ended) continue;
            game.sampleOut = play(game, "hunters\nfurniture\nnote sample " + std::to_string(++game.samples) + "\n");
        }
    }
}

// Keeps the first error as the report's error but logs every one. Returning false lets callers
// write "return fail(...)".
bool fail(Session& s, const std::string& why) {
    if (s.report.error.empty()) s.report.error = why;
    event(s, -1, "stopped: " + why);
    return false;
}

// Succeeds as soon as the game has noted `note`; otherwise it records the failure.
bool waitNote(Session& s, Game& game, const std::string& note, uint32_t timeoutMs) {
    if (waitUntil(s, [&] { return game.notes.count(note) != 0; }, timeoutMs)) return true;
    return fail(s, game.name + " did not get to \"" + note + "\"");
}

// Sends every game the same lines followed by a note marker, then waits for all of them. The
// `what` event is raised once per game, in the order the games get there.
bool allPlay(Session& s, const std::string& lines, const std::string& note, const std::string& what,
             uint32_t timeoutMs) {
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

// Asks every game except `skip` for a hunter read-out and waits for each in index order. A skip of
// -1 includes every game.
bool reading(Session& s, const std::string& note, int skip) {
    for (int g = 0; g < s.count; ++g)
        if (g != skip) play(s.games[g], "hunters\nnote " + note + "\n");
    for (int g = 0; g < s.count; ++g)
        if (g != skip && !waitNote(s, s.games[g], note)) return false;
    return true;
}

// Stops new sample requests, then waits until every game has answered its outstanding one, so no
// sample reply arrives after this.
bool settleSamples(Session& s) {
    s.sampling = false;
    return waitUntil(s, [&] {
        for (int g = 0; g < s.count; ++g)
            if (s.games[g].sampleOut) return false;
        return true;
    });
}

// A generated model with the game player's 64 bones and a small texture archive, the same kind of
// pair the avatar tests build; the room shares it with the others. The second skin differs from the
// first in its root's name, so the room holds two skins.
bool writeSkin(const fs::path& folder, int which) {
    test::ModelSpec spec;
    static const char* const stems[2] = {"KorvaDemo", "KorvaDemo2"};
    const std::string stem = stems[which];
    spec.rootName = stems[which];
    for (int16_t i = 0; i < 64; ++i) spec.boneIds.push_back(int16_t(1000 + i));
    const std::vector<uint8_t> texture = test::compressTexture(test::buildTexture({.backLinkDefect = true}).bytes);
    return writeFile(folder / skinModels[which], test::buildModel(spec).bytes) && writeFile(folder / (stem + ".tex"), texture);
}

// Each run starts from an emptied folder with an ini that sets the nickname and any extra lines.
// The game is then linked to a room server and fed its lines through a named pipe.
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
        // The absolute path keeps the link valid from inside the game's folder.
        fs::create_symlink(fs::absolute(fs::path(s.options.buildDir) / "KRVServer"), game.folder / "KRVServer");
    }
    const fs::path pipe = game.folder / "script";
    if (mkfifo(pipe.c_str(), 0600) != 0) return fail(s, "cannot make the script pipe " + pipe.string());
    // Opening the pipe for both reading and writing does not wait for the game to open it, and the
    // pipe keeps a writer for as long as the session holds it open.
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
    if (!waitUntil(s, [&] { return game.installed; }, native ? 90000 : stepMs))
        return fail(s, game.name + "'s game did not start");
    event(s, index, "game started");
    return true;
}

uint16_t linkPort(Session& s, int index) {
    // Without the lossy option every game talks to the room's port directly.
    if (!s.options.lossy) return roomPort;
    const uint16_t port = test::freeLoopbackPort();
    std::vector<std::string> args{"--listen", std::to_string(port), "--to", "127.0.0.1:" + std::to_string(roomPort)};
    std::istringstream words(s.options.lossyArgs);
    for (std::string word; words >> word;) args.push_back(word);
    args.push_back("--seed");
    // A seed per game makes each link's losses differ from the others' while repeating from run to
    // run.
    args.push_back(std::to_string(s.options.seed + uint32_t(index)));
    // The relay reads commands from its input and ends with it, so it gets a pipe of its own.
    if (!test::spawnChild(s.relays[index], s.options.buildDir + "/korva-lossy", args, test::ChildInput::pipe) ||
        !test::waitForOutput(s.relays[index], "korva-lossy: relaying", 10000)) {
        // Returns 0 as the port after recording the failure.
        fail(s, "korva-lossy did not start: " + s.relays[index].err);
        return 0;
    }
    event(s, -1, std::string(gameNames[index]) + "'s link: korva-lossy " + s.options.lossyArgs + " on port " + std::to_string(port));
    return port;
}

// The last first-level position of the game's own player; false while its id or track is unknown.
bool ownPosition(Session& s, int game, Point& at) {
    const GameState& state = s.report.games[game];
    auto own = state.tracks.players.find(state.ownId);
    if (state.ownId == 0 || own == state.tracks.players.end() || own->second.empty()) return false;
    at = own->second.back();
    return true;
}

// Distance is measured on the x-z plane only.
bool near(Session& s, int game, Point to, float within) {
    Point at;
    return ownPosition(s, game, at) && std::hypot(at.x - to.x, at.z - to.z) <= within;
}

// Up to six tries. Each takes a fresh sample, returns true once the hunter is within `reach`, and
// otherwise walks to a point one unit short of the hunter's last position. It returns false when
// sampling fails, positions are unknown or the tries run out.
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
        // The wait allows about 3 units a second plus 3 s; 10 units gives 6,333 ms. The loop goes
        // on even if the player is not near when the wait ends.
        waitUntil(s, [&] { return near(s, game.index, stop, 0.3f); }, uint32_t(distance / 3.0f * 1000) + 3000);
    }
    return false;
}

}  // namespace mp::demo
