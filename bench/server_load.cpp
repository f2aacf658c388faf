// Load run: 8 room clients at 30 Hz against the real KRVServer for about 10 seconds, reporting the
// server's CPU use (percent of one core and per tick) and resident memory, without and with the
// operator console and status file. Loopback only, bounded in time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Paths.h"
#include "protocol/Framing.h"
#include "protocol/Sequence.h"
#include "support/ChildProcess.h"
#include "support/RoomClient.h"

using namespace mp;
using namespace mp::test;

namespace {

// CPU time pid has used, in seconds, at nanosecond resolution (the scheduler's own account; the
// clock-tick figures of /proc/PID/stat are too coarse for a few percent of one core).
double cpuSeconds(int pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/schedstat", pid);
    FILE* file = std::fopen(path, "r");
    if (file == nullptr)
        return 0;
    unsigned long long ns = 0;
    const int read = std::fscanf(file, "%llu", &ns);
    std::fclose(file);
    return read == 1 ? double(ns) / 1e9 : 0;
}

double residentKiB(int pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", pid);
    FILE* file = std::fopen(path, "r");
    if (file == nullptr)
        return 0;
    char line[256];
    double kib = 0;
    while (std::fgets(line, sizeof line, file))
        if (std::sscanf(line, "VmRSS: %lf kB", &kib) == 1)
            break;
    std::fclose(file);
    return kib;
}

template <class P>
void sendPacket(RoomClient& client, P& packet) {
    packet.token = client.token;
    sendRaw(client, &packet, sizeof packet);
}

uint32_t playersIn(const World& world) {
    uint32_t n = 0;
    for (const WorldPlayer& player : world.players)
        n += player.playerId != 0 ? 1 : 0;
    return n;
}

// Arg 0: the plain room. Arg 1: the same room with the operator console reading a pipe and the
// status file rewritten every second, so the two runs side by side give the cost of both.
void LoadRun(benchmark::State& s) {
    const bool operatorFeatures = s.range(0) == 1;
    const std::string server = (platform::executableFolder() / "KRVServer").string();
    const uint16_t port = freeLoopbackPort();
    std::vector<std::string> args = {"--port", std::to_string(port)};
    char statusFolder[] = "/tmp/korva-load-XXXXXX";
    std::string statusPath;
    if (operatorFeatures) {
        if (mkdtemp(statusFolder) == nullptr) {
            s.SkipWithError("no temporary folder");
            return;
        }
        statusPath = std::string(statusFolder) + "/status.json";
        args.push_back("--status");
        args.push_back(statusPath);
    }
    ChildProcess process;
    if (!spawnChild(process, server, args, operatorFeatures ? ChildInput::pipe : ChildInput::devNull) ||
        !waitForOutput(process, "players\n", 5000)) {
        s.SkipWithError("KRVServer did not start");
        stopChild(process);
        return;
    }
    std::deque<RoomClient> clients(8);
    for (int i = 0; i < 8; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "load%d", i);
        if (!openClient(clients[i], {platform::loopbackIp, port}, name) || joinRoom(clients[i], nullptr, 3000) != 4) {
            s.SkipWithError("a client could not join");
            stopChild(process);
            return;
        }
    }
    RoomClient& host = clients[0];
    sendStart(host, 0, false, false);
    // The measured span begins once every client sees the started match with all eight players.
    const uint64_t readyBy = platform::tickCount() + 5000;
    for (bool ready = false; !ready;) {
        ready = true;
        for (int i = 0; i < 8; ++i) {
            sendState(clients[i], activePose(0, float(i), 0, 0));
            drain(clients[i]);
            ready = ready && clients[i].world.started == 1 && playersIn(clients[i].world) == 8;
        }
        if (platform::tickCount() > readyBy) {
            s.SkipWithError("the room did not fill");
            stopChild(process);
            return;
        }
        platform::sleepMs(33);
    }

    // Prepared traffic: every client sends state and rig; the host also its hunters, hunter rigs,
    // identities and world objects; everyone an actions packet now and then.
    RigPacket rig = makePacket<RigPacket>(kRigUp);
    rig.rig.hash = 5;
    rig.rig.boneCount = maxBones;
    for (int k = 0; k < maxBones; ++k) {
        rig.rig.bones[k].id = int16_t(k);
        rig.rig.bones[k].rotation.w = 32767;
    }
    HuntersPacket hunters = makePacket<HuntersPacket>(kHuntersUp);
    for (HunterState& h : hunters.hunters) {
        h.position = Vec{3, 0, 0};
        h.health = 100;
        h.state = 1;
    }
    HunterRigPacket hunterRig = makePacket<HunterRigPacket>(kHunterRigUp);
    hunterRig.mode = 1;
    hunterRig.hunterState = hunters.hunters[0];
    hunterRig.rig = rig.rig;
    HunterIdentityPacket identities = makePacket<HunterIdentityPacket>(kIdentitiesUp);
    WorldObjectBatch objects = makePacket<WorldObjectBatch>(kWorldObjectsUp);
    ActionsPacket actions = makePacket<ActionsPacket>(kActionsUp);

