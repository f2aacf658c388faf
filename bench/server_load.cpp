// Load run: two real KRVServer rooms of 8 clients at 30 Hz each for about 10 seconds, one plain and
// one with the operator console and status file (LoadRun) or with its web page open and polling
// (WebRun), reporting each server's CPU use (percent of one core and per tick) and resident memory.
// Loopback only, bounded in time.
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
#include "support/HttpProbe.h"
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

// What a room runs besides the game: nothing, the operator console and status file, or the web
// side with its page open.
enum class Extras { none, console, web };

// One KRVServer with its eight clients. An operator room also reads a console on a pipe (asked
// for its status once a second) and rewrites its status file every second; a web room serves its
// page, which polls for the room's data as the page does.
struct LoadRoom {
    bool operatorFeatures = false;
    uint16_t webPort = 0;
    std::string authorization;
    ChildProcess process;
    std::deque<RoomClient> clients = std::deque<RoomClient>(8);
    char folder[32] = "/tmp/korva-load-XXXXXX";
    bool madeFolder = false;
    std::string statusPath;
    // The measured span.
    double cpuBefore = 0;
    uint32_t firstTick = 0, worldsBefore = 0, fewestPlayers = 8;
    uint64_t traffic = 0;
};

// Starts the server and fills its room with a started match; null on success, else why not.
const char* openRoom(LoadRoom& room, bool operatorFeatures, Extras extras = Extras::none) {
    operatorFeatures = operatorFeatures || extras == Extras::console;
    room.operatorFeatures = operatorFeatures;
    const std::string server = (platform::executableFolder() / "KRVServer").string();
    const uint16_t port = freeLoopbackPort();
    std::vector<std::string> args = {"--port", std::to_string(port)};
    if (operatorFeatures) {
        if (mkdtemp(room.folder) == nullptr)
            return "no temporary folder";
        room.madeFolder = true;
        room.statusPath = std::string(room.folder) + "/status.json";
        args.push_back("--status");
        args.push_back(room.statusPath);
    }
    if (extras == Extras::web) {
        args.push_back("--web");
        args.push_back("127.0.0.1:0");
    }
    if (!spawnChild(room.process, server, args, operatorFeatures ? ChildInput::pipe : ChildInput::devNull) ||
        !waitForOutput(room.process, "players\n", 5000))
        return "KRVServer did not start";
    if (extras == Extras::web) {
        const std::string marker = "Web page: http://127.0.0.1:";
        if (!waitForOutput(room.process, "(the token is shown only this once)", 5000))
            return "the web side did not start";
        const size_t at = room.process.out.find(marker) + marker.size();
        room.webPort = uint16_t(std::stoul(room.process.out.substr(at)));
        room.authorization = "Bearer " + room.process.out.substr(room.process.out.find("#token=", at) + 7, 64);
    }
    for (int i = 0; i < 8; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "load%d", i);
        if (!openClient(room.clients[i], {platform::loopbackIp, port}, name) ||
            joinRoom(room.clients[i], nullptr, 3000) != 4)
            return "a client could not join";
    }
    sendStart(room.clients[0], 0, false, false);
    // The measured span begins once every client sees the started match with all eight players.
    const uint64_t readyBy = platform::tickCount() + 5000;
    for (bool ready = false; !ready;) {
        ready = true;
        for (int i = 0; i < 8; ++i) {
            sendState(room.clients[i], activePose(0, float(i), 0, 0));
            drain(room.clients[i]);
            ready = ready && room.clients[i].world.started == 1 && playersIn(room.clients[i].world) == 8;
        }
        if (platform::tickCount() > readyBy)
            return "the room did not fill";
        platform::sleepMs(33);
    }
    return nullptr;
}

void closeRoom(LoadRoom& room) {
    for (RoomClient& c : room.clients)
        closeClient(c);
    stopChild(room.process);
    if (room.madeFolder) {
        std::remove(room.statusPath.c_str());
        rmdir(room.folder);
    }
}

// Prepared traffic: every client sends state and rig; the host also its hunters, hunter rigs,
// identities and world objects; everyone an actions packet now and then.
struct Traffic {
    RigPacket rig = makePacket<RigPacket>(kRigUp);
    HuntersPacket hunters = makePacket<HuntersPacket>(kHuntersUp);
    HunterRigPacket hunterRig = makePacket<HunterRigPacket>(kHunterRigUp);
    HunterIdentityPacket identities = makePacket<HunterIdentityPacket>(kIdentitiesUp);
    WorldObjectBatch objects = makePacket<WorldObjectBatch>(kWorldObjectsUp);
    ActionsPacket actions = makePacket<ActionsPacket>(kActionsUp);
    uint32_t actionId = 0;

