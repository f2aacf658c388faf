// The plug-in's frame in instructions: one game of a full room (eight players, 64 hunters, the full
// table of 264 world objects) runs a fixed number of frames under callgrind, once for the whole
// frame and once for each of its steps, on the room's host and on a guest. Instruction counts do
// not change with a busy machine, so they are the frame's budget; each step is split between the
// plug-in's own code and the simulated game's host-access layer (host/ and sim/).
//
//   frame_budget [--frames N] [--valgrind PATH]   runs the measurements and prints the table
//   frame_budget --play host|guest --frames N      one game's frames (what callgrind runs)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include "bench/RoomFixture.h"
#include "client/scene/HostInterface.h"
#include "client/scene/SceneFrame.h"
#include "client/scene/SceneState.h"
#include "client/scene/SceneSteps.h"
#include "client/session/SceneRecords.h"
#include "client/shell/MenuState.h"
#include "client/shell/Worker.h"
#include "platform/Clock.h"
#include "protocol/Framing.h"
#include "sim/game/Game.h"

extern "C" void InitializeASI();

namespace {

using namespace mp;

constexpr uint64_t token = 0x0123456789ABCDEFull;
constexpr uint32_t hunterCount = 64;
constexpr uint32_t warmUpFrames = 150;
constexpr uint32_t frameMs = 16;

// What the room would have handed this game's session: a started story match on the first level
// hosted by player 1, eight players walking near the start, the host's 64 hunters with their names,
// states and rigs, and the room's table of 264 objects as the level has them.
void fillSession(uint32_t ownId, const OutgoingScene& table) {
    std::lock_guard<std::mutex> hold(networkLock);
    network.token = token;
    network.playerId = ownId;
    network.serverAddress = platform::SocketAddress{platform::loopbackIp, 27920};
    World& world = network.world;
    world = makePacket<World>(kWorld);
    world.token = token;
    world.tickSequence = 1;
    world.mapRevision = 3;
    world.serverTime = 700000;
    world.hostId = 1;
    world.started = 1;
    world.storyMode = 1;
    world.map = 0;
    for (int i = 0; i < trackedDoors; ++i) world.doors[i] = DoorState{uint32_t(10 + i), 1};
    clearIncomingScene(network.incomingScene);
    IncomingScene& scene = network.incomingScene;
    roomfixture::fillPlayers(world, network.rigs, 0, world.mapRevision);
    roomfixture::fillHunters(scene, hunterCount, world.mapRevision);
    scene.hunterRigSlots = maxPlayers;  // as the session counts the slots it filled
    for (int b = 0; b < worldObjectBatches; ++b) {
        WorldObjectBatch& batch = scene.worldObjects[b];
        batch.sequence = 1;
        batch.mapRevision = world.mapRevision;
        for (int j = 0; j < objectsPerBatch; ++j) {
            WorldObject& object = batch.objects[j];
            object = table.worldObjects[b * objectsPerBatch + j];
            object.revision = 5;
        }
    }
    network.lastHeard = platform::tickCount();
}

// A 16 ms frame of the room's traffic: a snapshot and every player's rig each 33 ms (every other
// frame), the host's hunter groups and eight hunter rigs each 80 ms (every fifth).
void advance(uint32_t frame, uint64_t now) {
    std::lock_guard<std::mutex> hold(networkLock);
    World& world = network.world;
    if (frame % 2 == 0) {
        ++world.tickSequence;
        world.serverTime += 32;
        for (int slot = 0; slot < maxPlayers; ++slot) {
            WorldPlayer& p = world.players[slot];
            p.arrivalTime = world.serverTime;
            if (p.playerId != network.playerId) {
                p.pose.position.x += 0.1f;
                if (p.pose.position.x > 5) p.pose.position.x = 0;
            }
            network.rigs[slot].stateSequence++;
            network.rigs[slot].arrivalTime = world.serverTime;
        }
        network.lastHeard = now;
    }
    if (frame % 5 == 0) {
        for (HuntersPacket& group : network.incomingScene.hunters) {
            group.arrivalTime = world.serverTime;
            group.stateSequence++;
        }
        for (HunterRigPacket& rig : network.incomingScene.hunterRigs) {
            rig.stateSequence++;
            rig.arrivalTime = world.serverTime;
        }
    }
}

// One game of the room: the plug-in loaded as the loader loads it, its frame run by the game's own
// frame call; the session's records filled here instead of by the network worker.
int play(const char* role, uint32_t frames) {
    const bool host = std::strcmp(role, "host") == 0;
    const std::filesystem::path root = std::filesystem::temp_directory_path() / ("korva-frame-budget-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "ModModels");
    platform::holdClock();
    if (!sim::boot(root)) return std::fprintf(stderr, "frame_budget: the simulated game did not start\n"), 1;
    InitializeASI();
    workerStarted = true;  // the session's records are filled here
    sim::requestLevel("A01_Escape_Asylum");
    if (!sim::runFrame() || !sim::player()) return std::fprintf(stderr, "frame_budget: the level did not load\n"), 1;
    for (uint32_t i = 3; i < hunterCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "extra%02u(hunter)", i);
        const sim::Addr ped = sim::spawnHunter(name, true);
        sim::setHunterPatrol(ped, float(40 + (i % 8) * 6), float(40 + (i / 8) * 6), 4.0f);
    }
    for (int i = 0; i < 262; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "locker_%03d", i);
        if (!sim::spawnUsableObject(name, float(i % 40), 0, float(30 + i / 40))) return 1;
    }
    sim::runFrame();
    // The table as the level has it, to stand for the room's copy.
    static OutgoingScene table;
    {
        World world = makePacket<World>(kWorld);
        world.token = token;
        world.hostId = 1;
        world.mapRevision = 3;
        world.started = 1;
        static IncomingScene none;
        clearIncomingScene(none);
        resetWorldEntities();
        syncWorldObjects(world, none, 1, sample(), table, platform::tickCount());
        resetWorldEntities();
    }
    if (table.worldObjectCount != maxWorldObjects) {
        std::fprintf(stderr, "frame_budget: the object table holds %u, not %d\n", table.worldObjectCount, maxWorldObjects);
        return 1;
    }
    fillSession(host ? 1 : 2, table);
    for (uint32_t frame = 0; frame < warmUpFrames + frames; ++frame) {
        if (frame == warmUpFrames) CALLGRIND_START_INSTRUMENTATION;
        platform::skipClock(frameMs);
        advance(frame, platform::tickCount());
        if (!sim::runFrame()) return std::fprintf(stderr, "frame_budget: the game faulted: %s\n", sim::faultMessage()), 1;
    }
    CALLGRIND_STOP_INSTRUMENTATION;
    uint32_t replicas = 0;
    for (const Ghost& g : ghosts) replicas += g.ped != 0 ? 1 : 0;
    std::printf("frame_budget: %s ran %u frames with %u hunters tracked and %u replicas\n", role, frames, hunterSlots, replicas);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    std::fflush(stdout);
    std::_Exit(0);
}

