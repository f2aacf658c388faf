// Expectations: what a script line may ask of the game, the room and the level as they are now.
#include <cstring>

#include "client/shell/MenuState.h"
#include "platform/Text.h"
#include "sim/game/Game.h"
#include "sim/script/ScriptParts.h"
#include "sim/traces/Watch.h"

namespace korvasim::script {

namespace {

// Before the plug-in's first frame there is no room and no status.
const mp::FrameCopy& frame() {
    // Before the plug-in's first frame every check reads this zeroed copy: no players, ownId 0, a
    // null status.
    static const mp::FrameCopy none{};
    const mp::FrameCopy* copy = pluginFrame();
    return copy ? *copy : none;
}
// A null status reads as an empty string so it can be compared like any other.
const char* status() { return frame().status ? frame().status : ""; }

bool textHolds(const Words& a, std::string& actual) {
    const char* text = mp::sim::text(a[0].c_str());
    actual = text ? text : "<no such entry>";
    // A missing entry never holds, so "no text" holds for an entry that does not exist.
    return text && a[1] == text;
}
bool overlayHolds(const Words& a, std::string& actual) {
    actual = overlaySummary();
    return overlayShows(a[0].c_str());
}
bool statusHolds(const Words& a, std::string& actual) {
    actual = status();
    return a[0] == actual;
}
bool playersHolds(const Words& a, std::string& actual) {
    uint64_t wanted = 0;
    // count's result is not needed here because parseExpectation already refused a non-number.
    count(a[0], wanted);
    uint32_t n = 0;
    // Slots whose playerId is 0 are empty and are not counted.
    for (const mp::WorldPlayer& p : frame().world.players) n += p.playerId != 0;
    actual = std::to_string(n);
    return n == wanted;
}
std::string nameOf(const mp::WorldPlayer& p) { return std::string(p.name, strnlen(p.name, sizeof p.name)); }
bool memberHolds(const Words& a, std::string& actual) {
    actual.clear();
    bool found = false;
    for (const mp::WorldPlayer& p : frame().world.players) {
        if (!p.playerId) continue;
        // actual lists every member's name, comma-separated, for the message when the member is
        // missing, e.g. "ana, bo".
        actual += (actual.empty() ? "" : ", ") + nameOf(p);
        found = found || nameOf(p) == a[0];
    }
    return found;
}
bool hostHolds(const Words& a, std::string& actual) {
    actual = "<none>";
    for (const mp::WorldPlayer& p : frame().world.players)
        if (p.playerId && p.playerId == frame().world.hostId) actual = nameOf(p);
    return actual == a[0];
}
bool joinedHolds(const Words&, std::string& actual) {
    actual = frame().ownId ? "joined" : "not joined";
    return frame().ownId != 0;
}
bool pageHolds(const Words& a, std::string& actual) {
    actual = mp::sim::activePage();
    // Pages and levels compare ignoring case, so "Menu" matches "menu".
    return mp::platform::sameIgnoringCase(a[0].c_str(), actual.c_str());
}
bool levelHolds(const Words& a, std::string& actual) {
    actual = mp::sim::runningLevel();
    return mp::platform::sameIgnoringCase(a[0].c_str(), actual.c_str());
}
bool panelHolds(const Words& a, std::string& actual) {
    actual = panelOpen() ? panelText() : "<no panel>";
    return panelOpen() && (a.empty() || panelShows(a[0].c_str()));
}
bool panelOpenHolds(const Words&, std::string& actual) {
    actual = panelOpen() ? "open" : "closed";
    return panelOpen();
}

// Doors, usable objects and hunters of the running level.
bool doorValid(const Words& a, std::string& error) { return choiceValid(a[1], "open", "closed", "door", error); }
bool doorHolds(const Words& a, std::string& actual) {
    const int32_t state = mp::sim::doorStateWord(a[0].c_str());
    if (state < 0) {
        actual = "<no such door>";
        return false;
    }
    // The game's own use treats a door from its half-open step on as open.
    actual = std::string(state >= 2 ? "open" : "closed") + " (state " + std::to_string(state) + ")";
    // State 2 reads as open and 1 as closed; a negative state means no such door and never holds.
    return (state >= 2) == (a[1] == "open");
}
bool objectValid(const Words& a, std::string& error) { return choiceValid(a[1], "on", "off", "object", error); }
bool objectHolds(const Words& a, std::string& actual) {
    const int32_t state = mp::sim::usableStateOf(a[0].c_str());
    actual = state < 0 ? "<no such object>" : state ? "on" : "off";
    // Any non-zero state is on; a negative one means no such object and fails either way.
    return state >= 0 && (state != 0) == (a[1] == "on");
}

bool hunterValid(const Words& a, std::string& error) { return choiceValid(a[1], "alive", "dead", "hunter", error); }
bool hunterHolds(const Words& a, std::string& actual) {
    mp::sim::PedFacts facts;
    const mp::sim::Addr hunter = hunterNamed(a[0]);
    if (!hunter || !mp::sim::pedFacts(hunter, facts)) {
        actual = "<no such hunter>";
        return false;
    }
    actual = "health " + std::to_string(facts.health);
    // Health above 0 is alive, so a hunter at exactly 0 counts as dead.
    return (facts.health > 0) == (a[1] == "alive");
}

// Each row gives the name, the exact argument count, the test, an optional check of the arguments
// and, for the panel rows, the desktop they need, which parseExpectation refuses where it cannot
// be reached.
constexpr Expectation expectations[] = {
    {"text", 2, textHolds},     {"overlay", 1, overlayHolds}, {"status", 1, statusHolds},
    {"players", 1, playersHolds}, {"member", 1, memberHolds}, {"host", 1, hostHolds},
    {"joined", 0, joinedHolds}, {"page", 1, pageHolds},       {"level", 1, levelHolds},
    {"panel", 1, panelHolds, nullptr, Need::desktop},   {"panel-open", 0, panelOpenHolds, nullptr, Need::desktop},
    {"door", 2, doorHolds, doorValid}, {"object", 2, objectHolds, objectValid},
    {"hunter", 2, hunterHolds, hunterValid},
};

}  // namespace

bool choiceValid(const std::string& word, const char* a, const char* b, const char* what, std::string& error) {
    if (word == a || word == b) return true;
    // For example "door takes open or closed".
    error = std::string(what) + " takes " + a + " or " + b;
    return false;
}

std::string refusal(Need need) {
    return std::string("needs ") +
           (need == Need::desktop ? "the simulated desktop" : "the plug-in's own state, which lives in korva.asi here") +
           ": " + programName() + " does not play it";
}

bool parseExpectation(const Words& words, size_t from, size_t to, const Expectation*& kind, bool& negated, Words& args,
                      std::string& error) {
    // A leading "no" negates; "no" with nothing after it is "expectation missing".
    negated = from < to && words[from] == "no";
    if (negated) ++from;
    if (from >= to) {
        error = "expectation missing";
        return false;
    }
    for (const Expectation& e : expectations) {
        if (words[from] != e.name) continue;
        // The count must match exactly: in "door d1 open" the name is at 0 and to is 3, so 3 - 0 -
        // 1 = 2 words, as door needs.
        if (to - from - 1 != e.words) {
            error = std::string("\"") + e.name + "\" takes " + std::to_string(e.words) + " argument(s)";
            return false;
        }
        // players is checked for a number here, so playersHolds can ignore count's result.
        if (std::string(e.name) == "players") {
            uint64_t n = 0;
            if (!count(words[from + 1], n)) {
                error = "players needs a number";
                return false;
            }
        }
        if (!reaches(e.need)) {
            error = std::string("expectation \"") + e.name + "\" " + refusal(e.need);
            return false;
        }
        kind = &e;
        // The arguments are the words after the expectation's name, up to to, so a trailing
        // "within N ms" cut off by waitLimit stays out.
        args.assign(words.begin() + long(from + 1), words.begin() + long(to));
        return !e.valid || e.valid(args, error);
    }
    error = "unknown expectation \"" + words[from] + "\"";
    return false;
}

bool evaluate(const Expectation* kind, bool negated, const Words& args, std::string& actual) {
    // Negation flips only the verdict; actual still says what was found, for the message.
    return kind->holds(args, actual) != negated;
}

bool waitLimit(const Words& w, size_t& end, uint64_t& limit, std::string& error) {
    end = w.size();
    limit = defaultWaitMs;
    // A trailing "within N ms" sets the limit, and five words are needed so something comes before
    // it: "wait status ready within 500 ms" has 6 words, "within" at 3, so limit is 500 and end is
    // 3.
    if (w.size() >= 5 && w[w.size() - 3] == "within" && w.back() == "ms") {
        if (!count(w[w.size() - 2], limit)) {
            error = "within needs a number of milliseconds";
            return false;
        }
        end = w.size() - 3;
    }
    return true;
}

}  // namespace korvasim::script
