// The pace of a scripted game: one frame at a time at the game's own rate, with each frame's work
// and the spacing of frame starts kept for the "frames" line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/Clock.h"
#include "sim/game/Game.h"
#include "sim/script/Script.h"
#include "sim/script/ScriptParts.h"
#include "sim/traces/Watch.h"

namespace korvasim {

namespace {

bool faulted = false;

// Frame times since the last "frames" line, in microseconds: the work of each frame (the game's and
// the plug-in's) and the spacing of frame starts, which shows the rate a loaded machine reached.
std::vector<uint32_t> frameWork;
std::vector<uint32_t> frameSpacing;
std::chrono::steady_clock::time_point lastFrameStart;
bool anyFrameStarted = false;

double medianMs(std::vector<uint32_t>& values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
    return double(values[values.size() / 2]) / 1000.0;
}
double longestMs(const std::vector<uint32_t>& values) {
    return values.empty() ? 0 : double(*std::max_element(values.begin(), values.end())) / 1000.0;
}

}  // namespace

namespace script {

// A key pressed and let go around one frame.
bool tap(int key) {
    keyTap(key);
    const bool ran = step();
    keyTapDone(key);
    return ran;
}

void printFrameTimes() {
    const size_t frames = frameWork.size();
    const double workLongest = longestMs(frameWork), spacingLongest = longestMs(frameSpacing);
    std::printf("%s: frames %zu work median %.3f longest %.3f ms spacing median %.3f longest %.3f ms\n", programName(), frames,
                medianMs(frameWork), workLongest, medianMs(frameSpacing), spacingLongest);
    std::fflush(stdout);
    if (traceRecord("frames")) {
        traceCount("frames", frames);
        traceNumber("workMedian", medianMs(frameWork));
        traceNumber("workLongest", workLongest);
        traceNumber("spacingMedian", medianMs(frameSpacing));
        traceNumber("spacingLongest", spacingLongest);
        traceEnd();
    }
    frameWork.clear();
    frameSpacing.clear();
}

}  // namespace script

bool gameFault() { return faulted; }

bool step() {
    if (faulted) return false;
    const uint64_t frameStart = mp::platform::tickCount();
    const auto started = std::chrono::steady_clock::now();
    auto micros = [](auto span) {
        return uint32_t(std::min<long long>(std::chrono::duration_cast<std::chrono::microseconds>(span).count(), 0xFFFFFFFFll));
    };
    if (anyFrameStarted) frameSpacing.push_back(micros(started - lastFrameStart));
    lastFrameStart = started;
    anyFrameStarted = true;
    if (!mp::sim::runFrame()) {
        faulted = true;
        return false;
    }
    frameDone();
    afterFrame(frameStart);
    frameWork.push_back(micros(std::chrono::steady_clock::now() - started));
    mp::platform::sleepMs(script::frameMs);
    return true;
}

}  // namespace korvasim
