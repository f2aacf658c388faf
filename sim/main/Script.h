#pragma once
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

// The language, for --help.
const char* scriptHelp();

}  // namespace korvasim
