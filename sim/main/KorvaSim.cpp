// korva-sim: the simulated host game with the plug-in loaded the way the ASI loader loads it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "client/shell/Install.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Process.h"
#include "sim/Game.h"
#include "sim/Layout.h"
#include "sim/Memory.h"
#include "sim/main/ActionTrace.h"
#include "sim/main/SceneTrace.h"

namespace {

constexpr const char* usage =
    "usage: korva-sim [--root DIR] [--frames N] [--level NAME] [--trace-hunters MS]\n"
    "  --root DIR     game folder holding KORVA.ini and ModModels (default: a fresh temporary folder)\n"
    "  --frames N     run N frames, then exit (default: until interrupted)\n"
    "  --level NAME   level to start\n"
    "  --trace-hunters MS  print every hunter track each MS milliseconds, every replica change, and every\n"
    "                      damage, effect, sound, noise, head and prop the game applies\n";

// During installation each debug line overwrites the one before, so only the last survives. A
// non-empty text afterwards is reported as the plug-in being inert.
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

void textChanged(const char* key, const char* text) {
    std::printf("korva-sim: text %s = \"%s\"\n", key, text);
    std::fflush(stdout);
}

// Names the folder after the process id, the tick count and the attempt, and tries up to 100
// names; create_directory returns false for one that exists, so the next attempt follows. A
// failure to make ModModels is ignored.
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

// Base 10, whole text only: "12x" and "" fail. A leading '-' is refused because strtoull would
// wrap it to a huge count.
bool parseCount(const char* text, unsigned long long& out) {
    if (!*text) return false;
    char* end = nullptr;
    out = std::strtoull(text, &end, 10);
    return *end == 0 && text[0] != '-';
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path root;
    unsigned long long frames = 0;
    bool bounded = false;
    const char* level = nullptr;
    unsigned long long traceEvery = 0;
    // An option that needs a value and has none falls through to the unknown-option error. Usage
    // errors exit with 2, folder and boot failures with 1, game faults with 3.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(usage, stdout);
            return 0;
        } else if (std::strcmp(arg, "--root") == 0 && hasValue) {
            root = argv[++i];
        } else if (std::strcmp(arg, "--frames") == 0 && hasValue) {
            if (!parseCount(argv[++i], frames)) {
                std::fprintf(stderr, "korva-sim: --frames needs a number\n");
                return 2;
            }
            bounded = true;
        } else if (std::strcmp(arg, "--trace-hunters") == 0 && hasValue) {
            if (!parseCount(argv[++i], traceEvery) || traceEvery == 0) {
                std::fprintf(stderr, "korva-sim: --trace-hunters needs a number of milliseconds\n");
                return 2;
            }
        } else if (std::strcmp(arg, "--level") == 0 && hasValue) {
            level = argv[++i];
        } else {
            std::fprintf(stderr, "korva-sim: unknown option %s\n%s", arg, usage);
            return 2;
        }
    }

    const bool temporary = root.empty();
    if (temporary && !freshFolder(root)) {
        std::fprintf(stderr, "korva-sim: cannot create a game folder\n");
        return 1;
    }
    // A folder made for this run goes away with it.
    struct Cleanup {
        // Holds a reference to root, so it removes the absolute path root is set to later. Its
        // destructor runs on every return after this point, the error exits included.
        const std::filesystem::path& folder;
        bool active;
        ~Cleanup() {
            std::error_code ignored;
            if (active) std::filesystem::remove_all(folder, ignored);
        }
    } cleanup{root, temporary};
    std::error_code error;
    if (!std::filesystem::is_directory(root, error)) {
        std::fprintf(stderr, "korva-sim: %s is not a folder\n", root.string().c_str());
        return 1;
    }
    root = std::filesystem::absolute(root, error);
    if (!mp::sim::boot(root)) {
        std::fprintf(stderr, "korva-sim: the game did not start: %s\n", mp::sim::faultMessage());
        return 1;
    }
    std::printf("korva-sim: game folder %s\n", root.string().c_str());
    if (level && !mp::sim::requestLevel(level)) {
        std::fprintf(stderr, "korva-sim: unknown level %s\n", level);
        return 2;
    }

    // The sink goes in before InitializeASI so messages from installing are caught and held.
    // Clearing installing afterwards makes later lines print at once.
    mp::platform::setDebugSink(debugLine);
    InitializeASI();
    installing = false;
    if (pendingDebug[0]) std::printf("korva-sim: plug-in inert: %s\n", pendingDebug);
    else std::printf("korva-sim: plug-in installed\n");
    std::fflush(stdout);
    mp::sim::setTextObserver(textChanged);
    if (traceEvery) {
        korvasim::installSceneTrace();
        korvasim::installActionTrace();
    }
    uint64_t nextTrace = 0;

    // --frames 0 runs no frame; without --frames the loop never ends on its own. A hunter trace
    // prints at most once per traceEvery milliseconds of tick count, and each frame sleeps 16 ms.
    for (unsigned long long frame = 0; !bounded || frame < frames; ++frame) {
        if (!mp::sim::runFrame()) {
            std::printf("korva-sim: game fault: %s\n", mp::sim::faultMessage());
            return 3;
        }
        if (traceEvery && mp::platform::tickCount() >= nextTrace) {
            nextTrace = mp::platform::tickCount() + traceEvery;
            korvasim::traceHunters(mp::platform::tickCount());
        }
        mp::platform::sleepMs(16);
    }
    std::printf("korva-sim: %u frames, level \"%s\"\n", mp::sim::framesRun(), mp::sim::runningLevel());
    return 0;
}
