// What a line of KORVA.log costs the thread that hands it over (the game's, for the avatar loader's
// messages; the worker's for the session's events), and what the worker's write of a pass costs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "client/shell/PlayerLog.h"

namespace {

// One line handed over, the queue emptied now and then outside the measurement so it never fills.
void handOverLine(benchmark::State& state) {
    mp::resetPlayerLog();
    uint32_t n = 0;
    for (auto _ : state) {
        mp::logLine("Loaded ModModels archive, internal model PackedModel.");
        if (++n == mp::logQueueLines) {
            state.PauseTiming();
            mp::flushPlayerLog();  // no folder: only the queue is emptied
            n = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(handOverLine);

// The worker's flush of a pass that found N lines waiting, written to a file.
void flushLines(benchmark::State& state) {
    char name[] = "/tmp/korva-log-bench-XXXXXX";
    const std::filesystem::path folder = mkdtemp(name);
    mp::resetPlayerLog();
    mp::setLogFolder(folder);
    for (auto _ : state) {
        state.PauseTiming();
        for (int64_t i = 0; i < state.range(0); ++i) mp::logLine("Status: Connected");
        state.ResumeTiming();
        mp::flushPlayerLog();
    }
    mp::resetPlayerLog();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(flushLines)->Arg(1)->Arg(16);

}  // namespace

BENCHMARK_MAIN();