    uint64_t traffic = 0;
    uint32_t actionId = 0;
    for (auto _ : s) {
        const uint64_t began = platform::tickCount();
        const double cpuBefore = cpuSeconds(process.pid);
        drain(clients[7]);
        const uint32_t firstTick = clients[7].world.tickSequence;
        const uint32_t worldsBefore = clients[7].worldsReceived;
        uint64_t nextTick = began;
        uint32_t fewestPlayers = 8;
        uint64_t nextCommand = began + 1000;
        for (int frame = 0; platform::tickCount() < began + 10000; ++frame) {
            // The deque keeps clients in separate blocks: a client's index is counted, never
            // taken from the distance between addresses.
            for (int i = 0; i < 8; ++i) {
                RoomClient& c = clients[i];
                const uint32_t revision = c.world.mapRevision;
                sendState(c, activePose(0, float(i), 0, 0));
                rig.stateSequence = c.stateSequence;
                rig.mapRevision = revision;
                sendPacket(c, rig);
                traffic += 2;
                if (frame % 10 == i) {
                    actions.stateSequence = c.stateSequence;
                    actions.mapRevision = revision;
                    actionId = advanceSequence(actionId);
                    actions.actions[0] = Action{};
                    actions.actions[0].id = actionId;
                    actions.actions[0].type = 9;
                    actions.actions[0].subject = 10;
                    sendPacket(c, actions);
                    ++traffic;
                }
            }
            const uint32_t sequence = host.stateSequence, revision = host.world.mapRevision;
            for (uint8_t g = 0; g < hunterGroups; ++g) {
                hunters.stateSequence = sequence;
                hunters.mapRevision = revision;
                hunters.group = g;
                sendPacket(host, hunters);
            }
            for (uint8_t n = 1; n <= 8; ++n) {
                hunterRig.stateSequence = sequence;
                hunterRig.mapRevision = revision;
                hunterRig.hunter = n;
                sendPacket(host, hunterRig);
            }
            objects.sequence = sequence;
            objects.mapRevision = revision;
            objects.batch = uint8_t(frame % worldObjectBatches);
            std::snprintf(objects.objects[0].name, entityNameSize, "object_%d", frame % worldObjectBatches);
            objects.objects[0].objectClass = 1;
            objects.objects[0].state = uint8_t(1 + frame / 30 % 2);
            objects.objects[0].extra = 1;
            sendPacket(host, objects);
            if (frame % 30 == 0) {
                for (uint8_t g = 0; g < identityGroups; ++g) {
                    identities.stateSequence = sequence;
                    identities.mapRevision = revision;
                    identities.group = g;
                    for (int k = 0; k < identitiesPerGroup && g * identitiesPerGroup + k < maxHunters; ++k) {
                        std::snprintf(identities.entries[k].primaryName, identityNameSize, "h%d", g * 10 + k);
                        std::memcpy(identities.entries[k].secondaryName, "cell", 5);
                    }
                    sendPacket(host, identities);
                }
            }
            traffic += 14;
            for (RoomClient& c : clients)
                drain(c);
            const uint32_t present = playersIn(clients[7].world);
            fewestPlayers = present < fewestPlayers ? present : fewestPlayers;
            // An operator glancing at the room once a second.
            if (operatorFeatures && platform::tickCount() >= nextCommand) {
                writeToChild(process, "status\n");
                nextCommand += 1000;
            }
            nextTick += 33;
            const uint64_t nowMs = platform::tickCount();
            if (nextTick > nowMs)
                platform::sleepMs(uint32_t(nextTick - nowMs));
        }
        const double cpu = cpuSeconds(process.pid) - cpuBefore;
        const double seconds = double(platform::tickCount() - began) / 1000.0;
        const uint32_t ticks = clients[7].world.tickSequence - firstTick;
        // Every figure is per second of a span in which all eight clients played throughout.
        if (fewestPlayers != 8) {
            s.SkipWithError("a client dropped out of the room during the run");
            break;
        }
        s.counters["server_cpu_percent"] = 100.0 * cpu / seconds;
        s.counters["server_us_per_tick"] = ticks != 0 ? 1e6 * cpu / double(ticks) : 0.0;
        s.counters["server_rss_MiB"] = residentKiB(process.pid) / 1024.0;
        s.counters["client_datagrams_per_s"] = double(traffic) / seconds;
        s.counters["server_ticks_per_s"] = double(ticks) / seconds;
        s.counters["worlds_received_per_s"] = double(clients[7].worldsReceived - worldsBefore) / seconds;
        s.counters["match_started"] = clients[7].world.started;
    }
    if (operatorFeatures) {
        collectOutput(process);
        if (process.out.find("Players: 8 of 8") == std::string::npos)
            s.SkipWithError("the console did not answer status");
    }
    for (RoomClient& c : clients)
        closeClient(c);
    stopChild(process);
    if (operatorFeatures) {
        std::remove(statusPath.c_str());
        rmdir(statusFolder);
    }
}
BENCHMARK(LoadRun)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
