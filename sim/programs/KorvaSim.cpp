// korva-sim: the simulated host game with the plug-in loaded the way the ASI loader loads it,
// optionally played by a script.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "client/shell/Install.h"
#include "client/shell/MenuState.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Process.h"
#include "sim/game/Game.h"
#include "sim/game/Layout.h"
#include "sim/game/Memory.h"
#include "sim/script/Script.h"
#include "sim/traces/Watch.h"

namespace {

constexpr const char* usage =
    "usage: korva-sim [--root DIR] [--frames N] [--level NAME] [--script FILE] [--do LINE]... [--trace FILE]\n"
    "  --root DIR     game folder holding KORVA.ini and ModModels (default: a fresh temporary folder)\n"
    "  --frames N     run N frames, then exit (default: until interrupted; with a script: until it ends)\n"
    "  --level NAME   level to start\n"
    "  --script FILE  play the game with the lines of FILE (- for standard input)\n"
    "  --do LINE      play one more line (repeatable; runs in command-line order with --script)\n"
    "  --trace FILE   write every reported change and expectation as JSON lines\n";

char pendingDebug[512];
bool installing = true;

void debugLine(const char* text) {
    if (installing) {
        std::snprintf(pendingDebug, sizeof(pendingDebug), "%s", text);
        return;
    }
    std::printf("korva-sim: debug: %s\n", text);
    std::fflush(stdout);
}

bool freshFolder(std::filesystem::path& out) {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) return false;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof(name), "korva-sim-%u-%llu-%u", mp::platform::currentProcessId(),
                      static_cast<unsigned long long>(mp::platform::tickCount()), attempt);
        out = base / name;
        if (std::filesystem::create_directory(out, error) && !error) {
            std::filesystem::create_directory(out / "ModModels", error);
            return true;
        }
    }
    return false;
}

bool parseCount(const char* text, unsigned long long& out) {
    if (!*text) return false;
    char* end = nullptr;
    out = std::strtoull(text, &end, 10);
    return *end == 0 && text[0] != '-';
}

// Where script lines come from: fixed lines (a file, --do) or a stream read as lines arrive.
struct Source {
    std::vector<std::string> lines;
    std::string name;   // for messages: the file name or "--do"
    int firstNumber = 1;
    int fd = -1;        // a stream: standard input or a pipe
    std::string pending;
    int streamLine = 0;
};

bool loadSource(const char* path, Source& source, std::string& error) {
    source.name = path;
    if (std::strcmp(path, "-") == 0) {
        source.fd = 0;
    } else {
        struct stat info {};
        if (stat(path, &info) != 0) {
            error = std::string("cannot read script ") + path;
            return false;
        }
        if (S_ISFIFO(info.st_mode)) {
            source.fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (source.fd < 0) {
                error = std::string("cannot open script ") + path;
                return false;
            }
            return true;
        }
        std::ifstream in(path);
        if (!in) {
            error = std::string("cannot read script ") + path;
            return false;
        }
        std::string line;
        while (std::getline(in, line)) source.lines.push_back(line);
        return true;
    }
    fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
    return true;
}

// The next complete line of a stream; false when none is waiting. ended turns true at its end.
bool nextStreamLine(Source& source, std::string& line, bool& ended) {
    for (;;) {
        const size_t newline = source.pending.find('\n');
        if (newline != std::string::npos) {
            line = source.pending.substr(0, newline);
            source.pending.erase(0, newline + 1);
            return true;
        }
        char buffer[1024];
        const ssize_t got = read(source.fd, buffer, sizeof buffer);
        if (got > 0) {
            source.pending.append(buffer, size_t(got));
            continue;
        }
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
            ended = true;
            if (!source.pending.empty()) {
                line = source.pending;
                source.pending.clear();
                return true;
            }
        }
        return false;
    }
}

using korvasim::Result;
using korvasim::held;
using korvasim::failed;
using korvasim::badLine;
using korvasim::fault;
using korvasim::isQuit;
constexpr const char* program = "korva-sim";

