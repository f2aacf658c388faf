// The demo's verdict, its printed report and its picture.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "protocol/Hash.h"
#include "tools/demo/Demo.h"
#include "tools/demo/LinkNeeds.h"

namespace mp::demo {
namespace {

// Joins the items with ", ", and gives "none" for an empty list. For example, {"guardA", "guardB"}
// becomes "guardA, guardB".
std::string joinedList(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
    return out.empty() ? "none" : out;
}

// Builds one Check from one value per game. The value `of` takes from game 0 is the reference. The
// check holds only while every game's value equals it and also passes `good`, so games that all
// agree on a wrong value still fail. The detail lists each game's shown value under its name,
// separated by "; ".
template <typename Value, typename Show>
Check same(const char* what, const Report& r, Value (*of)(const GameState&), Show show, bool (*good)(const Value&)) {
    Check check{what, true, {}};
    const Value first = of(r.games[0]);
    for (int g = 0; g < r.gameCount; ++g) {
        const Value v = of(r.games[g]);
        check.held = check.held && v == first && good(v);
        check.detail += std::string(g ? "; " : "") + gameNames[g] + ": " + show(v);
    }
    return check;
}

// Formats with `digits` decimals. For example, fixed(24.44, 1) gives "24.4" and fixed(3.0, 0)
// gives "3".
std::string fixed(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// Bytes a second over the first level, from the games' own counters.
double rate(const Traffic& from, const Traffic& to, uint64_t Traffic::*field) {
    // An empty or backwards span gives 0 rather than dividing by zero.
    if (to.ms <= from.ms) return 0;
    // The member pointer picks the counter. For example, `sent` growing by 50,000 over 2,000 ms
    // gives 25,000 bytes a second.
    return double(to.*field - from.*field) * 1000.0 / double(to.ms - from.ms);
}

// Returns exactly `width` characters: short text is padded with spaces, and long text is cut to
// width-1 with "~" marking the cut. For example, "abcdef" at width 4 gives "abc~".
std::string column(const std::string& text, size_t width) {
    if (text.size() <= width) return text + std::string(width - text.size(), ' ');
    return text.substr(0, width - 1) + "~";
}

// The id a game reports for the agreed checkpoint, computed by hashing that checkpoint's name. The
// checkpoint check and its display both compare against it.
uint64_t agreedId() { return foldedNameHash64(agreedCheckpoint, std::strlen(agreedCheckpoint)); }

// One stroke colour per game index. Any other index falls back to a single extra colour, including
// -1, which renderPicture uses for a player that no game claims as its own.
const char* colourOf(int game) {
    static const char* colours[maxGames] = {"#1f6fd1", "#e07b00", "#2a9d3a", "#c2185b",
                                            "#00838f", "#8d6e00", "#5e35b1", "#6d4c41"};
    return game >= 0 && game < maxGames ? colours[game] : "#7a3db8";
}

// The word for a game count from 0 to maxGames, used in the verdict line; counts outside that
// range read "many".
const char* countWord(int n) {
    static const char* words[] = {"no", "one", "two", "three", "four", "five", "six", "seven", "eight"};
    return n >= 0 && n <= maxGames ? words[n] : "many";
}

// What carries a game's traffic, by the packet kinds in each direction.
struct KindGroup {
    // The column heading printed in the per-kind traffic tables.
    const char* name;
    // Up to three packet kinds. Unused slots stay zero, and both grouped() and groupRate() ignore
    // the zero.
    unsigned kinds[3];
};
// The order here is the order of the table columns. Any kind that no group lists is counted under
// "other".
constexpr KindGroup kindGroups[] = {
    {"World", {6}},        {"rigs", {13, 14}},      {"hunters", {17, 18}},   {"h.rigs", {19, 20}},
    {"idents", {23, 24}},  {"props", {15, 16}},     {"actions", {21, 22}},   {"objects", {25, 26, 29}},
    {"chat", {9, 10, 11}}, {"state", {5}},
};

// True when some group lists the kind. The `k != 0` test keeps the zero padding in short lists
// from claiming kind 0.
bool grouped(unsigned kind) {
    for (const KindGroup& group : kindGroups)
        for (unsigned k : group.kinds)
            if (k == kind && k != 0) return true;
    return false;
}

// Bytes a second of one group (nullptr: every kind no group names) over the first level.
double groupRate(const GameState& game, const KindGroup* group, bool sent) {
    // Picks the per-kind byte totals for one direction, taken at the level's first and last
    // traffic snapshots.
    const auto& from = sent ? game.levelStart.sentByKind : game.levelStart.receivedByKind;
    const auto& to = sent ? game.levelEnd.sentByKind : game.levelEnd.receivedByKind;
    // A level with no elapsed time gives 0, as in rate().
    if (game.levelEnd.ms <= game.levelStart.ms) return 0;
    uint64_t bytes = 0;
    // Walks the totals at the level's end. A kind first seen after the level started counts its
    // full total, because it has no starting entry to subtract.
    for (const auto& [kind, total] : to) {
        // With a group, the kind must be in its list. With nullptr, the kind must be in no list.
        // So the groups plus "other" together cover every kind exactly once.
        const bool in = group ? std::find(std::begin(group->kinds), std::end(group->kinds), kind) != std::end(group->kinds) && kind
                              : !grouped(kind);
        if (!in) continue;
        const auto before = from.find(kind);
        // Only the bytes gained during the level count.
        bytes += total - (before == from.end() ? 0 : before->second);
    }
    // For example, 12,000 bytes over 4,000 ms gives 3,000 bytes a second.
    return double(bytes) * 1000.0 / double(game.levelEnd.ms - game.levelStart.ms);
}

// What the link carries a second: the payload and each datagram's IPv4 and UDP headers (28 bytes).
double linkRate(const GameState& game, bool sent) {
    const Traffic& a = game.levelStart;
    const Traffic& b = game.levelEnd;
    if (b.ms <= a.ms) return 0;
    // The payload bytes in the chosen direction over the level.
    const uint64_t bytes = sent ? b.sent - a.sent : b.received - a.received;
    const uint64_t datagrams = sent ? b.sentDatagrams - a.sentDatagrams : b.receivedDatagrams - a.receivedDatagrams;
    // For example, 100,000 payload bytes in 1,000 datagrams over 2,000 ms gives (100,000 + 28,000)
    // × 1000 / 2000 = 64,000 bytes a second.
    return double(bytes + 28 * datagrams) * 1000.0 / double(b.ms - a.ms);
}

// World packets a second over the first level, from the `worlds` counter; 0 when no time elapsed.
double worldRate(const GameState& game) {
    if (game.levelEnd.ms <= game.levelStart.ms) return 0;
    return double(game.levelEnd.worlds - game.levelStart.worlds) * 1000.0 / double(game.levelEnd.ms - game.levelStart.ms);
}

// Shows a byte rate both ways. For example, 64,000 B/s gives "64.0 kB/s (0.51 Mbit/s)".
std::string kilo(double bytesPerSecond) {
    return fixed(bytesPerSecond / 1000.0, 1) + " kB/s (" + fixed(bytesPerSecond * 8 / 1e6, 2) + " Mbit/s)";
}

// Names every game after the first whose player wears a skin, as possessives joined by " and ".
// The result is empty when none does, and game 0 is never included.
std::string skinnedNames(const Report& r) {
    std::string names;
    for (int k = 1; k < r.gameCount; ++k)
        if (wearsSkin(k, r.gameCount)) names += std::string(names.empty() ? "" : " and ") + gameNames[k] + "'s";
    return names;
}

}  // namespace

// Rebuilds r.checks from scratch, in the order the report and the verdict list them. r.agreed ends
// true only when every check held.
void judge(Report& r) {
    r.checks.clear();
    // Starts from whether the session completed. The detail is "yes", or the session's recorded
    // error.
    Check ran{"every game played the session to its end", r.completed, r.completed ? "yes" : r.error};
    for (int g = 0; g < r.gameCount; ++g) {
        // Only a positive exit code counts against the run; each one is added to the detail.
        if (r.games[g].exitCode > 0) {
            ran.held = false;
            ran.detail += std::string("; ") + gameNames[g] + " ended with " + std::to_string(r.games[g].exitCode);
        }
    }
    r.checks.push_back(ran);

    // Sorts each game's dead hunters so the order of deaths does not matter. Every game must then
    // list exactly guardA and guardB.
    r.checks.push_back(same<std::vector<std::string>>(
        "the same hunters dead", r,
        [](const GameState& g) {
            std::vector<std::string> dead = g.deadHunters;
            std::sort(dead.begin(), dead.end());
            return dead;
        },
        joinedList, [](const std::vector<std::string>& dead) { return dead == std::vector<std::string>{"guardA", "guardB"}; }));
    // Compares each game's whole door map. An empty map fails `good`, so games that saw no doors
    // cannot agree by default.
    r.checks.push_back(same<std::map<std::string, bool>>(
        "the same door states", r, [](const GameState& g) { return g.doorsOpen; },
        [](const std::map<std::string, bool>& doors) {
            std::string out;
            for (const auto& [name, open] : doors) out += (out.empty() ? "" : ", ") + name + (open ? " open" : " closed");
            return out.empty() ? std::string("not seen") : out;
        },
        [](const std::map<std::string, bool>& doors) { return !doors.empty(); }));
    // A lift within 0.05 of 24.4 counts as up. For example, 24.43 is up and 24.3 is not; the check
    // then compares these booleans.
    r.checks.push_back(same<bool>(
        "the lift at floor 2", r, [](const GameState& g) { return std::fabs(g.liftHeight - 24.4f) < 0.05f; },
        [](const bool& up) { return std::string(up ? "up" : "not up"); }, [](const bool& up) { return up; }));
    r.checks.push_back(same<bool>(
        "every game in the next level", r,
        [](const GameState& g) { return g.inNextLevel; },
        [](const bool& in) { return std::string(in ? nextLevel : "not there"); }, [](const bool& in) { return in; }));
    // Shows the checkpoint's name when the id matches, the number when it differs, and "none" for
    // 0.
    r.checks.push_back(same<uint64_t>(
        "the room's checkpoint", r, [](const GameState& g) { return g.checkpointId; },
        [](const uint64_t& id) { return id == agreedId() ? std::string(agreedCheckpoint) : id ? "id " + std::to_string(id) : std::string("none"); },
        [](const uint64_t& id) { return id == agreedId(); }));

    // Every skinned player's replica wears the room's copy of his skin in every other game.
    const std::string skinned = skinnedNames(r);
    // The title is plural when skinnedNames joined two or more names, otherwise singular. For
    // example, "a's and b's shared skins on their replicas".
    Check skin{skinned + (skinned.find(" and ") != std::string::npos ? " shared skins on their replicas" : " shared skin on his replica"),
               true, {}};
    // Checks every pair of a game g and another game's skinned player k. Game g's replica of k
    // must show a model from the shared avatars cache folder.
    for (int g = 0; g < r.gameCount; ++g) {
        for (int k = 1; k < r.gameCount; ++k) {
            if (k == g || !wearsSkin(k, r.gameCount)) continue;
            const auto shown = r.games[g].skinsShown.find(k);
            const std::string file = shown == r.games[g].skinsShown.end() ? std::string() : shown->second;
            const bool worn = file.find("/KORVACache/avatars/") != std::string::npos;
            skin.held = skin.held && worn;
            // With more than three games, the detail names whose replica it is. A missing entry
            // reads "the game's own model", and a cached path is shortened to start at the cache
            // folder.
            skin.detail += std::string(skin.detail.empty() ? "" : "; ") + gameNames[g] + (r.gameCount > 3 ? std::string(" shows ") + gameNames[k] : "") + ": " +
                           (file.empty() ? std::string("the game's own model") : worn ? file.substr(file.find("KORVACache")) : file);
        }
    }
    r.checks.push_back(skin);
    r.checks.push_back(same<bool>(
        "chat reached every game", r, [](const GameState& g) { return g.sawChat; },
        [](const bool& saw) { return std::string(saw ? "read" : "nothing"); }, [](const bool& saw) { return saw; }));

    // A full room turns a ninth game away, and goes on at its cadence while one game stands still.
    const FullRoomTrials& t = r.trials;
    // Runs only when the ninth game was tried. It holds only on the exact "Server is full" status
    // text.
    if (t.ninthTried) {
        r.checks.push_back({"a ninth game is turned away", t.ninthStatus == "Server is full",
                            std::string(gameNames[maxGames]) + " was told \"" + t.ninthStatus + "\""});
    }
    // Starts from whether the stopped game came back, and then also requires each other game to
    // keep receiving snapshots.
    if (t.stopTried) {
        Check cadence{std::string("the room's snapshots went on while ") + gameNames[t.stoppedGame] + "'s game stood still", t.stoppedRecovered, {}};
        for (int g = 0; g < r.gameCount; ++g) {
            if (g == t.stoppedGame) continue;
            // A stalled room would send nothing; at least half the game's own first-level rate.
            const double before = worldRate(r.games[g]);
            // A game with no first-level World rate fails this check. For example, a level rate of
            // 30/s needs at least 15/s during the stall, so 14.9/s fails.
            cadence.held = cadence.held && before > 0 && t.worldRateDuring[g] >= before / 2;
            cadence.detail += std::string(cadence.detail.empty() ? "" : "; ") + gameNames[g] + " " + fixed(t.worldRateDuring[g], 1) +
                              "/s (level " + fixed(before, 1) + "/s)";
        }
        // Ends the detail with whether the stopped game rejoined the room.
        cadence.detail += std::string("; ") + gameNames[t.stoppedGame] + (t.stoppedRecovered ? " back in the room" : " did not come back");
        r.checks.push_back(cadence);
    }

    // Agreement is the AND of every check, including the optional ones only when they ran.
    r.agreed = true;
    for (const Check& check : r.checks) r.agreed = r.agreed && check.held;
}

// An agreed verdict restates the fixed expected outcome and adds the wall time. Otherwise it lists
// the `what` of every failed check, in check order, separated by "; ".
std::string verdictLine(const Report& r) {
    if (r.agreed) {
        return std::string("verdict: the ") + countWord(r.gameCount) + " games agreed: guardA and guardB dead, the store door open, the lift up, all in " +
               std::string(nextLevel) + ", checkpoint " + agreedCheckpoint + " (" +
               fixed(double(r.wallMs) / 1000.0, 1) + " s)";
    }
    std::string failed;
    for (const Check& check : r.checks)
        if (!check.held) failed += (failed.empty() ? "" : "; ") + check.what;
    return "verdict: the games did NOT agree: " + failed;
}

// Builds the whole printed report in this order: the timeline of events, the checks, traffic and
// per-kind tables, link needs, frame timings, room server figures, the stall trial, the failing
// games' last output, wall time, and last the verdict line.
std::string formatReport(const Report& r) {
    const int n = r.gameCount;
    std::ostringstream out;
    // Up to defaultGames games get one text column each; more games switch to one line per event.
    if (n <= defaultGames) {
        // A column per game: the columns should tell the same story.
        constexpr size_t width = 42;
        out << "  time  | ";
        for (int g = 0; g < n; ++g) out << column(gameNames[g], width) << "| ";
        out << "\n--------+";
        for (int g = 0; g < n; ++g) out << std::string(width + 2, '-') << "+";
        out << "\n";
        for (const Event& e : r.events) {
            // Right-aligns the time to six characters. For example, "12.3" gets two leading spaces
            // before the "s".
            out << std::string(6 - std::min<size_t>(6, fixed(double(e.ms) / 1000.0, 1).size()), ' ')
                << fixed(double(e.ms) / 1000.0, 1) << "s | ";
            // Events not tied to a column span the row behind a "*": the session's own events
            // (-1), and those of a game beyond the shown ones, such as the ninth, which is
            // prefixed with its name.
            if (e.game < 0 || e.game >= n) {
                out << "* " << (e.game >= n ? std::string(gameNames[e.game]) + ": " : "") << e.text << "\n";
                continue;
            }
            // The event text goes only in its own game's column, leaving the other columns blank.
            for (int g = 0; g < n; ++g) out << column(g == e.game ? e.text : "", width) << "| ";
            out << "\n";
        }
    } else {
        // Too many games for columns: a line per event with the game's name.
        out << "  time  | game | what it saw\n--------+------+" << std::string(60, '-') << "\n";
        // Same time alignment as above; the session's own events show "*" in place of a game name.
        for (const Event& e : r.events) {
            out << std::string(6 - std::min<size_t>(6, fixed(double(e.ms) / 1000.0, 1).size()), ' ')
                << fixed(double(e.ms) / 1000.0, 1) << "s | " << (e.game >= 0 ? column(gameNames[e.game], 4) : std::string("*   "))
                << " | " << e.text << "\n";
        }
    }
    out << "\nchecks:\n";
    // One line per check in judge()'s order, marked "ok" or "FAIL", followed by its detail.
    for (const Check& check : r.checks) out << "  [" << (check.held ? "ok" : "FAIL") << "] " << check.what << ": " << check.detail << "\n";

    out << "\ntraffic on the first level (UDP payload, each game's own counters):\n";
    for (int g = 0; g < n; ++g) {
        const GameState& game = r.games[g];
        // Payload rates only, without headers; linkRate below adds those.
        out << "  " << gameNames[g] << ": sent " << fixed(rate(game.levelStart, game.levelEnd, &Traffic::sent), 0)
            << " B/s, received " << fixed(rate(game.levelStart, game.levelEnd, &Traffic::received), 0) << " B/s over "
            << fixed(double(game.levelEnd.ms - game.levelStart.ms) / 1000.0, 1) << " s, "
            << fixed(worldRate(game), 1) << " World/s\n";
    }
    // Prints two tables, received first and then sent, with the same columns.
    for (const bool sent : {false, true}) {
        out << "\n" << (sent ? "sent" : "received") << " on the first level, bytes a second by packet kind:\n  game ";
        // Right-aligns each heading in nine characters to match the numbers below it.
        for (const KindGroup& group : kindGroups) out << std::string(9 - std::min<size_t>(9, std::strlen(group.name)), ' ') << group.name;
        out << "    other    total\n";
        for (int g = 0; g < n; ++g) {
            const GameState& game = r.games[g];
            out << "  " << column(gameNames[g], 4) << " ";
            double total = 0;
            for (const KindGroup& group : kindGroups) {
                // Each group's rate adds to the total. Together with "other", the total covers
                // every per-kind byte the game counted on the level.
                const double v = groupRate(game, &group, sent);
                total += v;
                // Values wider than nine characters get no padding and push the rest of the row to
                // the right.
                out << std::string(9 - std::min<size_t>(9, fixed(v, 0).size()), ' ') << fixed(v, 0);
            }
            const double other = groupRate(game, nullptr, sent);
            total += other;
            out << std::string(9 - std::min<size_t>(9, fixed(other, 0).size()), ' ') << fixed(other, 0)
                << std::string(9 - std::min<size_t>(9, fixed(total, 0).size()), ' ') << fixed(total, 0) << "\n";
        }
    }

    // What a link needs, from the same counters with each datagram's IPv4 and UDP headers: a guest's
    // own link; the host's link, which carries the room's traffic to and from every guest (its own
    // game talks to the room over loopback); a dedicated room's link, which carries every player's.
    double guestUp = 0, guestDown = 0, hostUp = 0, hostDown = 0, roomUp = 0, roomDown = 0;
    // Game 0 is the host. A dedicated room would send what every player receives and receive what
    // every player sends. A hosting player's link carries only the guests' share. A guest's need
    // is the busiest guest's rate in each direction, taken separately.
    for (int g = 0; g < n; ++g) {
        const double up = linkRate(r.games[g], true), down = linkRate(r.games[g], false);
        // The room's upload is the sum of the players' downloads, and the reverse for its
        // download.
        roomUp += down;
        roomDown += up;
        // The host's own traffic never crosses its link, so it is left out of both the guest and
        // host figures.
        if (g == 0) continue;
        guestUp = std::max(guestUp, up);
        guestDown = std::max(guestDown, down);
        // For example, guests receiving 10 and 12 kB/s give a host upload of 22 kB/s and a guest
        // download of 12 kB/s.
        hostUp += down;
        hostDown += up;
    }
    out << "\nwhat a link needs with " << n << " players (first level, with IPv4 and UDP headers; the busiest guest):\n"
        << "  a guest:             up " << kilo(guestUp) << ", down " << kilo(guestDown) << "\n"
        << "  a player who hosts:  up " << kilo(hostUp) << ", down " << kilo(hostDown) << "\n"
        << "  a dedicated room:    up " << kilo(roomUp) << ", down " << kilo(roomDown) << "\n";
    // Prints the tabulated figures only for the row with the same player count; nothing is printed
    // when no row matches.
    for (const LinkNeed& need : linkNeeds) {
        if (need.players != n) continue;
        out << "  the guides' figures (tools/demo/LinkNeeds.h, kB/s): a guest up " << fixed(need.guestUp, 0) << ", down "
            << fixed(need.guestDown, 0) << "; a player who hosts up " << fixed(need.hostUp, 0) << ", down "
            << fixed(need.hostDown, 0) << "; a dedicated room up " << fixed(need.roomUp, 0) << ", down "
            << fixed(need.roomDown, 0) << "\n";
    }

    out << "\nframes on the first level (each game's work a frame, and the spacing of its frames; a game that keeps\n"
           "up runs a frame about every 16 ms, some 60 a second):\n";
    for (int g = 0; g < n; ++g) {
        const FrameTimes& f = r.games[g].frames;
        const GameState& game = r.games[g];
        // Seconds come from the same level span as the traffic figures; frames a second is printed
        // only for a positive span.
        const double seconds = double(game.levelEnd.ms - game.levelStart.ms) / 1000.0;
        out << "  " << column(gameNames[g], 4) << " " << f.frames << " frames";
        if (seconds > 0) out << " (" << fixed(double(f.frames) / seconds, 1) << " a second)";
        out << ", work median " << fixed(f.workMedian, 2) << " ms longest " << fixed(f.workLongest, 1)
            << " ms, spacing median " << fixed(f.spacingMedian, 1) << " ms longest " << fixed(f.spacingLongest, 1) << " ms\n";
    }
    // Finds the lowest positive World rate among the games. Games with a zero rate are ignored,
    // and anyRate tells whether any game had one.
    double slowest = 0;
    bool anyRate = false;
    for (int g = 0; g < n; ++g) {
        const double v = worldRate(r.games[g]);
        if (v > 0 && (!anyRate || v < slowest)) slowest = v;
        anyRate = anyRate || v > 0;
    }
    if (anyRate) {
        // One snapshot per 33 ms gives about 30.3 a second.
        const double nominal = 1000.0 / 33.0;
        // For example, a slowest rate of 27.0/s reads as 10.9% fewer. The figure is clamped at 0%
        // when a game received more than the nominal rate.
        out << "  the room's snapshots: " << fixed(slowest, 1) << " a second to the game that took fewest (a tick every 33 ms: "
            << fixed(nominal, 1) << "; " << fixed(std::max(0.0, (1 - slowest / nominal) * 100), 1) << "% fewer)\n";
    }
    // Printed only when the room server's process id is known.
    if (r.room.pid > 0) {
        out << "\nthe room server (KRVServer, pid " << r.room.pid << ") over the first level: CPU " << fixed(r.room.cpuPercent, 1)
            << "% of one core, resident " << fixed(r.room.residentKiB / 1024.0, 1) << " MiB (peak "
            << fixed(r.room.peakResidentKiB / 1024.0, 1) << " MiB) over " << fixed(double(r.room.spanMs) / 1000.0, 1) << " s\n";
    }
    // The load average is printed as the raw text that was collected.
    if (!r.room.loadAverage.empty()) out << "machine load average then (1, 5, 15 min ...): " << r.room.loadAverage << "\n";
    // Repeats the stall trial's rates, one for each game that kept running.
    if (r.trials.stopTried) {
        out << "\nwhile " << gameNames[r.trials.stoppedGame] << "'s game stood still for " << fixed(double(r.trials.stoppedMs) / 1000.0, 1)
            << " s, the others took the room's snapshots at:";
        for (int g = 0; g < n; ++g)
            if (g != r.trials.stoppedGame) out << " " << gameNames[g] << " " << fixed(r.trials.worldRateDuring[g], 1) << "/s";
        out << "\n";
    }
    // Shows the saved tail of output only for games that ended with a positive exit code.
    for (int g = 0; g < n; ++g) {
        if (!r.games[g].failure.empty() && r.games[g].exitCode > 0)
            out << "\n" << gameNames[g] << "'s game said:\n" << r.games[g].failure << "\n";
    }
    out << "\nwall time: " << fixed(double(r.wallMs) / 1000.0, 1) << " s\n";
    // The picture path, when there is one, comes before the verdict so the verdict stays the last
    // line.
    if (!r.picture.empty()) out << "picture: " << r.picture << "\n";
    out << verdictLine(r) << "\n";
    return out.str();
}

// Draws an SVG with one top-down panel per game, four to a row, all on one scale so the panels can
// be compared point for point. Each panel shows the store door, hunter tracks and player tracks.
std::string renderPicture(const Report& r) {
    constexpr double panel = 360, margin = 24, top = 40;
    const int n = r.gameCount;
    // For example, six games give four panels per row and two rows.
    const int perRow = std::min(n, 4);
    const int rows = (n + perRow - 1) / perRow;
    // One scale for every panel, from every point any game showed.
    double minX = 1e9, maxX = -1e9, minZ = 1e9, maxZ = -1e9;
    // Widens the bounding box on x and z; height is ignored because the view is from above.
    auto widen = [&](const Point& p) {
        minX = std::min(minX, double(p.x));
        maxX = std::max(maxX, double(p.x));
        minZ = std::min(minZ, double(p.z));
        maxZ = std::max(maxZ, double(p.z));
    };
    for (int g = 0; g < n; ++g) {
        for (const auto& [id, track] : r.games[g].tracks.players) std::for_each(track.begin(), track.end(), widen);
        for (const auto& [name, track] : r.games[g].tracks.hunters) std::for_each(track.begin(), track.end(), widen);
    }
    // The door is always included, so it is always on the drawing.
    widen(storeDoorAt);
    if (minX > maxX) minX = minZ = -10, maxX = maxZ = 10;
    // One square span, the larger extent (at least 1) plus 10%, keeps distances in proportion on
    // both axes. For example, x from 0 to 40 and z from -10 to 10 give a span of 44.
    const double span = std::max({maxX - minX, maxZ - minZ, 1.0}) * 1.1;
    const double cx = (minX + maxX) / 2, cz = (minZ + maxZ) / 2;
    // Maps the box's centre to the middle of the drawing area. For example, x = cx gives 24 + 0.5
    // × 312 = 180; sz does the same, shifted down by `top`.
    auto sx = [&](double x) { return margin + (x - cx + span / 2) / span * (panel - 2 * margin); };
    auto sz = [&](double z) { return top + margin + (z - cz + span / 2) / span * (panel - 2 * margin); };

    std::ostringstream svg;
    // The height allows for the rows of panels plus eight-unit gaps, the title at the top and two
    // footer lines at the bottom.
    const double width = panel * perRow, height = (panel + 8) * rows + top + 48;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<text x=\"8\" y=\"18\" font-size=\"14\">" << firstLevel
        << " from above, as each game showed it (players: lines in their colour, hunters: grey, x: dead)</text>\n";
    // Returns the game whose own player has this id, or -1, which gets the fallback colour and a
    // "player <id>" label.
    auto nameOfPlayer = [&](uint32_t id) {
        for (int g = 0; g < n; ++g)
            if (r.games[g].ownId == id) return g;
        return -1;
    };
    for (int g = 0; g < n; ++g) {
        const GameState& game = r.games[g];
        // Game g's panel sits in column g % perRow and row g / perRow.
        const double dx = panel * (g % perRow), dy = (panel + 8) * (g / perRow);
        svg << "<g transform=\"translate(" << dx << "," << dy << ")\">\n"
            << "<rect x=\"" << margin / 2 << "\" y=\"" << top << "\" width=\"" << panel - margin << "\" height=\""
            << panel - margin / 2 << "\" fill=\"#f6f6f2\" stroke=\"#bbb\"/>\n"
            << "<text x=\"" << margin << "\" y=\"" << top + 16 << "\" font-weight=\"bold\">" << gameNames[g]
            << "'s game</text>\n";
        // The door is drawn filled when closed and as an outline when open; a game that never saw
        // the door draws it closed.
        const auto door = game.doorsOpen.find(storeDoor);
        const bool open = door != game.doorsOpen.end() && door->second;
        svg << "<rect x=\"" << fixed(sx(storeDoorAt.x) - 6, 1) << "\" y=\"" << fixed(sz(storeDoorAt.z) - 3, 1)
            << "\" width=\"12\" height=\"6\" fill=\"" << (open ? "none" : "#6b4a2b") << "\" stroke=\"#6b4a2b\" stroke-width=\"2\"/>\n"
            << "<text x=\"" << fixed(sx(storeDoorAt.x) + 9, 1) << "\" y=\"" << fixed(sz(storeDoorAt.z) + 16, 1)
            << "\" fill=\"#6b4a2b\">store door " << (open ? "open" : "closed") << "</text>\n";
        // Draws each hunter's track in grey. It ends in a red cross when the last health reading
        // showed the hunter dead, otherwise in a dot, labelled with the hunter's short name.
        for (const auto& [name, track] : game.tracks.hunters) {
            if (track.empty()) continue;
            svg << "<polyline fill=\"none\" stroke=\"#888\" stroke-width=\"1.5\" points=\"";
            for (const Point& p : track) svg << fixed(sx(p.x), 1) << "," << fixed(sz(p.z), 1) << " ";
            svg << "\"/>\n";
            const Point& last = track.back();
            const auto dead = game.tracks.hunterDead.find(name);
            if (dead != game.tracks.hunterDead.end() && dead->second) {
                svg << "<path d=\"M" << fixed(sx(last.x) - 5, 1) << " " << fixed(sz(last.z) - 5, 1) << " l10 10 m-10 0 l10 -10\" stroke=\"#c00\" stroke-width=\"2.5\"/>\n";
            } else {
                svg << "<circle cx=\"" << fixed(sx(last.x), 1) << "\" cy=\"" << fixed(sz(last.z), 1) << "\" r=\"4\" fill=\"#888\"/>\n";
            }
            svg << "<text x=\"" << fixed(sx(last.x) + 7, 1) << "\" y=\"" << fixed(sz(last.z) + 4, 1) << "\" fill=\"#555\">" << name << "</text>\n";
        }
        // The game's own player gets a thicker solid line. Replicas of other players are dashed,
        // in the colour of the game that owns them.
        for (const auto& [id, track] : game.tracks.players) {
            if (track.empty()) continue;
            const int who = nameOfPlayer(id);
            const char* colour = colourOf(who);
            svg << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"" << (who == g ? 3 : 2)
                << "\"" << (who == g ? "" : " stroke-dasharray=\"5 3\"") << " points=\"";
            for (const Point& p : track) svg << fixed(sx(p.x), 1) << "," << fixed(sz(p.z), 1) << " ";
            svg << "\"/>\n";
            const Point& last = track.back();
            svg << "<circle cx=\"" << fixed(sx(last.x), 1) << "\" cy=\"" << fixed(sz(last.z), 1) << "\" r=\"5\" fill=\""
                << colour << "\"/>\n<text x=\"" << fixed(sx(last.x) + 7, 1) << "\" y=\"" << fixed(sz(last.z) - 6, 1)
                << "\" fill=\"" << colour << "\">" << (who >= 0 ? gameNames[who] : ("player " + std::to_string(id)))
                << "</text>\n";
        }
        svg << "</g>\n";
    }
    // The two footer lines sit at height - 26 and height - 8, inside the 48 units reserved for
    // them, and the last one repeats the verdict.
    svg << "<text x=\"8\" y=\"" << height - 26 << "\">solid: the game's own player; dashed: replicas of the others; "
        << "the games were sampled every " << 400 << " ms or so</text>\n<text x=\"8\" y=\"" << height - 8 << "\">"
        << verdictLine(r) << "</text>\n</svg>\n";
    return svg.str();
}

}  // namespace mp::demo
