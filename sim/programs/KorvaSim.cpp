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
#include <string>
#include <system_error>
#include <vector>

#include "client/shell/Install.h"
#include "client/shell/MenuState.h"
#include "platform/Debug.h"
#include "sim/game/Game.h"
#include "sim/game/Layout.h"
#include "sim/game/Memory.h"
#include "sim/programs/Program.h"
#include "sim/script/Script.h"
#include "sim/traces/Watch.h"

namespace {

// Runs the simulated game with the plug-in installed the way the ASI loader installs it, then
// either plays script sources or steps frames. main reads the options, opens the trace, makes or
// checks the game folder, boots the game, moves into the folder and picks the level. It then
// routes the plug-in's debug lines and installs the plug-in, so reportInstall can judge the
// install from what was held. Once scripts are given, playSources takes over the run. Exits after
// the game is running go through finish, while earlier failures return directly. openScript and
// nextStreamLine give the shared runner this program's way of streaming a script, sharing the
// pending buffer between calls.
constexpr const char* usage =
    "usage: korva-sim [--root DIR] [--frames N] [--level NAME] [--script FILE] [--do LINE]... [--trace FILE]\n"
    "  --root DIR     game folder holding KORVA.ini and ModModels (default: a fresh temporary folder)\n"
    "  --frames N     run N frames, then exit (default: until interrupted; with a script: until it ends)\n"
    "  --level NAME   level to start\n"
    "  --script FILE  play the game with the lines of FILE (- for standard input)\n"
    "  --do LINE      play one more line (repeatable; runs in command-line order with --script)\n"
    "  --trace FILE   write every reported change and expectation as JSON lines\n";

// "-" is standard input; a named pipe is read as lines arrive too; any other file is held whole.
bool openScript(const char* word, const std::filesystem::path& path, korvasim::Source& source, std::string& error) {
    source.name = word;
    if (std::strcmp(word, "-") == 0) {
        source.stream = 0;
        // Standard input is made non-blocking so a read with nothing typed returns at once, and
        // the game keeps stepping between lines instead of stalling.
        fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
        return true;
    }
    struct stat info {};
    // stat tells a named pipe, read as lines arrive, from a plain file, which readScriptFile reads
    // whole; a path that does not exist fails here with the message.
    if (stat(word, &info) != 0) {
        error = std::string("cannot read script ") + word;
        return false;
    }
    if (S_ISFIFO(info.st_mode)) {
        // Non-blocking, so neither the open nor a later read waits for a writer; an empty read
        // shows up as EAGAIN in nextStreamLine.
        source.stream = open(word, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (source.stream < 0) {
            error = std::string("cannot open script ") + word;
            return false;
        }
        return true;
    }
    return korvasim::readScriptFile(word, path, source, error);
}

// What has come of the stream being read but is not a whole line yet (streams are read one by one).
std::string pending;

// A whole line is always taken from pending before reading again, so one read holding several
// lines yields them one call at a time: pending "a\nb" gives "a" and keeps "b".
bool nextStreamLine(korvasim::Source& source, std::string& line, bool& ended) {
    for (;;) {
        const size_t newline = pending.find('\n');
        if (newline != std::string::npos) {
            line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            return true;
        }
        char buffer[1024];
        const ssize_t got = read(source.stream, buffer, sizeof buffer);
        if (got > 0) {
            pending.append(buffer, size_t(got));
            continue;
        }
        // A read of 0 or a real error ends the source, while EAGAIN and EINTR only mean nothing is
        // waiting. A last line with no newline is still returned once, with ended already true.
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
            ended = true;
            if (!pending.empty()) {
                line = pending;
                pending.clear();
                return true;
            }
        }
        // False covers both nothing waiting yet and a finished stream with nothing left; the
        // caller tells them apart by ended.
        return false;
    }
}

// Both check hooks are null, so --check counts as an unknown option here and --help prints no
// check names.
const korvasim::Program program{"korva-sim", usage, nullptr, nullptr, openScript, nextStreamLine};

}  // namespace

int main(int argc, char** argv) {
    // The same arguments as words and as paths, indexed alike, so readGameOptions can take a value
    // in either form at the same position.
    const std::vector<const char*> words(argv, argv + argc);
    const std::vector<std::filesystem::path> paths(argv, argv + argc);
    korvasim::GameOptions options;
    // A code of 0 or more ends the run: 0 after --help, 2 for a bad option; -1 goes on.
    if (const int code = korvasim::readGameOptions(program, words, paths, options); code >= 0) return code;
    std::filesystem::path& root = options.root;
    const char* const tracePath = options.trace;
    const char* const level = options.level;
    if (tracePath && !korvasim::openTrace(tracePath)) {
        std::fprintf(stderr, "korva-sim: cannot write %s\n", tracePath);
        return 2;
    }

    // An empty root means no --root was given: a folder is made for this run and removed at its
    // end.
    const bool temporary = root.empty();
    if (temporary && !korvasim::freshGameFolder(program.name, root)) {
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
        // _Exit runs no static destructors or atexit handlers, which is why the trace is closed
        // and both streams flushed just before.
        std::_Exit(code);
    };
    std::error_code error;
    if (!std::filesystem::is_directory(root, error)) {
        std::fprintf(stderr, "korva-sim: %s is not a folder\n", root.string().c_str());
        return 1;
    }
    // Made absolute while the process is still in its starting folder, so the path stays right
    // after current_path moves into it.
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

    // The sink is set before InitializeASI so every debug line of the install is held by debugLine
    // and judged by reportInstall.
    mp::platform::setDebugSink(korvasim::debugLine);
    InitializeASI();
    korvasim::reportInstall(program.name);
    mp::sim::setTextObserver(korvasim::textChanged);
    korvasim::setStatusSource([]() -> const char* { return mp::frameCopy.status; });

    // finish never returns, so once any source was given the frame loop below never runs; the
    // script's result becomes the exit code.
    if (!options.sources.empty()) finish(korvasim::playSources(program, options.sources));

    // Without --frames, bounded stays false and the loop runs until a step fails or the process is
    // interrupted.
    for (unsigned long long frame = 0; !options.bounded || frame < options.frames; ++frame) {
        if (!korvasim::step()) {
            std::printf("korva-sim: game fault: %s\n", mp::sim::faultMessage());
            finish(3);
        }
    }
    std::printf("korva-sim: %u frames, level \"%s\"\n", mp::sim::framesRun(), mp::sim::runningLevel());
    finish(0);
}