Result runSources(std::vector<Source>& sources) {
    // Fixed lines are checked before anything runs, so a typo costs no game time.
    for (const Source& source : sources) {
        for (size_t i = 0; i < source.lines.size(); ++i) {
            std::string error;
            if (!korvasim::checkLine(source.lines[i], error)) {
                std::fprintf(stderr, "korva-sim: bad script line %s:%zu: %s\n", source.name.c_str(),
                             source.firstNumber + i, error.c_str());
                return badLine;
            }
        }
    }
    for (Source& source : sources) {
        for (size_t i = 0; i < source.lines.size(); ++i) {
            if (isQuit(source.lines[i])) return held;
            const uint32_t number = uint32_t(source.firstNumber + i);
            const Result r = korvasim::play(program, source.lines[i], source.name + ":" + std::to_string(number), number);
            if (r != held) return r;
        }
        if (source.fd < 0) continue;
        bool ended = false;
        while (!ended) {
            std::string line;
            if (!nextStreamLine(source, line, ended)) {
                if (!ended && !korvasim::step()) return fault;
                continue;
            }
            ++source.streamLine;
            if (isQuit(line)) return held;
            const Result r = korvasim::play(program, line, source.name + ":" + std::to_string(source.streamLine), uint32_t(source.streamLine));
            if (r != held) return r;
        }
    }
    return held;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path root;
    unsigned long long frames = 0;
    bool bounded = false;
    const char* level = nullptr;
    const char* tracePath = nullptr;
    std::vector<Source> sources;
    int doLines = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(usage, stdout);
            std::fputs(korvasim::scriptHelp(), stdout);
            return 0;
        } else if (std::strcmp(arg, "--root") == 0 && hasValue) {
            root = argv[++i];
        } else if (std::strcmp(arg, "--frames") == 0 && hasValue) {
            if (!parseCount(argv[++i], frames)) {
                std::fprintf(stderr, "korva-sim: --frames needs a number\n");
                return 2;
            }
            bounded = true;
        } else if (std::strcmp(arg, "--level") == 0 && hasValue) {
            level = argv[++i];
        } else if (std::strcmp(arg, "--script") == 0 && hasValue) {
            Source source;
            std::string error;
            if (!loadSource(argv[++i], source, error)) {
                std::fprintf(stderr, "korva-sim: %s\n", error.c_str());
                return 2;
            }
            sources.push_back(std::move(source));
        } else if (std::strcmp(arg, "--do") == 0 && hasValue) {
            Source source;
            source.name = "--do";
            source.firstNumber = ++doLines;
            source.lines.push_back(argv[++i]);
            sources.push_back(std::move(source));
        } else if (std::strcmp(arg, "--trace") == 0 && hasValue) {
            tracePath = argv[++i];
        } else {
            std::fprintf(stderr, "korva-sim: unknown option %s\n%s", arg, usage);
            return 2;
        }
    }
    if (tracePath && !korvasim::openTrace(tracePath)) {
        std::fprintf(stderr, "korva-sim: cannot write %s\n", tracePath);
        return 2;
    }

    const bool temporary = root.empty();
    if (temporary && !freshFolder(root)) {
        std::fprintf(stderr, "korva-sim: cannot create a game folder\n");
        return 1;
    }
    // A folder made for this run goes away with it.
    auto cleanup = [&] {
        std::error_code ignored;
        if (temporary) std::filesystem::remove_all(root, ignored);
    };
    // The network worker runs until the process ends; leave without tearing down what it uses.
    auto finish = [&](int code) {
        korvasim::reportWork();
        cleanup();
        korvasim::closeTrace();
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(code);
    };
    std::error_code error;
    if (!std::filesystem::is_directory(root, error)) {
        std::fprintf(stderr, "korva-sim: %s is not a folder\n", root.string().c_str());
        return 1;
    }
    root = std::filesystem::absolute(root, error);
    if (!mp::sim::boot(root)) {
        std::fprintf(stderr, "korva-sim: the game did not start: %s\n", mp::sim::faultMessage());
        cleanup();
        return 1;
    }
    std::printf("korva-sim: game folder %s\n", root.string().c_str());
    // The game runs in its own folder and names its assets relative to it.
    std::filesystem::current_path(root, error);
    if (level && !mp::sim::requestLevel(level)) {
        std::fprintf(stderr, "korva-sim: unknown level %s\n", level);
        cleanup();
        return 2;
    }

    mp::platform::setDebugSink(debugLine);
    InitializeASI();
    installing = false;
    if (pendingDebug[0]) std::printf("korva-sim: plug-in inert: %s\n", pendingDebug);
    else std::printf("korva-sim: plug-in installed\n");
    std::fflush(stdout);
    mp::sim::setTextObserver(korvasim::textChanged);
    korvasim::setStatusSource([]() -> const char* { return mp::frameCopy.status; });

    if (!sources.empty()) {
        const Result result = runSources(sources);
        if (result == fault) std::printf("korva-sim: game fault: %s\n", mp::sim::faultMessage());
        korvasim::traceEvent("end", 0, result == held, result == held ? "every expectation held" : "stopped");
        std::printf("korva-sim: %u frames, level \"%s\"\n", mp::sim::framesRun(), mp::sim::runningLevel());
        finish(result);
    }

    for (unsigned long long frame = 0; !bounded || frame < frames; ++frame) {
        if (!korvasim::step()) {
            std::printf("korva-sim: game fault: %s\n", mp::sim::faultMessage());
            finish(3);
        }
    }
    std::printf("korva-sim: %u frames, level \"%s\"\n", mp::sim::framesRun(), mp::sim::runningLevel());
    finish(0);
}