// The steps of the frame and the functions that make each; a step measured as a difference names
// what it leaves out.
struct Step {
    const char* label;
    std::vector<const char*> functions;   // collected while inside any of them (none nest in another)
    std::vector<const char*> minusSteps;  // labels whose cost is taken off
};
const std::vector<Step> steps = {
    {"menuFrame (whole frame)", {"mp::menuFrame()"}, {}},
    {"sampling (sample, sampleRig)", {"mp::sample()", "mp::sampleRig()"}, {}},
    {"syncDoors", {"mp::syncDoors(*"}, {}},
    {"world objects (syncWorldObjects)", {"mp::syncWorldObjects(*"}, {}},
    {"syncScene without objects", {"mp::syncScene(*"}, {"world objects (syncWorldObjects)"}},
    {"renderWorld", {"mp::renderWorld(*"}, {}},
    {"applySceneActions", {"mp::applySceneActions(*"}, {}},
    {"menu, texts, placing, hand-off (rest)",
     {"mp::menuFrame()"},
     {"sampling (sample, sampleRig)", "syncDoors", "world objects (syncWorldObjects)", "syncScene without objects",
      "renderWorld", "applySceneActions"}},
};

struct Cost {
    double own = 0, hostLayer = 0;
};

// The library routines every part of the program calls are charged to their caller.
const char* const chargedToCaller[] = {"mem*", "__mem*", "str*", "__str*", "*pthread_mutex_*", "__GI_*", "tolower", "toupper",
                                       "__tolower*", "__toupper*", "operator new*", "operator delete*", "malloc", "free"};

// The host-access layer: host/ and the simulated game behind it, also where a library header's
// code was inlined into one of their functions.
bool hostLayer(const std::string& file, const std::string& function) {
    return file.find("/host/") != std::string::npos || file.find("/sim/") != std::string::npos ||
           function.rfind("mp::sim::", 0) == 0 || function.rfind("mp::host::", 0) == 0;
}

