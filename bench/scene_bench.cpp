// One frame of scene synchronization (syncScene plus renderWorld) on the room's host and on a
// guest with 7 replicas and 64 hunters and full traffic in, against the simulated game; and the
// bytes per second the host's game sends with 8 and with 64 hunters.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "bench/RoomFixture.h"
#include "client/scene/HostInterface.h"
#include "client/scene/Mode.h"
#include "client/scene/SceneFrame.h"
#include "client/scene/SceneState.h"
#include "client/session/Network.h"
#include "client/session/SceneRecords.h"
#include "client/shell/Install.h"
#include "protocol/Framing.h"
#include "sim/game/Game.h"

namespace {

using namespace mp;

constexpr uint64_t token = 0x0123456789ABCDEFull;
constexpr platform::SocketAddress server{platform::loopbackIp, 27920};

struct Bench {
    World world;
    IncomingScene scene;
    RigPacket rigs[maxPlayers];
    OutgoingScene outgoing;
    uint32_t ownId;
    uint64_t now;
    Network* network;
    size_t sent;
} bench;

void noFrame() {}

// A game in map 3 with `hunters` hunters in all; this machine is player ownId of a room of eight
// hosted by player 1, every other player walking near the start.
bool startMatch(uint32_t ownId, int hunters) {
    if (!sim::boot(std::filesystem::temp_directory_path()) || !installFrame(noFrame)) return false;
    forgetScene();
    sim::requestLevel("A04_SM_Nightclub");
    if (!sim::runFrame() || !sim::player()) return false;
    for (int i = 3; i < hunters; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "extra%02d(hunter)", i);
        const sim::Addr ped = sim::spawnHunter(name, true);
        sim::setHunterPatrol(ped, float(40 + (i % 8) * 6), float(40 + (i / 8) * 6), 4.0f);
    }
    constructedPlayer = sim::player();
    constructedMap = currentMap();
    bench.ownId = ownId;
    bench.now = 100000;
    bench.world = makePacket<World>(kWorld);
    bench.world.token = token;
    bench.world.tickSequence = 1;
    bench.world.mapRevision = 3;
    bench.world.serverTime = 700000;
    bench.world.hostId = 1;
    bench.world.started = 1;
    bench.world.map = 3;
    clearIncomingScene(bench.scene);
    clearOutgoingScene(bench.outgoing);
    roomfixture::fillPlayers(bench.world, bench.rigs, 3, 0);
    // What a guest hears from the host: identities, every hunter's state and eight rigs.
    roomfixture::fillHunters(bench.scene, uint32_t(hunters), 0);
    stageLocalAvatar(true, ownId != 1, stagedAvatar);
    return true;
}

// A 16 ms frame of traffic at the room's rates: a snapshot and every player's rig each 33 ms
// (every other frame), the host's hunter groups and eight hunter rigs each 80 ms (every fifth).
uint32_t frameCount = 0;
void advance() {
    bench.now += 16;
    ++frameCount;
    if (frameCount % 2 == 0) {
        bench.world.serverTime += 32;
        for (int slot = 0; slot < maxPlayers; ++slot) {
            WorldPlayer& p = bench.world.players[slot];
            p.arrivalTime = bench.world.serverTime;
            p.pose.position.x += 0.1f;
            if (p.pose.position.x > 5) p.pose.position.x = 0;
            bench.rigs[slot].stateSequence++;
            bench.rigs[slot].arrivalTime = bench.world.serverTime;
        }
    }
    if (frameCount % 5 == 0) {
        for (HuntersPacket& group : bench.scene.hunters) group.arrivalTime = bench.world.serverTime;
        for (int i = 0; i < maxPlayers; ++i) {
            bench.scene.hunterRigs[i].stateSequence++;
            bench.scene.hunterRigs[i].arrivalTime = bench.world.serverTime;
        }
    }
}

void sceneFrame(const Pose& pose) {
    const uint64_t heard = bench.now - (frameCount % 2) * 16;
    syncScene(bench.world, bench.scene, heard, bench.ownId, pose, bench.outgoing, bench.now);
    renderWorld(bench.world, bench.rigs, heard, bench.ownId, server, 0, bench.now);
}

void sceneFrames(benchmark::State& state, uint32_t ownId) {
    if (!startMatch(ownId, 64)) {
        state.SkipWithError("the simulated game did not start");
        return;
    }
    for (int i = 0; i < 120; ++i) {  // replicas and hunters settle in
        advance();
        const Pose pose = sample();
        sceneFrame(pose);
        sim::runFrame();
    }
    const Pose pose = sample();
    for (auto _ : state) {
        advance();
        sceneFrame(pose);
    }
    state.counters["hunters"] = double(hunterSlots);
    int replicas = 0;
    for (const Ghost& g : ghosts) replicas += g.ped != 0;
    state.counters["replicas"] = replicas;
}
void SceneFrameOnTheHost(benchmark::State& state) { sceneFrames(state, 1); }
void SceneFrameOnAGuest(benchmark::State& state) { sceneFrames(state, 2); }
BENCHMARK(SceneFrameOnTheHost)->Unit(benchmark::kMicrosecond);
BENCHMARK(SceneFrameOnAGuest)->Unit(benchmark::kMicrosecond);

bool countSend(void*, const void*, size_t length, const platform::SocketAddress&) {
    bench.sent += length;
    return true;
}

// The host's game for ten seconds of frames: its session sends what the scene published.
void HostBytesPerSecond(benchmark::State& state) {
    const int hunters = int(state.range(0));
    for (auto _ : state) {
        if (!startMatch(1, hunters)) {
            state.SkipWithError("the simulated game did not start");
            return;
        }
        auto network = std::make_unique<Network>();
        network->setSendHook(countSend, nullptr);
        network->setName("Host");
        network->serverAddress = server;
        network->token = token;
        network->playerId = 1;
        network->lastHeard = bench.now;
        bench.world.players[1] = WorldPlayer{};  // the host alone with its hunters
        network->receiveDatagram(&bench.world, sizeof bench.world, server, bench.now);
        bench.sent = 0;
        const int frames = 625;  // 10 s at 16 ms
        for (int i = 0; i < frames; ++i) {
            advance();
            const Pose pose = sample();
            const Rig rig = sampleRig();
            sceneFrame(pose);
            OutgoingScene& out = network->outgoingScene;
            std::memcpy(out.hunterIdentities, bench.outgoing.hunterIdentities, sizeof out.hunterIdentities);
            out.hunterIdentityCount = bench.outgoing.hunterIdentityCount;
            std::memcpy(out.hunters, bench.outgoing.hunters, sizeof out.hunters);
            out.hunterCount = bench.outgoing.hunterCount;
            std::memcpy(out.hunterRigs, bench.outgoing.hunterRigs, sizeof out.hunterRigs);
            network->localRig = rig;
            network->lastHeard = bench.now;
            network->sendPhase(pose, bench.now);
            sim::runFrame();
        }
        if (network->counters.worldsAccepted == 0) state.SkipWithError("the session refused the room snapshot");
        state.counters["bytes_per_second"] = double(bench.sent) / 10.0;
        state.counters["hunters"] = double(hunterSlots);
    }
}
BENCHMARK(HostBytesPerSecond)->Arg(8)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
