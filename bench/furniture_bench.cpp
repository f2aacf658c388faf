// Per-frame cost of the first level's doors and of a full world-object table against the simulated
// game: on the room's host (264 entries published, and 264 applied when all await it) and on a
// guest (264 applied).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "client/scene/HostInterface.h"
#include "client/scene/Mode.h"
#include "client/scene/SceneFrame.h"
#include "client/scene/SceneSteps.h"
#include "client/shell/Install.h"
#include "sim/game/Game.h"

namespace {

void noFrame() {}

mp::World world;
mp::IncomingScene scene;
mp::OutgoingScene outgoing;

bool startFirstLevel() {
    if (!mp::sim::boot(std::filesystem::temp_directory_path()) || !mp::installFrame(noFrame)) return false;
    mp::sim::requestLevel("A01_Escape_Asylum");
    if (!mp::sim::runFrame() || !mp::sim::player()) return false;
    // Fill the table: the level's own door and switch and 262 more objects.
    char name[32];
    for (int i = 0; i < 262; ++i) {
        std::snprintf(name, sizeof(name), "locker_%03d", i);
        if (!mp::sim::spawnUsableObject(name, float(i), 0, 30)) return false;
    }
    return mp::sim::runFrame();
}

void DoorsAndFullWorldObjectTable(benchmark::State& state) {
    if (!startFirstLevel()) {
        state.SkipWithError("the simulated game did not start");
        return;
    }
    std::memset(&world, 0, sizeof(world));
    std::memset(&scene, 0, sizeof(scene));
    world.token = 0x55;
    world.hostId = 1;
    world.mapRevision = 2;
    world.started = 1;
    for (int i = 0; i < mp::trackedDoors; ++i) world.doors[i] = mp::DoorState{uint32_t(10 + i), 1};
    mp::Pose pose = mp::sample();
    uint64_t now = 1000;
    mp::resetWorldEntities();
    mp::syncWorldObjects(world, scene, 1, pose, outgoing, now);
    if (outgoing.worldObjectCount != 264) {
        state.SkipWithError("the table is not full");
        return;
    }
    // The room's copy of the table, every entry awaiting the host and already as the host has it.
    for (int b = 0; b < mp::worldObjectBatches; ++b) {
        scene.worldObjects[b].sequence = 1;
        scene.worldObjects[b].mapRevision = 2;
        for (int j = 0; j < mp::objectsPerBatch; ++j) {
            mp::WorldObject& object = scene.worldObjects[b].objects[j];
            object = outgoing.worldObjects[b * mp::objectsPerBatch + j];
            object.revision = 5;
            object.pending = 1;
        }
    }
    const bool host = state.range(0) == 1;
    const uint32_t own = host ? 1 : 2;
    mp::DoorState local[mp::trackedDoors];
    for (auto _ : state) {
        now += 33;
        mp::syncDoors(world.token, host, world.doors, local);
        mp::syncWorldObjects(world, scene, own, pose, outgoing, now);
        benchmark::DoNotOptimize(outgoing.worldObjects[263]);
    }
    if (outgoing.worldObjectCount != 264) state.SkipWithError("the table shrank");
}
// 1: the room's host; 0: a guest.
BENCHMARK(DoorsAndFullWorldObjectTable)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
