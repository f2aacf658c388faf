#pragma once
// What korva-sim and korva-native share: their options, the game folder made for a run, the
// plug-in's debug lines while it installs, and the runner of script lines. Each program keeps only
// what its engine does differently: how a script streams in, and its own options and checks.
#include <filesystem>
#include <string>
#include <vector>

#include "sim/script/Script.h"

namespace korvasim {

// Script lines from the command line: one file's or one --do's, held whole, or a stream read as
// lines arrive.
struct Source {
    std::vector<std::string> lines;
    std::string name;  // for messages: the file name or "--do"
    int firstNumber = 1;
    int stream = -1;   // the program's handle of a stream (standard input: 0); -1 for held lines
};

// What differs between the two programs.
struct Program {
    const char* name;   // starts every line
    const char* usage;  // the options, for --help and after an unknown option
    // korva-native's own checks (--check NAME); null where the program has none.
    bool (*knownCheck)(const char* name);
    const char* (*checkNames)();
    // A --script value (its word, and the same as a path) made into a source; false with the message.
    bool (*openScript)(const char* word, const std::filesystem::path& path, Source& source, std::string& error);
    // The next complete line of a stream; false when none is waiting. ended turns true at its end.
    bool (*nextStreamLine)(Source& source, std::string& line, bool& ended);
};

struct GameOptions {
    std::filesystem::path root;  // empty: a fresh folder
    unsigned long long frames = 0;
    bool bounded = false;        // --frames given
    const char* level = nullptr;
    const char* trace = nullptr;
    const char* check = nullptr;
    std::vector<Source> sources;  // in command-line order
};

// Reads words[1..] (paths: the same words as paths, natively from the wide command line; both
// outlive out). Prints the help or what is wrong and returns the exit code (0 after --help, 2 for a
// bad option), or -1 when the program goes on.
int readGameOptions(const Program& program, const std::vector<const char*>& words,
                    const std::vector<std::filesystem::path>& paths, GameOptions& out);

// A script file's lines, held whole.
bool readScriptFile(const char* word, const std::filesystem::path& path, Source& source, std::string& error);

// A new folder with ModModels in it under the system's temporary folder, for a run without --root.
bool freshGameFolder(const char* program, std::filesystem::path& out);

// The plug-in's debug lines: held while it installs, then printed as "PROGRAM: debug: ...".
void debugLine(const char* text);
// Ends the install: says whether the plug-in installed or stayed inert, and why.
void reportInstall(const char* program);

// Plays every source in order, held lines checked before the first runs, streams read as their
// lines arrive with the game running meanwhile; then reports a fault, the end and the frames run.
Result playSources(const Program& program, std::vector<Source>& sources);

}  // namespace korvasim
