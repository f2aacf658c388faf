// The plug-in's shell per frame and per worker pass, in the simulated game: the menu frame with a
// full room, the overlay and the roster; one worker pass without datagrams; and how long the
// render thread keeps the network lock while a worker-like thread keeps asking for it.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "client/shell/Config.h"
#include "client/shell/Install.h"
#include "client/shell/MenuFrame.h"
#include "client/shell/MenuState.h"
#include "client/shell/VirtualKeys.h"
#include "client/shell/Worker.h"
#include "platform/Clock.h"
#include "sim/game/Game.h"
#include "sim/game/Memory.h"

namespace {

std::filesystem::path gameFolder() {
    char name[64];
    std::snprintf(name, sizeof name, "korva-shell-bench-%llu",
                  static_cast<unsigned long long>(mp::platform::tickCount()));
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(folder / "ModModels");
    return folder;
}

// A game with the plug-in, in a level, joined to a full room of 8 with the overlay and roster open.
bool fullRoom(std::filesystem::path& folder) {
    folder = gameFolder();
    if (!mp::sim::boot(folder) || !mp::configure() || !mp::installFrame(&mp::menuFrame)) return false;
    mp::resetMenu();
    mp::workerStarted = true;
    mp::sim::requestLevel("A01_Escape_Asylum");
    if (!mp::sim::runFrame()) return false;
    std::lock_guard<std::mutex> hold(mp::networkLock);
    mp::network.token = 0x55;
    mp::network.playerId = 1;
    mp::network.lastHeard = mp::platform::tickCount();
    mp::network.world.token = 0x55;
    mp::network.world.hostId = 1;
    for (int slot = 0; slot < mp::maxPlayers; ++slot) {
        mp::WorldPlayer& p = mp::network.world.players[slot];
        p.playerId = uint32_t(slot + 1);
        std::snprintf(p.name, sizeof p.name, "Player%d", slot + 1);
        p.pose.active = 1;
        p.pose.health = 100;
        p.pose.position = mp::Vec{float(slot), 1.5f, -3.25f};
    }
    mp::opened = true;
    mp::sim::setKey(mp::vk::tab, true);
    return true;
}

void MenuFrameFullRoom(benchmark::State& state) {
    std::filesystem::path folder;
    if (!fullRoom(folder)) {
        state.SkipWithError("the simulated game did not start");
        return;
    }
    for (auto _ : state) {
        if (!mp::sim::runFrame()) {
            state.SkipWithError(mp::sim::faultMessage());
            break;
        }
    }
    state.counters["lines_drawn"] = double(mp::sim::drawnLineCount());
    std::filesystem::remove_all(folder);
}
BENCHMARK(MenuFrameFullRoom)->Unit(benchmark::kMicrosecond);

void WorkerPassWithoutDatagrams(benchmark::State& state) {
    std::lock_guard<std::mutex> hold(mp::networkLock);
    mp::network.disconnect();
    if (!mp::network.start()) {
        state.SkipWithError("no UDP socket");
        return;
    }
    // Joined to a room on a port nobody uses; the clock stands between ticks.
    mp::network.token = 0x66;
    mp::network.playerId = 2;
    mp::network.serverAddress = {mp::platform::loopbackIp, 9};
    const uint64_t now = mp::platform::tickCount();
    mp::network.lastHeard = now;
    mp::network.nextTick = now + 1000000;
    for (auto _ : state) mp::networkPass(now);
    mp::network.disconnect();
}
BENCHMARK(WorkerPassWithoutDatagrams)->Unit(benchmark::kMicrosecond);

// A thread that takes the lock as the worker does measures how long it waits for the render thread.
void LockWaitWhileFramesRun(benchmark::State& state) {
    std::filesystem::path folder;
    if (!fullRoom(folder)) {
        state.SkipWithError("the simulated game did not start");
        return;
    }
    std::atomic<bool> running{true};
    std::atomic<uint64_t> longestNs{0}, totalNs{0}, waits{0};
    std::thread worker([&] {
        while (running.load()) {
            const auto before = std::chrono::steady_clock::now();
            { std::lock_guard<std::mutex> hold(mp::networkLock); }
            const uint64_t waited =
                uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - before).count());
            totalNs += waited;
            ++waits;
            if (waited > longestNs.load()) longestNs = waited;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    for (auto _ : state) {
        if (!mp::sim::runFrame()) {
            state.SkipWithError(mp::sim::faultMessage());
            break;
        }
    }
    running = false;
    worker.join();
    state.counters["worker_wait_mean_us"] = waits ? double(totalNs) / double(waits) / 1000.0 : 0;
    state.counters["worker_wait_max_us"] = double(longestNs) / 1000.0;
    std::filesystem::remove_all(folder);
}
BENCHMARK(LockWaitWhileFramesRun)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
