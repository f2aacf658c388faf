/*
 * Checks and runs the script's line language, one line at a time. A line is split into words, and
 * the first word picks a row of the verb table. checkLine refuses a line before anything runs: an
 * unknown verb, a verb the program cannot reach (its Need), or bad arguments from the row's check
 * function. The row's run function then acts, usually by running one or more frames through
 * step(). The run functions re-parse their words and ignore the parse results, so they count on
 * check having passed. play ties checking, running and reporting together and turns the outcome
 * into the program's exit code.
 */
#include "sim/script/Script.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/shell/MenuState.h"
#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "platform/Text.h"
#include "sim/game/Game.h"
#include "sim/game/Models.h"
#include "sim/script/ScriptParts.h"
#include "sim/traces/Watch.h"

namespace korvasim {

namespace {

using namespace script;

// Verbs: check validates the words, run acts (and may run frames).
struct Verb {
    const char* name;
    const char* usage;
    // Called by checkLine before any run; it must reject every input that run relies on, because
    // run re-reads numbers and names without looking at whether they parse.
    bool (*check)(const Words& w, std::string& error);
    bool (*run)(const Words& w, std::string& error);
    // A row that leaves this out needs only the game; checkLine refuses the verb when reaches()
    // denies its need.
    Need need = Need::game;
};


// Exactly one argument, and keyOf must map it to a code of 0 or more; runPress, runHold and
// runRelease call keyOf again unchecked.
bool checkKey(const Words& w, std::string& error) {
    if (!argumentCount(w, 1, error)) return false;
    if (keyOf(w[1]) >= 0) return true;
    error = "unknown key \"" + w[1] + "\"";
    return false;
}
// tap runs one frame between the press and the release, so false here means that frame faulted.
bool runPress(const Words& w, std::string&) { return tap(keyOf(w[1])); }
// The key stays down across every later frame until a release line; one frame runs so the game
// sees it go down.
bool runHold(const Words& w, std::string&) {
    keyDown(keyOf(w[1]));
    return step();
}
bool runRelease(const Words& w, std::string&) {
    keyUp(keyOf(w[1]));
    return step();
}

bool checkText(const Words& w, std::string& error) { return argumentCount(w, 1, error); }
// When the chat panel takes the text, the whole string costs one frame. Otherwise each character
// is one tap and one frame, so "ab" takes two frames. Characters before the first one with no key
// have already been typed when the error comes back.
bool runType(const Words& w, std::string& error) {
    if (typeIntoPanel(w[1].c_str())) return step();
    for (char c : w[1]) {
        bool upper = false;
        const int key = keyForCharacter(c, upper);
        if (key < 0) {
            error = std::string("the game's keyboard has no key for '") + c + "'";
            return false;
        }
        // Letters come out upper case when Shift and Caps Lock disagree.
        const bool letter = (c >= 'a' && c <= 'z') || upper;
        // Shift is pressed only for a lower-case a-z or a character keyForCharacter marks as
        // upper, and only when that wish differs from Caps Lock. With Caps Lock off, 'A' gets
        // Shift and 'a' does not; with it on, 'A' goes without Shift and 'a' gets it.
        const bool shift = letter && upper != mp::platform::capsLockOn();
        if (shift) shiftKey(true);
        const bool ran = tap(key);
        // Shift is let go before the frame's result is looked at, so a faulted frame does not
        // leave it held.
        if (shift) shiftKey(false);
        if (!ran) return false;
    }
    return true;
}

// At least one word after the verb; every word after the verb becomes the name, so a name may run
// over several words without quotes.
bool checkRest(const Words& w, std::string& error) {
    if (w.size() >= 2) return true;
    error = w[0] + " needs a name";
    return false;
}
bool runPage(const Words& w, std::string&) {
    mp::sim::showPage(joined(w, 1, w.size()).c_str());
    return step();
}
bool runLevel(const Words& w, std::string& error) {
    if (!mp::sim::requestLevel(joined(w, 1, w.size()).c_str())) {
        error = "unknown level";
        return false;
    }
    // Two frames after the request; the second is skipped when the first faults.
    return step() && step();
}
// Runs no frame: the text only sits on the clipboard until a later line uses it.
bool runClipboard(const Words& w, std::string&) {
    setClipboard(w[1].c_str());
    return true;
}

bool checkWalk(const Words& w, std::string& error) {
    if (!argumentCount(w, 3, error)) return false;
    double v;
    for (int i = 1; i <= 3; ++i)
        if (!number(w[size_t(i)], v)) {
            error = "walk needs three numbers";
            return false;
        }
    return true;
}
// Each step moves the player straight to the next point on the line from where he stands, then
// runs a frame, so the last step (t = 1) lands exactly on the target.
bool runWalk(const Words& w, std::string& error) {
    float from[3];
    if (!mp::sim::playerPosition(from)) {
        error = "no player to walk";
        return false;
    }
    double to[3];
    // Return values are not looked at because checkWalk has already parsed the same three words.
    for (int i = 0; i < 3; ++i) number(w[size_t(i + 1)], to[i]);
    const double dx = to[0] - from[0], dy = to[1] - from[1], dz = to[2] - from[2];
    const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // About 5 units a second at the game's 60 frames, in straight steps.
    const int steps = std::max(1, std::min(600, int(std::ceil(distance / 0.08))));
    for (int s = 1; s <= steps; ++s) {
        const double t = double(s) / steps;
        mp::sim::movePlayer(float(from[0] + dx * t), float(from[1] + dy * t), float(from[2] + dz * t));
        if (!step()) return false;
    }
    return true;
}

// Exactly one argument, and it must be one of the two words a or b.
bool checkChoice(const Words& w, std::string& error, const char* a, const char* b) {
    if (!argumentCount(w, 1, error)) return false;
    if (w[1] == a || w[1] == b) return true;
    error = w[0] + " takes " + a + " or " + b;
    return false;
}
bool checkFocus(const Words& w, std::string& error) { return checkChoice(w, error, "game", "away"); }
bool runFocus(const Words& w, std::string&) {
    focusGame(w[1] == "game");
    return step();
}
bool checkCaps(const Words& w, std::string& error) { return checkChoice(w, error, "on", "off"); }
bool runCaps(const Words& w, std::string&) {
    // Runs no frame; the game sees the new Caps Lock state on whatever frame runs next.
    setCapsLock(w[1] == "on");
    return true;
}

// The game's model-pair loader refusing what it is handed, as a damaged or foreign pair would make it.
bool checkLoader(const Words& w, std::string& error) { return checkChoice(w, error, "refuse", "accept"); }
bool runLoader(const Words& w, std::string&) {
    // Runs no frame; the setting holds for every model pair loaded until an accept line.
    mp::sim::setModelLoadFails(w[1] == "refuse");
    return true;
}

// The "for" form leaves waitLimit to find where the expectation ends and what limit applies, then
// parses the expectation from word 2 to that end. Every other form must be exactly three words.
bool checkWait(const Words& w, std::string& error) {
    if (w.size() >= 2 && w[1] == "for") {
        size_t end = 0;
        uint64_t limit = 0;
        const Expectation* kind = nullptr;
        bool negated = false;
        Words args;
        return waitLimit(w, end, limit, error) && parseExpectation(w, 2, end, kind, negated, args, error);
    }
    uint64_t n = 0;
    if (w.size() == 3 && count(w[1], n) && (w[2] == "frames" || w[2] == "frame" || w[2] == "ms")) return true;
    error = "wait takes N frames, N ms or for EXPECTATION";
    return false;
}
bool runWait(const Words& w, std::string& error) {
    if (w[1] == "for") {
        size_t end = 0;
        uint64_t limit = 0;
        const Expectation* kind = nullptr;
        bool negated = false;
        Words args;
        waitLimit(w, end, limit, error);
        parseExpectation(w, 2, end, kind, negated, args, error);
        // A deadline on the platform clock in milliseconds. The expectation is tested before each
        // frame, so one that already holds returns at once without running a frame.
        const uint64_t until = mp::platform::tickCount() + limit;
        std::string actual;
        while (!evaluate(kind, negated, args, actual)) {
            if (mp::platform::tickCount() >= until) {
                // The message carries what evaluate last saw, from the test just before the
                // deadline passed.
                error = "not within " + std::to_string(limit) + " ms; seen: " + actual;
                return false;
            }
            if (!step()) return false;
        }
        return true;
    }
    uint64_t n = 0;
    count(w[1], n);
    // Frames run until the clock reaches the deadline, each one sleeping a frame's time in step(),
    // so the frame count depends on the pace; "wait 0 ms" and "wait 0 frames" run no frame at all.
    if (w[2] == "ms") {
        const uint64_t until = mp::platform::tickCount() + n;
        while (mp::platform::tickCount() < until)
            if (!step()) return false;
        return true;
    }
    for (uint64_t i = 0; i < n; ++i)
        if (!step()) return false;
    return true;
}

bool checkSkip(const Words& w, std::string& error) {
    uint64_t n = 0;
    if (w.size() == 3 && count(w[1], n) && w[2] == "ms") return true;
    error = "skip takes N ms";
    return false;
}
// The clock jumps first and one frame then runs, so the game sees the jump on that frame.
bool runSkip(const Words& w, std::string&) {
    uint64_t n = 0;
    count(w[1], n);
    skipClock(n);
    return step();
}

bool checkExpect(const Words& w, std::string& error) {
    const Expectation* kind = nullptr;
    bool negated = false;
    Words args;
    return parseExpectation(w, 1, w.size(), kind, negated, args, error);
}
// Runs no frame: the expectation is judged against the state the last frame left.
bool runExpect(const Words& w, std::string& error) {
    const Expectation* kind = nullptr;
    bool negated = false;
    Words args;
    parseExpectation(w, 1, w.size(), kind, negated, args, error);
    std::string actual;
    if (evaluate(kind, negated, args, actual)) return true;
    error = "seen: " + actual;
    return false;
}

bool checkAny(const Words&, std::string&) { return true; }
// Prints the rest of the line and, when traces record, writes it as a "note" record.
bool runNote(const Words& w, std::string&) {
    const std::string text = joined(w, 1, w.size());
    say("%s: note %s", programName(), text.c_str());
    if (traceRecord("note")) {
        traceText("text", text.c_str());
        traceEnd();
    }
    return true;
}

// Replicas and hunters: a path the game walks the player along, standing, facing, and the hunters.
bool checkPath(const Words& w, std::string& error) {
    double v;
    // An odd word count of at least 3 means the verb plus whole X Z pairs; 33 words is 16 pairs,
    // the size of runPath's points array. "path 1 2 3 4" is 5 words, so 2 points.
    if (w.size() < 3 || w.size() % 2 == 0 || w.size() > 33) {
        error = "path needs pairs of numbers X Z (at most 16)";
        return false;
    }
    for (size_t i = 1; i < w.size(); ++i)
        if (!number(w[i], v)) {
            error = "path needs pairs of numbers X Z";
            return false;
        }
    return true;
}
bool runPath(const Words& w, std::string& error) {
    float from[3];
    if (!mp::sim::playerPosition(from)) {
        error = "no player to walk";
        return false;
    }
    float points[16][3];
    uint32_t count = 0;
    // Each pair becomes a point at the player's present height, so the path stays level with where
    // he starts.
    for (size_t i = 1; i + 1 < w.size(); i += 2, ++count) {
        double x = 0, z = 0;
        number(w[i], x);
        number(w[i + 1], z);
        points[count][0] = float(x);
        points[count][1] = from[1];
        points[count][2] = float(z);
    }
    // The walk is handed to the game at 3 units a second and no frame runs here: later lines go on
    // while the player moves.
    mp::sim::walkPath(points, count, 3.0f);
    return true;
}
bool checkNone(const Words& w, std::string& error) { return argumentCount(w, 0, error); }
bool runStand(const Words&, std::string&) {
    mp::sim::standStill();
    return true;
}
bool checkFace(const Words& w, std::string& error) {
    double v;
    if (!argumentCount(w, 2, error)) return false;
    if (!number(w[1], v) || !number(w[2], v)) {
        error = "face needs two numbers X Z";
        return false;
    }
    return true;
}
bool runFace(const Words& w, std::string&) {
    double x = 0, z = 0;
    number(w[1], x);
    number(w[2], z);
    mp::sim::facePoint(float(x), float(z));
    return true;
}
bool runFrames(const Words&, std::string&) {
    printFrameTimes();
    return true;
}
bool runHunters(const Words&, std::string&) {
    startHunterTrace();
    return true;
}

// The count must be from 1 to 120; anything else, 0 included, is refused before the run.
bool checkSpawn(const Words& w, std::string& error) {
    uint64_t n = 0;
    if (!argumentCount(w, 1, error)) return false;
    if (!count(w[1], n) || n == 0 || n > 120) {
        error = "spawn needs a number of hunters from 1 to 120";
        return false;
    }
    return true;
}
bool runSpawn(const Words& w, std::string& error) {
    uint64_t n = 0;
    count(w[1], n);
    // An empty level name means nothing is running. This is judged at run time, since the running
    // level changes between lines.
    if (!mp::sim::runningLevel()[0]) {
        error = "no level is running";
        return false;
    }
    const uint32_t added = mp::sim::addHunters(uint32_t(n));
    // Taking fewer hunters than asked fails the line; the message gives how many were taken.
    if (added != n) {
        error = "the game took " + std::to_string(added) + " more hunters";
        return false;
    }
    return true;
}

// Level furniture: doors and objects, swing doors, the lift, the exit and checkpoints.
bool runUse(const Words& w, std::string& error) {
    const std::string name = joined(w, 1, w.size());
    if (!mp::sim::useEntity(name.c_str())) {
        error = "no door or usable object named \"" + name + "\"";
        return false;
    }
    return step();
}
// Only the speed is checked here; whether a swing door has that name is known only when runPush
// runs.
bool checkPush(const Words& w, std::string& error) {
    double v;
    if (!argumentCount(w, 2, error)) return false;
    if (number(w[2], v)) return true;
    error = "push needs a door name and a speed";
    return false;
}
bool runPush(const Words& w, std::string& error) {
    double speed = 0;
    number(w[2], speed);
    if (!mp::sim::pushSwingDoor(w[1].c_str(), float(speed))) {
        error = "no swing door named \"" + w[1] + "\"";
        return false;
    }
    return step();
}
bool checkFloor(const Words& w, std::string& error) {
    if (!argumentCount(w, 1, error)) return false;
    if (w[1] == "1" || w[1] == "2") return true;
    error = "lift takes floor 1 or 2";
    return false;
}
bool runLift(const Words& w, std::string& error) {
    // checkFloor leaves only "1" or "2", so every word other than "1" is floor 2.
    if (!mp::sim::callLift(w[1] == "1" ? 1 : 2)) {
        error = "no lift in this level";
        return false;
    }
    return step();
}
bool runExit(const Words&, std::string& error) {
    if (!mp::sim::walkIntoExit()) {
        error = "no exit in this level";
        return false;
    }
    return step();
}
bool checkIndex(const Words& w, std::string& error) {
    if (!argumentCount(w, 1, error)) return false;
    if (w[1] == "0" || w[1] == "1") return true;
    error = "checkpoint takes 0 or 1";
    return false;
}
bool runFurniture(const Words&, std::string&) {
    printFurniture();
    return true;
}
bool runCheckpoint(const Words& w, std::string& error) {
    // checkIndex leaves only "0" or "1", so every word other than "0" is checkpoint 1.
    if (!mp::sim::passCheckpoint(w[1] == "0" ? 0 : 1)) {
        error = "no checkpoint";
        return false;
    }
    return step();
}

// Rows appear in scriptHelp in this order. verbOf takes the first row whose name matches, so each
// name must appear once. "quit" has no row: checkLine handles it by name.
constexpr Verb verbs[] = {
    {"press", "press KEY            press and release a key, then one frame", checkKey, runPress},
    {"hold", "hold KEY             hold a key down", checkKey, runHold},
    {"release", "release KEY          let it go", checkKey, runRelease},
    {"type", "type \"TEXT\"          into the chat panel when it has the keyboard, else key by key", checkText,
     runType},
    {"page", "page NAME            show a frontend page (as its button would)", checkRest, runPage},
    {"level", "level NAME           start a level from the game's own menu", checkRest, runLevel},
    {"clipboard", "clipboard \"TEXT\"     put text on the clipboard", checkText, runClipboard, Need::desktop},
    {"walk", "walk X Y Z           walk the player to a point", checkWalk, runWalk},
    {"path", "path X Z [X Z]...    the player walks through the points at 3 units/s while the script goes on", checkPath,
     runPath},
    {"stand", "stand                the player stops walking", checkNone, runStand},
    {"face", "face X Z             the player turns to face a point", checkFace, runFace},
    {"hunters",
     "hunters              print every hunter track, the player, the replicas (with the model files each wears) and\n"
     "                     the traffic; from then on every replica change "
     "(with the model files it wears), every effect applied and every action queued",
     checkNone, runHunters, Need::published},
    {"frames", "frames               print the frame times since the last frames line (the frames' work and the\n"
               "                     spacing of their starts: median and longest) and start a new span",
     checkNone, runFrames},
    {"focus", "focus game|away      give the keyboard to the game or another program", checkFocus, runFocus, Need::desktop},
    {"caps", "caps on|off          the Caps Lock toggle", checkCaps, runCaps, Need::desktop},
    {"loader", "loader refuse|accept the game's model-pair loader refuses every pair, or loads them again",
     checkLoader, runLoader},
    {"wait", "wait N frames | wait N ms | wait for EXPECTATION [within N ms]  (default 10000 ms)", checkWait,
     runWait},
    {"skip", "skip N ms            move the game's clock forward without waiting", checkSkip, runSkip, Need::internals},
    {"expect", "expect EXPECTATION   fail the run unless it holds now", checkExpect, runExpect},
    {"spawn", "spawn N              N more hunters in the running level, each patrolling a square of its own", checkSpawn,
     runSpawn},
    {"use", "use NAME             open or close a sliding door, or switch a usable object", checkRest, runUse},
    {"push", "push NAME SPEED      push a swing door's leaf (radians a second)", checkPush, runPush},
    {"lift", "lift 1|2             the lift button of a floor", checkFloor, runLift},
    {"exit", "exit                 walk into the level's exit", checkNone, runExit},
    {"checkpoint", "checkpoint 0|1       walk onto a checkpoint of the level", checkIndex, runCheckpoint},
    {"furniture",
     "furniture            print the room's door and object tables, swing doors, the lift, checkpoints (agreed and "
     "offered) and the exit gathering",
     checkNone, runFurniture, Need::published},
    {"attack", "attack HUNTER knife|weapon  the player hits a hunter of the level (guardA or guardA(hunter))",
     checkAttack, runAttack},
    {"execute",
     "execute HUNTER [sever] [kind K] [pace N]  the player executes a hunter, the quick kind 1 unless K (1-3) "
     "says harder, its effects 12 frames apart (about two seconds; N frames with pace), until it ends; given a "
     "member's name, he tries that member's replica for 30 frames",
     checkExecute, runExecute, Need::internals},
    {"noise", "noise KIND [weapon]  the player (or the item he holds) makes a noise of kind 0-255", checkNoise,
     runNoise},
    {"fire", "fire NAME AMOUNT     shoot a member's replica (by the member's name) or a hunter", checkFire, runFire, Need::internals},
    {"note", "note TEXT            print a line", checkAny, runNote},
};

// A linear search over the table; null when no row has that name.
const Verb* verbOf(const std::string& name) {
    for (const Verb& v : verbs)
        if (name == v.name) return &v;
    return nullptr;
}

}  // namespace

// n arguments means n + 1 words, the verb counting as the first.
bool script::argumentCount(const Words& w, size_t n, std::string& error) {
    if (w.size() == n + 1) return true;
    error = w[0] + " takes " + std::to_string(n) + " argument(s)";
    return false;
}

// A line with no words, such as a blank line, is well formed and does nothing. For "quit", the
// comma expression sets the error and yields false when extra words follow. Reach is checked
// before the verb's own check, so a refused verb reports why it is refused instead of an argument
// error.
bool checkLine(const std::string& line, std::string& error) {
    Words words;
    if (!split(line, words, error)) return false;
    if (words.empty()) return true;
    if (words[0] == "quit") return words.size() == 1 || (error = "quit takes no argument", false);
    const Verb* verb = verbOf(words[0]);
    if (!verb) {
        error = "unknown verb \"" + words[0] + "\"";
        return false;
    }
    if (!reaches(verb->need)) {
        error = "\"" + words[0] + "\" " + refusal(verb->need);
        return false;
    }
    return verb->check(words, error);
}

// A line that fails to split, or has no words, counts as held, since checkLine has already judged
// it. A line whose verb is not in the table, quit included, yields false.
bool runLine(const std::string& line, std::string& error) {
    Words words;
    if (!split(line, words, error) || words.empty()) return true;
    const Verb* verb = verbOf(words[0]);
    return verb && verb->run(words, error);
}

// The text is built on the first call and kept in a static, so later calls return the same buffer.
const char* scriptHelp() {
    static std::string text;
    if (!text.empty()) return text.c_str();
    text =
        "Script lines (--script FILE, --do LINE; FILE may be - or a pipe, read as lines arrive):\n"
        "  words are separated by blanks; \"double quotes\" group words (\\\" and \\\\ inside); # starts a comment\n";
    // Each usage string carries its own column layout, so the help lines up only as long as every
    // row's text keeps it.
    for (const Verb& v : verbs) text += std::string("  ") + v.usage + "\n";
    text += "  quit                 end the run here\n";
    text +=
        "Expectations (prefix \"no\" to negate):\n"
        "  text KEY \"TEXT\"      a frontend text entry      overlay \"TEXT\"   a line drawn over the game\n"
        "  status \"TEXT\"        the menu's status          players N        room members\n"
        "  member \"NAME\"        a room member              host \"NAME\"      the room's host\n"
        "  joined               admitted to a room         page NAME        the active frontend page\n"
        "  level NAME           the running level          panel \"TEXT\"     the chat panel shows it\n"
        "  panel-open           a chat panel is open       door NAME open|closed  a sliding door\n"
        "  object NAME on|off   a usable object            hunter NAME alive|dead  a hunter of the level\n"
        "Keys: f7 f8 tab enter escape up down left right backspace delete slash period colon minus shift ctrl\n"
        "      space decimal divide a-z 0-9 numpad0-numpad9\n"
        "Output: one line per frontend text, overlay line (+ shown, - gone) and status change, and one each time\n"
        "        the level's exit fires (the clock before and after that frame, the room's committed moment).\n"
        "Exit: 0 every expectation held, 1 one did not, 2 bad arguments or script line, 3 the game faulted.\n";
    return text.c_str();
}

// Checking comes first, so a malformed line never reaches the game and ends the run as badLine.
Result play(const char* program, const std::string& line, const std::string& where, uint32_t number) {
    std::string error;
    if (!checkLine(line, error)) {
        std::fprintf(stderr, "%s: bad script line %s: %s\n", program, where.c_str(), error.c_str());
        return badLine;
    }
    if (runLine(line, error)) {
        // A plain substring test: any held line containing "expect" or "wait for" anywhere in its
        // text is traced as a held expectation.
        if (line.find("expect") != std::string::npos || line.find("wait for") != std::string::npos)
            traceEvent("expect", number, true, line.c_str());
        return held;
    }
    // A fault is checked before the message, so a game that faulted ends the run with fault, not
    // reported as an expectation that failed.
    if (gameFault()) return fault;
    say("%s: line %s did not hold: %s (%s)", program, where.c_str(), line.c_str(), error.c_str());
    traceEvent("expect", number, false, (line + " (" + error + ")").c_str());
    return failed;
}

// Leading blanks, tabs and carriage returns are skipped; an empty or blank line is not quit.
bool isQuit(const std::string& line) {
    const size_t first = line.find_first_not_of(" \t\r");
    return first != std::string::npos && line.compare(first, 4, "quit") == 0;
}

}  // namespace korvasim