// Runs one game's frames under callgrind collecting inside the functions only; the cost per frame.
bool measure(const std::string& self, const std::string& valgrind, const char* role, uint32_t frames,
             const std::vector<const char*>& functions, Cost& out) {
    const std::string file = (std::filesystem::temp_directory_path() / ("korva-frame-budget-" + std::to_string(getpid()) + ".out")).string();
    std::string command = "'" + valgrind + "' --tool=callgrind --instr-atstart=no --collect-atstart=no --callgrind-out-file='" + file + "'";
    for (const char* f : functions) command += std::string(" '--toggle-collect=") + f + "'";
    for (const char* f : chargedToCaller) command += std::string(" '--fn-skip=") + f + "'";
    command += " '" + self + "' --play " + role + " --frames " + std::to_string(frames) + " > '" + file + ".log' 2>&1";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "frame_budget: callgrind failed (%s.log)\n", file.c_str());
        return false;
    }
    const std::string annotate = "callgrind_annotate --auto=no --threshold=100 --inclusive=no '" + file + "'";
    FILE* pipe = popen(annotate.c_str(), "r");
    if (!pipe) return false;
    char line[4096];
    out = Cost{};
    while (std::fgets(line, sizeof line, pipe)) {
        // "  1,234 (12.3%)  /path/file.cpp:function [object]"
        const char* at = line;
        while (*at == ' ') ++at;
        std::string digits;
        while ((*at >= '0' && *at <= '9') || *at == ',') {
            if (*at != ',') digits += *at;
            ++at;
        }
        if (digits.empty() || *at != ' ') continue;
        while (*at == ' ') ++at;
        if (*at == '(') {
            while (*at && *at != ')') ++at;
            if (*at) ++at;
            while (*at == ' ') ++at;
        }
        const std::string rest = at;
        const size_t colon = rest.find(':');
        if (colon == std::string::npos || rest.rfind("PROGRAM TOTALS", 0) == 0) continue;
        (hostLayer(rest.substr(0, colon), rest.substr(colon + 1)) ? out.hostLayer : out.own) +=
            double(std::strtoull(digits.c_str(), nullptr, 10));
    }
    pclose(pipe);
    out.own /= frames;
    out.hostLayer /= frames;
    std::remove(file.c_str());
    std::remove((file + ".log").c_str());
    return true;
}

std::string thousands(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", value);
    std::string digits = text, out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t frames = 300;
    std::string valgrind = "valgrind";
    const char* role = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) frames = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        else if (std::strcmp(argv[i], "--valgrind") == 0 && i + 1 < argc) valgrind = argv[++i];
        else if (std::strcmp(argv[i], "--play") == 0 && i + 1 < argc) role = argv[++i];
        else {
            std::fprintf(stderr, "usage: frame_budget [--frames N] [--valgrind PATH] | --play host|guest --frames N\n");
            return 2;
        }
    }
    if (frames == 0) frames = 1;
    if (role) return play(role, frames);

    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    std::printf("The plug-in's frame in a full room (8 players, %u hunters, %d world objects), instructions per frame\n"
                "over %u frames under callgrind; own: the plug-in's code, host: the simulated game's host-access layer.\n\n",
                hunterCount, maxWorldObjects, frames);
    std::printf("%-40s %12s %12s %12s   %12s %12s %12s\n", "step", "host: own", "host layer", "total", "guest: own", "host layer",
                "total");
    std::map<std::string, Cost> costs[2];
    const char* roles[2] = {"host", "guest"};
    for (int r = 0; r < 2; ++r) {
        for (const Step& step : steps) {
            // The rest is the whole frame, measured first, less the other steps.
            Cost cost;
            const bool whole = step.functions.size() == 1 && std::string(step.functions[0]) == steps[0].functions[0];
            if (whole && costs[r].count(steps[0].label)) cost = costs[r][steps[0].label];
            else if (!measure(self, valgrind, roles[r], frames, step.functions, cost)) return 1;
            for (const char* minus : step.minusSteps) {
                cost.own -= costs[r][minus].own;
                cost.hostLayer -= costs[r][minus].hostLayer;
            }
            costs[r][step.label] = cost;
        }
    }
    for (const Step& step : steps) {
        const Cost& h = costs[0][step.label];
        const Cost& g = costs[1][step.label];
        std::printf("%-40s %12s %12s %12s   %12s %12s %12s\n", step.label, thousands(h.own).c_str(), thousands(h.hostLayer).c_str(),
                    thousands(h.own + h.hostLayer).c_str(), thousands(g.own).c_str(), thousands(g.hostLayer).c_str(),
                    thousands(g.own + g.hostLayer).c_str());
    }
    return 0;
}