    Traffic() {
        rig.rig.hash = 5;
        rig.rig.boneCount = maxBones;
        for (int k = 0; k < maxBones; ++k) {
            rig.rig.bones[k].id = int16_t(k);
            rig.rig.bones[k].rotation.w = 32767;
        }
        for (HunterState& h : hunters.hunters) {
            h.position = Vec{3, 0, 0};
            h.health = 100;
            h.state = 1;
        }
        hunterRig.mode = 1;
        hunterRig.hunterState = hunters.hunters[0];
        hunterRig.rig = rig.rig;
    }

    void playFrame(LoadRoom& room, int frame) {
        std::deque<RoomClient>& clients = room.clients;
        // The deque keeps clients in separate blocks: a client's index is counted, never taken
        // from the distance between addresses.
        for (int i = 0; i < 8; ++i) {
            RoomClient& c = clients[i];
            const uint32_t revision = c.world.mapRevision;
            sendState(c, activePose(0, float(i), 0, 0));
            rig.stateSequence = c.stateSequence;
            rig.mapRevision = revision;
            sendPacket(c, rig);
            room.traffic += 2;
            if (frame % 10 == i) {
                actions.stateSequence = c.stateSequence;
                actions.mapRevision = revision;
                actionId = advanceSequence(actionId);
                actions.actions[0] = Action{};
                actions.actions[0].id = actionId;
                actions.actions[0].type = 9;
                actions.actions[0].subject = 10;
                sendPacket(c, actions);
                ++room.traffic;
            }
        }
        RoomClient& host = clients[0];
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
        room.traffic += 14;
        for (RoomClient& c : clients)
            drain(c);
        const uint32_t present = playersIn(clients[7].world);
        room.fewestPlayers = present < room.fewestPlayers ? present : room.fewestPlayers;
    }
};

void beginSpan(LoadRoom& room) {
    room.cpuBefore = cpuSeconds(room.process.pid);
    drain(room.clients[7]);
    room.firstTick = room.clients[7].world.tickSequence;
    room.worldsBefore = room.clients[7].worldsReceived;
    room.fewestPlayers = 8;
    room.traffic = 0;
}

// The figures of one room over a span of seconds; false when a client dropped out, since then the
// room did less work than the figures would claim.
bool report(benchmark::State& s, LoadRoom& room, const char* prefix, double seconds, double& usPerTick) {
    const double cpu = cpuSeconds(room.process.pid) - room.cpuBefore;
    const uint32_t ticks = room.clients[7].world.tickSequence - room.firstTick;
    if (room.fewestPlayers != 8)
        return false;
    const std::string p = prefix;
    usPerTick = ticks != 0 ? 1e6 * cpu / double(ticks) : 0.0;
    s.counters[p + "cpu_percent"] = 100.0 * cpu / seconds;
    s.counters[p + "us_per_tick"] = usPerTick;
    s.counters[p + "rss_MiB"] = residentKiB(room.process.pid) / 1024.0;
    s.counters[p + "ticks_per_s"] = double(ticks) / seconds;
    s.counters[p + "worlds_received_per_s"] = double(room.clients[7].worldsReceived - room.worldsBefore) / seconds;
    s.counters[p + "client_datagrams_per_s"] = double(room.traffic) / seconds;
    return true;
}

