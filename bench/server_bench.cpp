// The server's hot paths: handle of a state packet and of garbage, and a full tick of a busy room;
// and what the operator features add: the status JSON and file once a second, a console poll.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ConsoleInput.h"
#include "protocol/Framing.h"
#include "protocol/Sequence.h"
#include "server/Handle.h"
#include "server/Membership.h"
#include "server/Room.h"
#include "server/Scene.h"
#include "server/Send.h"
#include "server/StatusReport.h"
#include "server/Tick.h"

using namespace mp;

namespace {

// Handed to handle and tick as the room's socket. Sends go through the hook that seedRoom
// installs.
constexpr platform::Socket roomSocket = 3;
// Time shared by every handle and tick call. Only FullTick moves it forward, by 33 per tick, and
// it then sets every peer's lastSeen to match.
uint64_t clock = 10'000'000;

// Written only by discard. FullTick resets them after seeding, so only the sends from its ticks
// are counted.
uint64_t datagramsSent = 0, bytesSent = 0;

// The send hook: it counts the datagram and its bytes, reports success, and sends nothing.
bool discard(platform::Socket, const void*, size_t length, const platform::SocketAddress&) {
    ++datagramsSent;
    bytesSent += length;
    return true;
}

platform::SocketAddress sourceOf(int i) { return {platform::ipv4(127, 0, 0, 1), uint16_t(41000 + i)}; }
// Multiplying by i + 1 gives distinct tokens, for example i = 2 gives 0x3000000000000003, as long
// as i + 1 stays below 16.
uint64_t tokenOf(int i) { return 0x1000000000000001ull * uint64_t(i + 1); }

template <class P>
void feed(const P& packet, int source) {
    // The packet's raw bytes and full struct size go through the same handle entry point a
    // received datagram would use.
    handle(roomSocket, reinterpret_cast<const uint8_t*>(&packet), sizeof packet, sourceOf(source), clock);
}

StatePacket stateOf(int i, uint32_t sequence) {
    StatePacket state = makePacket<StatePacket>(kState);
    state.token = tokenOf(i);
    state.stateSequence = sequence;
    // Copies the room's current revision, so this needs seedRoom to have set mapRevision first, as
    // it does at 853 before the feeds at 854.
    state.mapRevision = room.mapRevision;
    state.pose.position = Vec{float(i), 0, 0};
    state.pose.rotation = Rotation{0, 0, 0, 1};
    state.pose.active = 1;
    state.pose.health = 100;
    // Each copy includes the terminating NUL: 9 characters plus 1 is 10, and 6 plus 1 is 7.
    std::memcpy(state.pose.skin, "guard.mdl", 10);
    std::memcpy(state.name, "player", 7);
    return state;
}

// A started match on map 0 with players players and, optionally, a full scene.
void seedRoom(int players, bool fullScene) {
    // The hook goes in before any handle call, so every send in seeding and in the benchmarks is
    // counted and dropped.
    setSendHook(&discard);
    resetRoom();
    for (int i = 0; i < players; ++i) {
        Peer& peer = peers[i];
        peer.token = tokenOf(i);
        peer.address = sourceOf(i);
        peer.id = uint32_t(i + 1);
        // Only the first peer is marked trusted.
        peer.trusted = i == 0;
        peer.lastSeen = clock;
        std::memcpy(peer.name, "player", 7);
    }
    room.nextId = uint32_t(players);
    // Runs after all peer slots are filled, so it chooses among the seeded players.
    selectHost();
    room.started = true;
    room.mapRevision = 1;
    // Every peer's first state carries sequence 1 and revision 1 from its own address, after the
    // room is started.
    for (int i = 0; i < players; ++i)
        feed(stateOf(i, 1), i);
    if (!fullScene)
        return;

    // Every scene packet below, except rigs, hunter rigs and actions, is sent with peer 0's token
    // from peer 0's address.
    for (uint8_t g = 0; g < hunterGroups; ++g) {
        HuntersPacket hunters = makePacket<HuntersPacket>(kHuntersUp);
        hunters.token = tokenOf(0);
        hunters.stateSequence = 1;
        hunters.mapRevision = 1;
        hunters.group = g;
        for (HunterState& h : hunters.hunters) {
            h.position = Vec{1, 1, 1};
            h.health = 100;
            h.state = 1;
        }
        feed(hunters, 0);
    }
    for (uint8_t g = 0; g < identityGroups; ++g) {
        HunterIdentityPacket identities = makePacket<HunterIdentityPacket>(kIdentitiesUp);
        identities.token = tokenOf(0);
        identities.stateSequence = 1;
        identities.mapRevision = 1;
        identities.group = g;
        // The last group may be partly filled: entries stop once the running index reaches
        // maxHunters.
        for (int k = 0; k < identitiesPerGroup && g * identitiesPerGroup + k < maxHunters; ++k) {
            std::snprintf(identities.entries[k].primaryName, identityNameSize, "hunter_%d", g * identitiesPerGroup + k);
            std::memcpy(identities.entries[k].secondaryName, "cell", 5);
        }
        feed(identities, 0);
    }
    for (uint8_t b = 0; b < worldObjectBatches; ++b) {
        WorldObjectBatch batch = makePacket<WorldObjectBatch>(kWorldObjectsUp);
        batch.token = tokenOf(0);
        batch.sequence = 1;
        batch.mapRevision = 1;
        batch.batch = b;
        for (int k = 0; k < objectsPerBatch; ++k) {
            WorldObject& o = batch.objects[k];
            std::snprintf(o.name, entityNameSize, "object_%d", b * objectsPerBatch + k);
            o.position = Vec{2, 0, 0};
            o.objectClass = 1;
            o.state = 1;
            o.extra = 1;
        }
        feed(batch, 0);
    }
    for (int i = 0; i < players; ++i) {
        RigPacket rig = makePacket<RigPacket>(kRigUp);
        rig.token = tokenOf(i);
        rig.stateSequence = 1;
        rig.mapRevision = 1;
        rig.rig.hash = 77;
        rig.rig.boneCount = maxBones;
        for (int k = 0; k < maxBones; ++k) {
            rig.rig.bones[k].id = int16_t(k);
            rig.rig.bones[k].rotation.w = 32767;
        }
        feed(rig, i);
        HunterRigPacket hunterRig = makePacket<HunterRigPacket>(kHunterRigUp);
        hunterRig.token = tokenOf(i);
        hunterRig.stateSequence = 1;
        hunterRig.mapRevision = 1;
        hunterRig.hunter = uint8_t(i + 1);
        // Peer 0 reports hunter-rig mode 1 and every other peer reports mode 2. Peer i reports
        // hunter i + 1.
        hunterRig.mode = i == 0 ? 1 : 2;
        hunterRig.hunterState.position = Vec{1, 1, 1};
        hunterRig.hunterState.health = 100;
        hunterRig.hunterState.state = 1;
        hunterRig.rig = rig.rig;
        feed(hunterRig, i);
        ActionsPacket actions = makePacket<ActionsPacket>(kActionsUp);
        actions.token = tokenOf(i);
        actions.stateSequence = 1;
        actions.mapRevision = 1;
        for (int k = 0; k < actionsPerPacket; ++k) {
            actions.actions[k].id = uint32_t(k + 1);
            actions.actions[k].type = 9;  // noise: no hunter or distance rules
            actions.actions[k].subject = 10;
        }
        feed(actions, i);
    }
    PacketCheckpointReached checkpoint = makePacket<PacketCheckpointReached>(kCheckpoint);
    checkpoint.token = tokenOf(0);
    checkpoint.mapRevision = 1;
    checkpoint.checkpointSequence = 1;
    checkpoint.checkpointId = 9;
    checkpoint.rotation = Rotation{0, 0, 0, 1};
    feed(checkpoint, 0);
}

// Times handle on a valid state from a seeded peer. Each pass sets a new sequence, so no packet
// repeats the one before. The final check makes sure peer 3 ended on the last sequence sent.
void HandleValidState(benchmark::State& s) {
    seedRoom(8, false);
    StatePacket state = stateOf(3, 1);
    uint32_t sequence = 1;
    for (auto _ : s) {
        sequence = advanceSequence(sequence);
        state.stateSequence = sequence;
        handle(roomSocket, reinterpret_cast<const uint8_t*>(&state), sizeof state, sourceOf(3), clock);
    }
    if (peers[3].stateSequence != sequence)
        s.SkipWithError("state packets were not taken");
}
BENCHMARK(HandleValidState);

void HandleGarbage(benchmark::State& s) {
    seedRoom(8, false);
    uint8_t garbage[190];
    uint32_t x = 99;
    // Each byte is the low byte of x after x = x × 1103515245 + 12345, starting from 99, so every
    // run sees the same 190 bytes.
    for (uint8_t& b : garbage)
        b = uint8_t(x = x * 1103515245u + 12345u);
    for (auto _ : s) {
        // Flipping one bit each pass alternates between two contents. sourceOf(9) is not among the
        // eight seeded addresses.
        garbage[0] ^= 1;
        handle(roomSocket, garbage, sizeof garbage, sourceOf(9), clock);
    }
}
BENCHMARK(HandleGarbage);

// Everything a tick of a full room builds, stamps and hands to the send path (sends discarded).
void FullTick(benchmark::State& s) {
    seedRoom(8, true);
    LoopState loop{};
    uint64_t sent = 0;
    datagramsSent = bytesSent = 0;
    for (auto _ : s) {
        clock += 33;
        // Refreshing every peer and every dirty flag on each pass makes each tick rebuild and send
        // the full room, not just what changed since the last tick.
        for (Peer& peer : peers) {
            peer.lastSeen = clock;
            peer.rigFresh = true;
            peer.hunterRigFresh = true;
            peer.actionsResendUntil = clock + 1200;
        }
        for (bool& dirty : scene.huntersDirty)
            dirty = true;
        // Only the first 8 hunter-rig slots are marked, one per seeded player.
        for (int n = 0; n < 8; ++n)
            scene.hunterRigDirty[n] = true;
        for (bool& dirty : scene.spawnsDirty)
            dirty = true;
        tick(roomSocket, clock, loop);
        ++sent;
    }
    // Checks the room after the timed loop: 8 peers, still started, and 22 world-object batches.
    if (count() != 8 || !room.started || scene.worldObjects.batchCount() != 22)
        s.SkipWithError("the room was not full");
    // Per-tick averages: for example, 1000 datagrams over 10 ticks reports 100.
    s.counters["datagrams/tick"] = double(datagramsSent) / double(sent);
    s.counters["bytes/tick"] = double(bytesSent) / double(sent);
}
BENCHMARK(FullTick)->Unit(benchmark::kMicrosecond);

// Once a second: the full room's status as JSON.
void StatusJson(benchmark::State& s) {
    seedRoom(8, false);
    room.modeName = "Loopback";
    // The buffer holds the status JSON at its full capacity. The length from the last pass is
    // reported as the bytes counter.
    char text[statusJsonCapacity];
    size_t length = 0;
    for (auto _ : s) {
        length = formatStatusJson(clock, text, sizeof text);
        benchmark::DoNotOptimize(text);
    }
    s.counters["bytes"] = double(length);
}
BENCHMARK(StatusJson)->Unit(benchmark::kMicrosecond);

// Once a second: the status file written beside its path and renamed over it.
void StatusFileWrite(benchmark::State& s) {
    seedRoom(8, false);
    room.modeName = "Loopback";
    // mkdtemp replaces the X's in place, which is why the template is a writable array and not a
    // literal.
    char folder[] = "/tmp/korva-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        s.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = std::string(folder) + "/status.json";
    // Each pass writes the whole file again. Any result other than done marks the run as an error.
    for (auto _ : s)
        if (writeStatusFile(path.c_str(), clock) != platform::ReplaceResult::done)
            s.SkipWithError("the status file was not written");
    // Removes the file, then the now empty folder.
    std::remove(path.c_str());
    rmdir(folder);
}
BENCHMARK(StatusFileWrite)->Unit(benchmark::kMicrosecond);

// Every 20 ms with a console: one look at standard input with nothing typed.
void ConsolePoll(benchmark::State& s) {
    // Nothing is ever written to this pipe, so every read through standard input finds nothing
    // typed.
    int input[2];
    if (pipe(input) != 0) {
        s.SkipWithError("no pipe");
        return;
    }
    // Keeps the real standard input so it can be put back at 1046, after dup2 has placed the
    // pipe's read end on descriptor 0.
    const int saved = dup(0);
    dup2(input[0], 0);
    if (!platform::openConsoleInput())
        s.SkipWithError("the pipe was not taken as a console");
    char bytes[256];
    for (auto _ : s)
        benchmark::DoNotOptimize(platform::readConsoleInput(bytes, sizeof bytes));
    // Restores descriptor 0, then closes the saved copy and both ends of the pipe.
    dup2(saved, 0);
    close(saved);
    close(input[0]);
    close(input[1]);
}
BENCHMARK(ConsolePoll);

}  // namespace

// Supplies main, which runs every benchmark registered in this file.
BENCHMARK_MAIN();
