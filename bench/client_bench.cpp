// Per-frame costs of the local player's sampling and of writing a rig onto a skeleton, measured
// against the simulated game (every host access goes through its address space).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "client/scene/HostInterface.h"
#include "client/scene/Mode.h"
#include "client/shell/Install.h"
#include "sim/game/Game.h"

namespace {

void noFrame() {}

// Boots the simulated game in the temp folder with an empty plug-in frame, loads the first level
// and runs one frame so the player exists; any failed step returns false and the benchmark is
// skipped.
bool startGame(uint32_t playerBones) {
    const std::filesystem::path root = std::filesystem::temp_directory_path();
    if (!mp::sim::boot(root) || !mp::installFrame(noFrame)) return false;
    mp::sim::setPlayerBones(playerBones);
    mp::sim::requestLevel("A01_Escape_Asylum");
    if (!mp::sim::runFrame() || !mp::sim::player()) return false;
    mp::constructedPlayer = mp::sim::player();
    mp::constructedMap = mp::currentMap();
    mp::sim::giveWeapon(5);
    return true;
}

void SampleAndSampleRig(benchmark::State& state) {
    if (!startGame(128)) {
        state.SkipWithError("the simulated game did not start");
        return;
    }
    for (auto _ : state) {
        mp::Pose pose = mp::sample();
        mp::Rig rig = mp::sampleRig();
        benchmark::DoNotOptimize(pose);
        benchmark::DoNotOptimize(rig);
    }
}
BENCHMARK(SampleAndSampleRig);

void ApplyRigSixtyBones(benchmark::State& state) {
    // No player bones here; the measured skeleton is created separately below.
    if (!startGame(0)) {
        state.SkipWithError("the simulated game did not start");
        return;
    }
    std::vector<mp::sim::Bone> bones;
    for (int i = 0; i < 60; ++i) {
        // Each quaternion (0, sin a, 0, cos a) has unit length; bone 59 gets a = 0.59, id 1059.
        const float angle = 0.01f * float(i);
        bones.push_back(mp::sim::Bone{int16_t(1000 + i), {0, std::sin(angle), 0, std::cos(angle)}, {0.1f, 0.2f, 0.3f}});
    }
    const mp::host::Addr skeleton = mp::sim::createSkeleton(60, bones.data());
    const mp::Rig from = mp::captureRig(skeleton);
    mp::Rig to = from;
    // Swapping x and y moves each rotation onto the x axis, still unit length, so the target
    // differs from the start.
    for (int i = 0; i < to.boneCount; ++i) std::swap(to.bones[i].rotation.x, to.bones[i].rotation.y);
    float t = 0;
    for (auto _ : state) {
        mp::applyRig(skeleton, from, to, t);
        // t climbs by 0.01 and wraps to 0 once it reaches 1, so the blend sweeps the whole range
        // repeatedly.
        t = t >= 1 ? 0 : t + 0.01f;
    }
}
BENCHMARK(ApplyRigSixtyBones);

}  // namespace

BENCHMARK_MAIN();
