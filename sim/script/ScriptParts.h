#pragma once
// What the parts of the line language share: the words of a line and the keys they name
// (ScriptWords.cpp), the expectations (Expectations.cpp), the pace of frames (Pacing.cpp) and the
// fights' verbs (FightVerbs.cpp). The other verbs and the table of all are Script.cpp's.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/game/Memory.h"
#include "sim/script/ScriptEngine.h"

namespace korvasim::script {

using Words = std::vector<std::string>;

constexpr uint32_t frameMs = 16;
constexpr uint64_t defaultWaitMs = 10000;

// Words of a line: blanks separate them, double quotes group (\" and \\ inside quotes).
bool split(const std::string& line, Words& words, std::string& error);
std::string joined(const Words& words, size_t from, size_t to);
bool number(const std::string& text, double& out);
bool count(const std::string& text, uint64_t& out);
// A key by its script name; -1 when there is none.
int keyOf(const std::string& name);
// The key that types c on the game's keyboard, and whether it is an upper-case letter.
int keyForCharacter(char c, bool& upper);

// Expectations: what the game shows now. actual tells what was seen when one does not hold.
struct Expectation {
    const char* name;
    size_t words;  // words after the name
    bool (*holds)(const Words& args, std::string& actual);
    bool (*valid)(const Words& args, std::string& error) = nullptr;  // checks the words before the run
    Need need = Need::game;
};
// Whether word is a or b; else error says what wanted one of them.
bool choiceValid(const std::string& word, const char* a, const char* b, const char* what, std::string& error);
// Why this program cannot play what needs it.
std::string refusal(Need need);
// An expectation from words[from..to): "[no] NAME ARGS...".
bool parseExpectation(const Words& words, size_t from, size_t to, const Expectation*& kind, bool& negated, Words& args,
                      std::string& error);
bool evaluate(const Expectation* kind, bool negated, const Words& args, std::string& actual);
// "wait for ... [within N ms]": where the expectation ends and how long it may take.
bool waitLimit(const Words& w, size_t& end, uint64_t& limit, std::string& error);
// A hunter of the running level by its name or its short name (guardA); 0 when there is none.
mp::sim::Addr hunterNamed(const std::string& name);

// A verb's words hold n arguments; else error says so.
bool argumentCount(const Words& w, size_t n, std::string& error);
// The fights' verbs (FightVerbs.cpp): each verb's check of its words and its run.
bool checkAttack(const Words& w, std::string& error);
bool runAttack(const Words& w, std::string& error);
bool checkExecute(const Words& w, std::string& error);
bool runExecute(const Words& w, std::string& error);
bool checkNoise(const Words& w, std::string& error);
bool runNoise(const Words& w, std::string& error);
bool checkFire(const Words& w, std::string& error);
bool runFire(const Words& w, std::string& error);

// A key pressed and let go around one frame.
bool tap(int key);
// Prints the frame times since the last call and starts a new span.
void printFrameTimes();

}  // namespace korvasim::script
