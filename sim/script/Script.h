#pragma once
#include <cstdint>
#include <string>

// korva-sim's line language: keys, typing, pages, the clipboard, walking, waiting, and expectations
// on what the game shows. Each verb is one row of a table, so new verbs are one function each.
namespace korvasim {

// Whether line is well formed; error says why not.
bool checkLine(const std::string& line, std::string& error);
// Runs one line, running frames as it needs. False when an expectation did not hold (error says
// what was seen) or the game faulted (gameFault() then tells).
bool runLine(const std::string& line, std::string& error);
bool gameFault();

// One frame of the game at its own pace, with the changes it showed reported. False on a fault.
bool step();

// How a script run ends; also the program's exit code.
enum Result { held = 0, failed = 1, badLine = 2, fault = 3 };
// Checks and runs one line for program (its name starts each message); where names the line for
// the messages and number for the trace. The run stops at the first line that does not hold.
Result play(const char* program, const std::string& line, const std::string& where, uint32_t number);
// Whether a script line is "quit", which ends the run with every expectation held.
bool isQuit(const std::string& line);

// The language, for --help.
const char* scriptHelp();

}  // namespace korvasim
