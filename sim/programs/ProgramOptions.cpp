/*
 * Reads the command line the two programs share and prepares what a run needs. readGameOptions
 * walks the words once, turning each --script (through the program's own openScript) and each --do
 * into a Source in command-line order. readScriptFile holds a plain script file whole, and
 * freshGameFolder makes the temporary game folder. An option that takes a value is only recognised
 * when a word follows it.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "platform/Clock.h"
#include "platform/Process.h"
#include "sim/programs/Program.h"

namespace korvasim {

namespace {

bool parseCount(const char* text, unsigned long long& out) {
    // A leading '-' is refused because strtoull would otherwise accept it and wrap it to a huge
    // count; "12x" fails because end stops at the x.
    if (!*text || text[0] == '-') return false;
    char* end = nullptr;
    out = std::strtoull(text, &end, 10);
    return *end == 0;
}

bool is(const char* word, const char* option) { return std::strcmp(word, option) == 0; }

}  // namespace

int readGameOptions(const Program& program, const std::vector<const char*>& words,
                    const std::vector<std::filesystem::path>& paths, GameOptions& out) {
    int doLines = 0;
    for (size_t i = 1; i < words.size(); ++i) {
        const char* word = words[i];
        // An option written last has no value, so it matches no branch and is reported as unknown:
        // a trailing "--frames" gives "unknown option --frames".
        const bool hasValue = i + 1 < words.size();
        if (is(word, "--help") || is(word, "-h")) {
            std::fputs(program.usage, stdout);
            if (program.checkNames) std::printf("%s\n", program.checkNames());
            std::fputs(scriptHelp(), stdout);
            return 0;
        } else if (is(word, "--root") && hasValue) {
            out.root = paths[++i];
        } else if (is(word, "--frames") && hasValue) {
            if (!parseCount(words[++i], out.frames)) {
                std::fprintf(stderr, "%s: --frames needs a number\n", program.name);
                return 2;
            }
            out.bounded = true;
        } else if (is(word, "--level") && hasValue) {
            out.level = words[++i];
        } else if (is(word, "--check") && hasValue && program.knownCheck) {
            out.check = words[++i];
            if (!program.knownCheck(out.check)) {
                std::fprintf(stderr, "%s: no check %s (%s)\n", program.name, out.check, program.checkNames());
                return 2;
            }
        } else if (is(word, "--trace") && hasValue) {
            out.trace = words[++i];
        } else if (is(word, "--script") && hasValue) {
            ++i;
            Source source;
            std::string error;
            if (!program.openScript(words[i], paths[i], source, error)) {
                std::fprintf(stderr, "%s: %s\n", program.name, error.c_str());
                return 2;
            }
            out.sources.push_back(std::move(source));
        } else if (is(word, "--do") && hasValue) {
            Source source;
            source.name = "--do";
            // Each --do is numbered in its own sequence, so the third --do on the line is reported
            // as "--do:3".
            source.firstNumber = ++doLines;
            source.lines.push_back(words[++i]);
            out.sources.push_back(std::move(source));
        } else {
            std::fprintf(stderr, "%s: unknown option %s\n%s", program.name, word, program.usage);
            return 2;
        }
    }
    // -1 tells the caller to go on with the options filled in.
    return -1;
}

bool readScriptFile(const char* word, const std::filesystem::path& path, Source& source, std::string& error) {
    source.name = word;
    std::ifstream in(path);
    if (!in) {
        error = std::string("cannot read script ") + word;
        return false;
    }
    // getline drops each newline and keeps a last line without one; an empty file succeeds with no
    // lines.
    for (std::string line; std::getline(in, line);) source.lines.push_back(line);
    return true;
}

bool freshGameFolder(const char* program, std::filesystem::path& out) {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) return false;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        // The name joins program, process id, tick count and attempt, e.g.
        // "korva-sim-4120-93811-0"; if that folder already exists, the next attempt changes the
        // last number, up to 100 tries.
        std::snprintf(name, sizeof(name), "%s-%u-%llu-%u", program, mp::platform::currentProcessId(),
                      static_cast<unsigned long long>(mp::platform::tickCount()), attempt);
        out = base / name;
        // create_directory returns false for a folder that already exists, so an existing folder
        // is never reused.
        if (std::filesystem::create_directory(out, error) && !error) {
            std::filesystem::create_directory(out / "ModModels", error);
            return true;
        }
    }
    return false;
}

}  // namespace korvasim
