// The demo's verdict, its printed report and its picture.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "protocol/Hash.h"
#include "tools/demo/Demo.h"

namespace mp::demo {
namespace {

std::string joinedList(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
    return out.empty() ? "none" : out;
}

template <typename Value, typename Show>
Check same(const char* what, const Report& r, Value (*of)(const GameState&), Show show, bool (*good)(const Value&)) {
    Check check{what, true, {}};
    const Value first = of(r.games[0]);
    for (int g = 0; g < gameCount; ++g) {
        const Value v = of(r.games[g]);
        check.held = check.held && v == first && good(v);
        check.detail += std::string(g ? "; " : "") + gameNames[g] + ": " + show(v);
    }
    return check;
}

std::string fixed(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// Bytes a second over the first level, from the games' own counters.
double rate(const Traffic& from, const Traffic& to, uint64_t Traffic::*field) {
    if (to.ms <= from.ms) return 0;
    return double(to.*field - from.*field) * 1000.0 / double(to.ms - from.ms);
}

std::string column(const std::string& text, size_t width) {
    if (text.size() <= width) return text + std::string(width - text.size(), ' ');
    return text.substr(0, width - 1) + "~";
}

uint64_t agreedId() { return foldedNameHash64(agreedCheckpoint, std::strlen(agreedCheckpoint)); }

const char* colourOf(int game) {
    static const char* colours[gameCount] = {"#1f6fd1", "#e07b00", "#2a9d3a"};
    return game >= 0 && game < gameCount ? colours[game] : "#7a3db8";
}

}  // namespace

void judge(Report& r) {
    r.checks.clear();
    Check ran{"every game played the session to its end", r.completed, r.completed ? "yes" : r.error};
    for (int g = 0; g < gameCount; ++g) {
        if (r.games[g].exitCode > 0) {
            ran.held = false;
            ran.detail += std::string("; ") + gameNames[g] + " ended with " + std::to_string(r.games[g].exitCode);
        }
    }
    r.checks.push_back(ran);

    r.checks.push_back(same<std::vector<std::string>>(
        "the same hunters dead", r,
        [](const GameState& g) {
            std::vector<std::string> dead = g.deadHunters;
            std::sort(dead.begin(), dead.end());
            return dead;
        },
        joinedList, [](const std::vector<std::string>& dead) { return dead == std::vector<std::string>{"guardA", "guardB"}; }));
    r.checks.push_back(same<std::map<std::string, bool>>(
        "the same door states", r, [](const GameState& g) { return g.doorsOpen; },
        [](const std::map<std::string, bool>& doors) {
            std::string out;
            for (const auto& [name, open] : doors) out += (out.empty() ? "" : ", ") + name + (open ? " open" : " closed");
            return out.empty() ? std::string("not seen") : out;
        },
        [](const std::map<std::string, bool>& doors) { return !doors.empty(); }));
    r.checks.push_back(same<bool>(
        "the lift at floor 2", r, [](const GameState& g) { return std::fabs(g.liftHeight - 24.4f) < 0.05f; },
        [](const bool& up) { return std::string(up ? "up" : "not up"); }, [](const bool& up) { return up; }));
    r.checks.push_back(same<bool>(
        "every game in the next level", r,
        [](const GameState& g) { return g.inNextLevel; },
        [](const bool& in) { return std::string(in ? nextLevel : "not there"); }, [](const bool& in) { return in; }));
    r.checks.push_back(same<uint64_t>(
        "the room's checkpoint", r, [](const GameState& g) { return g.checkpointId; },
        [](const uint64_t& id) { return id == agreedId() ? std::string(agreedCheckpoint) : id ? "id " + std::to_string(id) : std::string("none"); },
        [](const uint64_t& id) { return id == agreedId(); }));

    Check skin{"Bob's shared skin on his replica", true, {}};
    for (int g : {0, 2}) {
        const bool worn = r.games[g].skinOfBob.find("/KORVACache/avatars/") != std::string::npos;
        skin.held = skin.held && worn;
        skin.detail += std::string(skin.detail.empty() ? "" : "; ") + gameNames[g] + ": " +
                       (r.games[g].skinOfBob.empty() ? std::string("the game's own model")
                        : worn ? r.games[g].skinOfBob.substr(r.games[g].skinOfBob.find("KORVACache"))
                               : r.games[g].skinOfBob);
    }
    r.checks.push_back(skin);
    r.checks.push_back(same<bool>(
        "chat reached every game", r, [](const GameState& g) { return g.sawChat; },
        [](const bool& saw) { return std::string(saw ? "read" : "nothing"); }, [](const bool& saw) { return saw; }));

    r.agreed = true;
    for (const Check& check : r.checks) r.agreed = r.agreed && check.held;
}

std::string verdictLine(const Report& r) {
    if (r.agreed) {
        return "verdict: the three games agreed: guardA and guardB dead, the store door open, the lift up, all in " +
               std::string(nextLevel) + ", checkpoint " + agreedCheckpoint + " (" +
               fixed(double(r.wallMs) / 1000.0, 1) + " s)";
    }
    std::string failed;
    for (const Check& check : r.checks)
        if (!check.held) failed += (failed.empty() ? "" : "; ") + check.what;
    return "verdict: the games did NOT agree: " + failed;
}

std::string formatReport(const Report& r) {
    constexpr size_t width = 42;
    std::ostringstream out;
    out << "  time  | ";
    for (const char* name : gameNames) out << column(name, width) << "| ";
    out << "\n--------+";
    for (int g = 0; g < gameCount; ++g) out << std::string(width + 2, '-') << "+";
    out << "\n";
    for (const Event& e : r.events) {
        out << std::string(6 - std::min<size_t>(6, fixed(double(e.ms) / 1000.0, 1).size()), ' ')
            << fixed(double(e.ms) / 1000.0, 1) << "s | ";
        if (e.game < 0) {
            out << "* " << e.text << "\n";
            continue;
        }
        for (int g = 0; g < gameCount; ++g) out << column(g == e.game ? e.text : "", width) << "| ";
        out << "\n";
    }
    out << "\nchecks:\n";
    for (const Check& check : r.checks) out << "  [" << (check.held ? "ok" : "FAIL") << "] " << check.what << ": " << check.detail << "\n";
    out << "\ntraffic on the first level (UDP payload, each game's own counters):\n";
    for (int g = 0; g < gameCount; ++g) {
        const GameState& game = r.games[g];
        out << "  " << gameNames[g] << ": sent " << fixed(rate(game.levelStart, game.levelEnd, &Traffic::sent), 0)
            << " B/s, received " << fixed(rate(game.levelStart, game.levelEnd, &Traffic::received), 0) << " B/s over "
            << fixed(double(game.levelEnd.ms - game.levelStart.ms) / 1000.0, 1) << " s\n";
    }
    for (int g = 0; g < gameCount; ++g) {
        if (!r.games[g].failure.empty() && r.games[g].exitCode > 0)
            out << "\n" << gameNames[g] << "'s game said:\n" << r.games[g].failure << "\n";
    }
    out << "\nwall time: " << fixed(double(r.wallMs) / 1000.0, 1) << " s\n";
    if (!r.picture.empty()) out << "picture: " << r.picture << "\n";
    out << verdictLine(r) << "\n";
    return out.str();
}

std::string renderPicture(const Report& r) {
    constexpr double panel = 360, margin = 24, top = 40;
    // One scale for every panel, from every point any game showed.
    double minX = 1e9, maxX = -1e9, minZ = 1e9, maxZ = -1e9;
    auto widen = [&](const Point& p) {
        minX = std::min(minX, double(p.x));
        maxX = std::max(maxX, double(p.x));
        minZ = std::min(minZ, double(p.z));
        maxZ = std::max(maxZ, double(p.z));
    };
    for (const GameState& g : r.games) {
        for (const auto& [id, track] : g.tracks.players) std::for_each(track.begin(), track.end(), widen);
        for (const auto& [name, track] : g.tracks.hunters) std::for_each(track.begin(), track.end(), widen);
    }
    widen(storeDoorAt);
    if (minX > maxX) minX = minZ = -10, maxX = maxZ = 10;
    const double span = std::max({maxX - minX, maxZ - minZ, 1.0}) * 1.1;
    const double cx = (minX + maxX) / 2, cz = (minZ + maxZ) / 2;
    auto sx = [&](double x) { return margin + (x - cx + span / 2) / span * (panel - 2 * margin); };
    auto sz = [&](double z) { return top + margin + (z - cz + span / 2) / span * (panel - 2 * margin); };

    std::ostringstream svg;
    const double width = panel * gameCount, height = panel + top + 56;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<text x=\"8\" y=\"18\" font-size=\"14\">" << firstLevel
        << " from above, as each game showed it (players: lines in their colour, hunters: grey, x: dead)</text>\n";
    auto nameOfPlayer = [&](uint32_t id) {
        for (int g = 0; g < gameCount; ++g)
            if (r.games[g].ownId == id) return g;
        return -1;
    };
    for (int g = 0; g < gameCount; ++g) {
        const GameState& game = r.games[g];
        const double dx = panel * g;
        svg << "<g transform=\"translate(" << dx << ",0)\">\n"
            << "<rect x=\"" << margin / 2 << "\" y=\"" << top << "\" width=\"" << panel - margin << "\" height=\""
            << panel - margin / 2 << "\" fill=\"#f6f6f2\" stroke=\"#bbb\"/>\n"
            << "<text x=\"" << margin << "\" y=\"" << top + 16 << "\" font-weight=\"bold\">" << gameNames[g]
            << "'s game</text>\n";
        const auto door = game.doorsOpen.find(storeDoor);
        const bool open = door != game.doorsOpen.end() && door->second;
        svg << "<rect x=\"" << fixed(sx(storeDoorAt.x) - 6, 1) << "\" y=\"" << fixed(sz(storeDoorAt.z) - 3, 1)
            << "\" width=\"12\" height=\"6\" fill=\"" << (open ? "none" : "#6b4a2b") << "\" stroke=\"#6b4a2b\" stroke-width=\"2\"/>\n"
            << "<text x=\"" << fixed(sx(storeDoorAt.x) + 9, 1) << "\" y=\"" << fixed(sz(storeDoorAt.z) + 16, 1)
            << "\" fill=\"#6b4a2b\">store door " << (open ? "open" : "closed") << "</text>\n";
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
    svg << "<text x=\"8\" y=\"" << height - 26 << "\">solid: the game's own player; dashed: replicas of the others; "
        << "the games were sampled every " << 400 << " ms or so</text>\n<text x=\"8\" y=\"" << height - 8 << "\">"
        << verdictLine(r) << "</text>\n</svg>\n";
    return svg.str();
}

}  // namespace mp::demo
