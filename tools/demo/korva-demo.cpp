// korva-demo: one scripted co-op session of three simulated games (or up to a full room of eight)
// and the room their host starts, with a timeline of what each game saw, what the link carried, a
// picture of the first level from above and a verdict.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Clock.h"
#include "platform/Net.h"
#include "tools/demo/Demo.h"

namespace {

// --help prints this text on stdout, and any unrecognised argument prints it on stderr; an option
// that needs a value but comes last falls through to the stderr case.
constexpr const char* usage =
    "usage: korva-demo [--players N] [--build DIR] [--out DIR] [--lossy] [--lossy-args \"ARGS\"] [--seed N]\n"
    "                  [--native DIR [--launcher PROGRAM]] [--verbose]\n"
    "  --players N        games in the room, 2 to 8 (default 3); with 8 a ninth game is turned away and one\n"
    "                     game stands still for 3 s while the others play on\n"
    "  --build DIR        where KRVServer, korva-sim (and korva-lossy) are (default: this program's folder)\n"
    "  --out DIR          where the picture and the games' folders go (default: DIR/demo)\n"
    "  --lossy            each guest reaches the room through korva-lossy\n"
    "  --lossy-args ARGS  the relay's settings (default: --loss 0.1 --delay 100 --jitter 30 --duplicate 0.02\n"
    "                     --reorder 0.02)\n"
    "  --seed N           the first relay's seed (the next ones count on)\n"
    "  --native DIR       Ann's game is korva-native.exe from the Windows build DIR (with korva.asi and\n"
    "                     KRVServer.exe beside it), so her room is KRVServer.exe; it needs a display\n"
    "  --launcher PROGRAM what runs korva-native.exe (default: wine)\n"
    "  --verbose          every line the games print, on standard error\n"
    "Exit: 0 the games agreed, 1 they did not, 2 bad arguments or UDP 27920 busy, 77 (with --native) no Windows\n"
    "build in DIR or no launcher here: nothing was played.\n";

// Binds the port on every local address and closes it at once; false only means the bind failed at
// that moment.
bool portFree(uint16_t port) {
    const mp::platform::Socket any = mp::platform::openUdp(mp::platform::anyIp, port);
    if (any == mp::platform::invalidSocket) return false;
    mp::platform::closeSocket(any);
    return true;
}

// What a native session lacks on this machine, or nothing: the Windows build's three programs, the
// launcher that runs them and a display for the native game's window.
std::string nativeMissing(const mp::demo::Options& options) {
    namespace fs = std::filesystem;
    std::error_code error;
    // Each of the three files must be a regular file; the first one missing is named, and the
    // later checks are skipped.
    for (const char* file : {"korva-native.exe", "korva.asi", "KRVServer.exe"})
        if (!fs::is_regular_file(fs::path(options.nativeDir) / file, error))
            return std::string("no ") + file + " in " + options.nativeDir + " (make win32)";
    // A program counts as runnable when it is a regular file with the owner's execute bit set; the
    // error-code overload turns a failed status call into false instead of throwing.
    const auto runnable = [&](const fs::path& program) {
        const fs::file_status status = fs::status(program, error);
        return fs::is_regular_file(status) && (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
    };
    // A launcher containing '/' is taken as a path and checked on its own, with no PATH search; a
    // bare name is looked up in each PATH folder in turn.
    bool launcher = options.launcher.find('/') != std::string::npos && runnable(options.launcher);
    const char* path = std::getenv("PATH");
    const std::string folders = path && options.launcher.find('/') == std::string::npos ? path : "";
    // Splits PATH at ':' and skips empty pieces. For "/usr/bin::/bin" it tries /usr/bin, skips the
    // empty piece between the colons, then tries /bin, where find returns npos and min clamps the
    // end to 14.
    for (size_t from = 0; !launcher && from < folders.size();) {
        const size_t end = std::min(folders.find(':', from), folders.size());
        launcher = end > from && runnable(fs::path(folders.substr(from, end - from)) / options.launcher);
        from = end + 1;
    }
    if (!launcher)
        return "no " + options.launcher + " here to run korva-native.exe (source the file ../shared/wine32/setup prints)";
    // An unset DISPLAY and an empty one both count as no display.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return "no display for korva-native.exe's window (make demo-native starts a virtual one)";
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    mp::demo::Options options;
    // The build folder defaults to the folder holding this program, resolved from argv[0] through
    // symlinks and relative paths.
    options.buildDir = std::filesystem::weakly_canonical(std::filesystem::absolute(argv[0])).parent_path().string();
    for (int i = 1; i < argc; ++i) {
        // An option that needs a value only matches when another argument follows; otherwise it
        // reaches the final else and exits 2 after printing the usage.
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--build") == 0 && hasValue) {
            options.buildDir = std::filesystem::weakly_canonical(std::filesystem::absolute(argv[++i])).string();
        } else if (std::strcmp(argv[i], "--out") == 0 && hasValue) {
            options.outDir = std::filesystem::weakly_canonical(std::filesystem::absolute(argv[++i])).string();
        } else if (std::strcmp(argv[i], "--players") == 0 && hasValue) {
            char* end = nullptr;
            // strtol must consume the whole argument: "4x" leaves end on 'x' and is refused, and
            // an empty argument gives 0, which fails the range check.
            const long players = std::strtol(argv[++i], &end, 10);
            if (*end != 0 || players < 2 || players > mp::demo::maxGames) {
                std::fprintf(stderr, "korva-demo: --players needs a number from 2 to %d\n", mp::demo::maxGames);
                return 2;
            }
            options.players = int(players);
        } else if (std::strcmp(argv[i], "--lossy") == 0) {
            options.lossy = true;
        } else if (std::strcmp(argv[i], "--lossy-args") == 0 && hasValue) {
            options.lossyArgs = argv[++i];
        } else if (std::strcmp(argv[i], "--seed") == 0 && hasValue) {
            char* end = nullptr;
            const unsigned long seed = std::strtoul(argv[++i], &end, 10);
            // The bound keeps the seed within uint32_t, with a margin below its maximum; strtoul
            // wraps a leading minus to a huge value, which this bound also refuses.
            if (*end != 0 || seed > 0xFFFFFFF0ul) {
                std::fprintf(stderr, "korva-demo: --seed needs a number\n");
                return 2;
            }
            options.seed = uint32_t(seed);
        } else if (std::strcmp(argv[i], "--native") == 0 && hasValue) {
            options.nativeDir = std::filesystem::weakly_canonical(std::filesystem::absolute(argv[++i])).string();
        } else if (std::strcmp(argv[i], "--launcher") == 0 && hasValue) {
            options.launcher = argv[++i];
        } else if (std::strcmp(argv[i], "--verbose") == 0) {
            options.verbose = true;
        } else if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(usage, stdout);
            return 0;
        } else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    // Set only after parsing, so the default follows a --build given anywhere on the line.
    if (options.outDir.empty()) options.outDir = options.buildDir + "/demo";
    // CTest's skip code: a Linux build without the Windows one reports what is missing, not a failed session.
    if (!options.nativeDir.empty()) {
        // This check runs before the port wait, so a skipped native run returns at once instead of
        // waiting up to 15 seconds.
        const std::string missing = nativeMissing(options);
        if (!missing.empty()) {
            std::printf("korva-demo: skipped: %s\n", missing.c_str());
            return 77;
        }
    }
    // Another room (a test's, say) may hold the port for a moment.
    const uint64_t until = mp::platform::tickCount() + 15000;
    while (!portFree(mp::demo::roomPort) && mp::platform::tickCount() < until) mp::platform::sleepMs(100);
    // After up to 15 seconds of polling every 100 ms, the port is tried once more, and only this
    // last result decides between exit 2 and playing.
    if (!portFree(mp::demo::roomPort)) {
        std::fprintf(stderr, "korva-demo: UDP %u is busy; the host's room needs it (is a room or another demo running?)\n",
                     unsigned(mp::demo::roomPort));
        return 2;
    }
    std::filesystem::create_directories(options.outDir);
    // The three-game default is described by its players' names and ways of joining; any other
    // size is described only by its count.
    if (options.players == mp::demo::defaultGames) {
        std::printf("korva-demo: Ann hosts%s, Bob joins by AutoJoin, Cid by the address editor%s ...\n",
                    options.nativeDir.empty() ? "" : " from korva-native.exe (the real korva.asi, KRVServer.exe)",
                    options.lossy ? ", the guests over lossy links" : "");
    } else {
        std::printf("korva-demo: Ann hosts a room of %d%s%s ...\n", options.players,
                    options.players == mp::demo::maxGames ? " (a full room)" : "", options.lossy ? ", the guests over lossy links" : "");
    }
    // Flushed so the announcement is written out before the session starts its games.
    std::fflush(stdout);

    mp::demo::Report report;
    mp::demo::runDemo(options, report);
    // The picture's name carries the room size unless it is the default, then -native and -lossy:
    // --players 4 --lossy gives demo-4-lossy.svg, and the default native run gives
    // demo-native.svg.
    const std::string size = options.players == mp::demo::defaultGames ? "" : "-" + std::to_string(options.players);
    report.picture = options.outDir + "/demo" + size + (options.nativeDir.empty() ? "" : "-native") +
                     (options.lossy ? "-lossy.svg" : ".svg");
    std::ofstream(report.picture) << mp::demo::renderPicture(report);
    std::fputs(mp::demo::formatReport(report).c_str(), stdout);
    // Exit 0 or 1 depends only on whether the games agreed.
    return report.agreed ? 0 : 1;
}
