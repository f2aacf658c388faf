// Scene actions in the simulated game: one frame replaying eight members' full action packets
// (14 new actions each) on the room's host; and what a capture hook that queues nothing adds to
// the host routine it wraps.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "client/scene/HostInterface.h"
#include "client/scene/Mode.h"
#include "client/scene/SceneFrame.h"
#include "client/scene/SceneState.h"
#include "client/session/SceneRecords.h"
#include "client/shell/Install.h"
#include "host/Call.h"
#include "protocol/Framing.h"
#include "sim/game/Game.h"

namespace {

using namespace mp;

struct Bench {
    World world;
    IncomingScene scene;
    RigPacket rigs[maxPlayers];
    OutgoingScene outgoing;
    uint64_t now;
} bench;

void noFrame() {}

void frame() {
    bench.now += 16;
    bench.world.serverTime += 16;
    const Pose pose = sample();
    syncScene(bench.world, bench.scene, bench.now, 1, pose, bench.outgoing, bench.now);
    renderWorld(bench.world, bench.rigs, bench.now, 1, platform::SocketAddress{}, 0, bench.now);
    applySceneActions(bench.world, bench.scene, 1, bench.now);
    sim::runFrame();
}

// The room's host (player 1) in map 3 with its three hunters and seven replicas next to it.
bool startHost() {
    if (!sim::boot(std::filesystem::temp_directory_path()) || !installFrame(noFrame)) return false;
    forgetScene();
    sim::requestLevel("A04_SM_Nightclub");
    if (!sim::runFrame() || !sim::player()) return false;
    sim::movePlayer(14, 0, 8);
    constructedPlayer = sim::player();
    constructedMap = 3;
    bench.now = 100000;
    bench.world = makePacket<World>(kWorld);
    bench.world.token = 0x0123456789ABCDEFull;
    bench.world.mapRevision = 3;
    bench.world.serverTime = 700000;
    bench.world.hostId = 1;
    bench.world.started = 1;
    bench.world.map = 3;
    clearIncomingScene(bench.scene);
    clearOutgoingScene(bench.outgoing);
    for (int slot = 0; slot < maxPlayers; ++slot) {
        WorldPlayer& p = bench.world.players[slot];
        p.playerId = uint32_t(slot + 1);
        std::snprintf(p.name, sizeof(p.name), "Player%d", slot + 1);
        p.pose.position = Vec{14.0f + float(slot) * 0.5f, 0, 10};
        p.pose.rotation.w = 1;
        p.pose.active = 1;
        p.pose.health = 100;
        p.pose.map = 3;
        bench.rigs[slot] = makePacket<RigPacket>(kRigDown);
    }
    stageLocalAvatar(true, false, stagedAvatar);
    for (int i = 0; i < 60; ++i) {
        for (WorldPlayer& p : bench.world.players) p.arrivalTime = bench.world.serverTime + 16;
        frame();
    }
    return hunterSlots >= 3;
}

// Fills every member's packet with 14 actions newer than any before: effects and sprays on the
// hunters, damage, player sounds and noises.
uint32_t nextId = 1;
void freshActions() {
    const uint8_t kinds[4] = {3, 13, 1, 6};
    for (int slot = 0; slot < maxPlayers; ++slot) {
        ActionsPacket& p = bench.scene.actions[slot];
        p.senderId = uint32_t(slot + 1);
        for (int i = 0; i < int(actionsPerPacket); ++i) {
            Action& a = p.actions[i];
            a = Action{};
            a.id = nextId + uint32_t(i);
            a.receivedAt = playbackTick - 5;
            a.type = kinds[i % 4];
            a.subject = uint8_t(1 + i % 3);
            if (a.type == 3) std::strcpy(a.name, "Blood_Neck");
            if (a.type == 13) {
                a.variant = 19;
                a.value1 = 1.0f;
                a.position = Vec{14, 1, 9};
            }
            if (a.type == 1) a.value1 = 0.01f;
            if (a.type == 6) {
                a.subject = 4;
                a.value1 = 1.0f;
            }
        }
    }
    nextId += actionsPerPacket;
}

void ReplayEightFullPackets(benchmark::State& state) {
    if (!startHost()) {
        state.SkipWithError("the simulated game did not start");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        freshActions();
        for (int i = 0; i < 3; ++i) sim::setHunterHealth(sim::entity(i == 0 ? "guardA(hunter)" : i == 1 ? "guardB(hunter)" : "guardC(hunter)"), 100);
        sim::clearEffects();
        state.ResumeTiming();
        applySceneActions(bench.world, bench.scene, 1, bench.now);
    }
    state.counters["applied"] = double(sim::effectCount());
}
BENCHMARK(ReplayEightFullPackets)->Unit(benchmark::kMicrosecond);

// The noise routine reached bare, and through the hook at one of its call sites with nothing to
// capture (the room's host keeps its own noises).
void NoiseRoutine(benchmark::State& state) {
    if (!startHost()) {
        state.SkipWithError("the simulated game did not start");
        return;
    }
    const bool hooked = state.range(0) != 0;
    const host::Addr player = sim::player();
    for (auto _ : state) {
        if (hooked) {
            sim::makeNoiseAt(0, 7);
        } else {
            host::callThis(0x429A10, 0x6E4B28, uint32_t(7), player, int32_t(0), int32_t(1));
        }
        if (sim::effectCount() > 1000) sim::clearEffects();
    }
}
BENCHMARK(NoiseRoutine)->Arg(0)->ArgName("hooked")->Arg(1)->Unit(benchmark::kNanosecond);

}  // namespace
BENCHMARK_MAIN();
