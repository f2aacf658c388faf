/*
 * Runs script sources and holds the plug-in's debug lines while it installs. debugLine keeps the
 * latest line while installing is true; reportInstall ends that phase, printing the plug-in as
 * inert if any line was held, and records it in the trace. playSources checks every held line
 * first, then plays each source, stepping the game while a stream is quiet, and finally prints and
 * traces the outcome.
 */
#include <cstdio>

#include "sim/game/Game.h"
#include "sim/programs/Program.h"
#include "sim/traces/Watch.h"

namespace korvasim {

namespace {

// Only the latest line is kept: each one overwrites the last, cut to 511 characters.
char pendingDebug[512];
bool installing = true;

Result runSources(const Program& program, std::vector<Source>& sources) {
    // Held lines are checked before anything runs: a typo, or a line this program does not play,
    // costs no game time.
    for (const Source& source : sources) {
        for (size_t i = 0; i < source.lines.size(); ++i) {
            std::string error;
            if (!checkLine(source.lines[i], error)) {
                std::fprintf(stderr, "%s: bad script line %s:%zu: %s\n", program.name, source.name.c_str(),
                             source.firstNumber + i, error.c_str());
                return badLine;
            }
        }
    }
    for (Source& source : sources) {
        for (size_t i = 0; i < source.lines.size(); ++i) {
            // A quit line stops every remaining source and counts as held, like a script that ran
            // to its end.
            if (isQuit(source.lines[i])) return held;
            const uint32_t number = uint32_t(source.firstNumber + i);
            const Result r = play(program.name, source.lines[i], source.name + ":" + std::to_string(number), number);
            if (r != held) return r;
        }
        // A source with held lines has no stream and moves on; a stream source has no held lines
        // and goes straight to reading.
        if (source.stream < 0) continue;
        // Stream lines are numbered from 1 as they arrive; firstNumber plays no part here.
        uint32_t number = 0;
        for (bool ended = false; !ended;) {
            std::string line;
            if (!program.nextStreamLine(source, line, ended)) {
                // With nothing waiting, the game runs one frame so it keeps going while the writer
                // is quiet; once ended, the loop leaves without a further step.
                if (!ended && !step()) return fault;
                continue;
            }
            if (isQuit(line)) return held;
            ++number;
            const Result r = play(program.name, line, source.name + ":" + std::to_string(number), number);
            if (r != held) return r;
        }
    }
    return held;
}

}  // namespace

void debugLine(const char* text) {
    if (installing) {
        std::snprintf(pendingDebug, sizeof(pendingDebug), "%s", text);
        return;
    }
    std::printf("%s: debug: %s\n", programName(), text);
    std::fflush(stdout);
}

void reportInstall(const char* program) {
    installing = false;
    // Any held debug line means the plug-in stayed inert, and that line is given as the reason.
    if (pendingDebug[0]) std::printf("%s: plug-in inert: %s\n", program, pendingDebug);
    else std::printf("%s: plug-in installed\n", program);
    std::fflush(stdout);
    if (traceRecord("install")) {
        traceFlag("installed", pendingDebug[0] == 0);
        if (pendingDebug[0]) traceText("detail", pendingDebug);
        traceEnd();
    }
}

Result playSources(const Program& program, std::vector<Source>& sources) {
    const Result result = runSources(program, sources);
    if (result == fault) std::printf("%s: game fault: %s\n", program.name, mp::sim::faultMessage());
    traceEvent("end", 0, result == held, result == held ? "every expectation held" : "stopped");
    std::printf("%s: %u frames, level \"%s\"\n", program.name, mp::sim::framesRun(), mp::sim::runningLevel());
    return result;
}

}  // namespace korvasim