// Two rooms played at the same time under the same load, so that the machine's own ups and downs
// fall on both: a plain room, and one with the operator console and the status file.
void LoadRun(benchmark::State& s) {
    LoadRoom plain, watched;
    // The room opened second runs a few percent dearer even when both are plain (measured with
    // both rooms plain), so the order alternates from one repetition to the next.
    static int run = 0;
    const bool watchedFirst = run++ % 2 == 1;
    const char* problem = watchedFirst ? openRoom(watched, true) : openRoom(plain, false);
    if (problem == nullptr)
        problem = watchedFirst ? openRoom(plain, false) : openRoom(watched, true);
    if (problem != nullptr) {
        s.SkipWithError(problem);
        closeRoom(plain);
        closeRoom(watched);
        return;
    }
    Traffic traffic;
    for (auto _ : s) {
        const uint64_t began = platform::tickCount();
        beginSpan(plain);
        beginSpan(watched);
        uint64_t nextTick = began;
        uint64_t nextCommand = began + 1000;
        for (int frame = 0; platform::tickCount() < began + 10000; ++frame) {
            // Alternate which room goes first, so neither is always served late.
            traffic.playFrame(frame % 2 == 0 ? plain : watched, frame);
            traffic.playFrame(frame % 2 == 0 ? watched : plain, frame);
            // An operator glancing at the room once a second.
            if (platform::tickCount() >= nextCommand) {
                writeToChild(watched.process, "status\n");
                nextCommand += 1000;
            }
            nextTick += 33;
            const uint64_t nowMs = platform::tickCount();
            if (nextTick > nowMs)
                platform::sleepMs(uint32_t(nextTick - nowMs));
        }
        const double seconds = double(platform::tickCount() - began) / 1000.0;
        double plainCost = 0, watchedCost = 0;
        // Every figure is per second of a span in which all eight clients of each room played.
        if (!report(s, plain, "plain_", seconds, plainCost) || !report(s, watched, "operator_", seconds, watchedCost)) {
            s.SkipWithError("a client dropped out of a room during the run");
            break;
        }
        s.counters["operator_cost_ratio"] = plainCost > 0 ? watchedCost / plainCost : 0.0;
        s.counters["match_started"] = plain.clients[7].world.started + watched.clients[7].world.started;
    }
    collectOutput(watched.process);
    if (watched.process.out.find("Players: 8 of 8") == std::string::npos)
        s.SkipWithError("the console did not answer status");
    closeRoom(plain);
    closeRoom(watched);
}
BENCHMARK(LoadRun)->Iterations(1)->Unit(benchmark::kSecond);

// The same two rooms, one plain and one with its web page open: the page asks for the room's data
// every 400 ms (as the page's script does) and a monitor scrapes the metrics and the health check
// every 5 s. The web room's CPU per tick over the plain room's is web_cost_ratio.
void WebRun(benchmark::State& s) {
    LoadRoom plain, web;
    static int run = 0;
    const bool webFirst = run++ % 2 == 1;
    const char* problem = webFirst ? openRoom(web, false, Extras::web) : openRoom(plain, false);
    if (problem == nullptr)
        problem = webFirst ? openRoom(plain, false) : openRoom(web, false, Extras::web);
    if (problem != nullptr) {
        s.SkipWithError(problem);
        closeRoom(plain);
        closeRoom(web);
        return;
    }
    Traffic traffic;
    for (auto _ : s) {
        const uint64_t began = platform::tickCount();
        beginSpan(plain);
        beginSpan(web);
        uint64_t nextTick = began;
        uint64_t nextPoll = began;
        uint64_t nextScrape = began;
        int polls = 0, answered = 0;
        for (int frame = 0; platform::tickCount() < began + 10000; ++frame) {
            traffic.playFrame(frame % 2 == 0 ? plain : web, frame);
            traffic.playFrame(frame % 2 == 0 ? web : plain, frame);
            const uint64_t now = platform::tickCount();
            if (now >= nextPoll) {
                nextPoll += 400;
                ++polls;
                answered += httpGet(web.webPort, "/room.json", web.authorization).status == 200 ? 1 : 0;
            }
            if (now >= nextScrape) {
                nextScrape += 5000;
                ++polls;
                answered += httpGet(web.webPort, "/metrics", web.authorization).status == 200 ? 1 : 0;
                ++polls;
                answered += httpGet(web.webPort, "/healthz").status == 200 ? 1 : 0;
            }
            nextTick += 33;
            const uint64_t nowMs = platform::tickCount();
            if (nextTick > nowMs)
                platform::sleepMs(uint32_t(nextTick - nowMs));
        }
        const double seconds = double(platform::tickCount() - began) / 1000.0;
        double plainCost = 0, webCost = 0;
        if (!report(s, plain, "plain_", seconds, plainCost) || !report(s, web, "web_", seconds, webCost)) {
            s.SkipWithError("a client dropped out of a room during the run");
            break;
        }
        if (answered != polls) {
            s.SkipWithError("the web page did not answer every poll");
            break;
        }
        s.counters["web_polls"] = polls;
        s.counters["web_cost_ratio"] = plainCost > 0 ? webCost / plainCost : 0.0;
    }
    closeRoom(plain);
    closeRoom(web);
}
BENCHMARK(WebRun)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
