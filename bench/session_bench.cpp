// The session's two hot paths without the socket: filing a full pump's worth of relayed datagrams,
// and a host's send phase with full hunter and world-object traffic (sends go to a stub).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "client/session/Network.h"
#include "protocol/Framing.h"
#include "protocol/Hash.h"

namespace {

using namespace mp;

// Every prepared datagram and the admitted session carry this token, so the receiving session sees
// all of them as belonging to the same room.
constexpr uint64_t token = 0x0123456789ABCDEFull;
constexpr uint32_t ownId = 1;
constexpr uint32_t hostId = 2;
constexpr uint32_t mapRevision = 4;
constexpr uint8_t matchMap = 0;
constexpr platform::SocketAddress room{platform::loopbackIp, 27920};

// Running total of bytes the stub was asked to send; BM_HostSendPhase zeroes it before its loop
// and divides it by the iteration count.
size_t sentBytes = 0;
// Send hook standing in for the socket: it only adds the length to sentBytes and reports success,
// so no send ever fails.
bool countSend(void*, const void*, size_t length, const platform::SocketAddress&) {
    sentBytes += length;
    return true;
}

Pose activePose(float x) {
    Pose pose{};
    pose.position = Vec{x, 0.0f, 0.0f};
    pose.rotation.w = 1.0f;
    pose.active = 1;
    pose.health = 100.0f;
    pose.map = matchMap;
    return pose;
}

// Every bone slot is filled, and the hash is computed from the same ids the bones carry, so the
// hash and the bone ids agree.
Rig fullRig() {
    Rig rig{};
    rig.boneCount = maxBones;
    int16_t ids[maxBones];
    for (int i = 0; i < maxBones; ++i) {
        ids[i] = int16_t(i);
        rig.bones[i].id = ids[i];
        rig.bones[i].rotation.w = 32767;
        rig.bones[i].offset[1] = int16_t(100 + i);
    }
    rig.hash = skeletonHash(ids, maxBones);
    return rig;
}

HunterState liveHunter(int i) {
    HunterState hunter{};
    hunter.position = Vec{float(i), 0.0f, 2.0f};
    hunter.rotation.w = 32767;
    hunter.health = 80.0f;
    hunter.state = 1;
    hunter.weapon = 12;
    hunter.clip = 0xABCD0000u + uint32_t(i);
    hunter.clipTime = 250;
    hunter.activity = 2;
    return hunter;
}

Action damage(uint32_t id) {
    Action action{};
    action.id = id;
    action.type = 1;
    // Spreads subjects over 1 to 128 and never 0; for example, id 205 gives 1 + 205 % 128 = 78.
    action.subject = uint8_t(1 + id % 128);
    action.value1 = 20.0f;
    return action;
}

// Names are zero-padded to three digits, so object 7 is named door_block_007.
WorldObject object(int i, uint32_t revision) {
    WorldObject o{};
    std::snprintf(o.name, sizeof o.name, "door_block_%03d", i);
    o.revision = revision;
    o.position = Vec{float(i), 1.0f, 2.0f};
    o.objectClass = 1;
    o.state = 1;
    return o;
}

HunterIdentity identity(int i) {
    HunterIdentity entry{};
    std::snprintf(entry.primaryName, sizeof entry.primaryName, "guard_%03d", i);
    std::snprintf(entry.secondaryName, sizeof entry.secondaryName, "guard_model_%d", i % 4);
    return entry;
}

// Every slot holds a player, with ids 1 to maxPlayers, so both ownId and hostId are present in the
// room.
World roomSnapshot() {
    World world = makePacket<World>(kWorld);
    world.token = token;
    world.tickSequence = 1;
    world.hostId = hostId;
    world.mapRevision = mapRevision;
    world.started = 1;
    world.map = matchMap;
    for (int slot = 0; slot < maxPlayers; ++slot) {
        WorldPlayer& player = world.players[slot];
        player.playerId = uint32_t(slot + 1);
        std::snprintf(player.name, sizeof player.name, "Player%d", slot + 1);
        player.pose = activePose(float(slot));
    }
    return world;
}

// A session admitted to a full room that runs a match; ownId is this machine's player.
std::unique_ptr<Network> admitted(uint32_t host) {
    auto network = std::make_unique<Network>();
    network->setSendHook(countSend, nullptr);
    network->setName("Bench");
    network->serverAddress = room;
    network->token = token;
    network->playerId = ownId;
    network->lastHeard = 1000;
    World world = roomSnapshot();
    world.hostId = host;
    network->receiveDatagram(&world, sizeof world, room, 1000);
    return network;
}

// One prepared datagram and where its sequence sits, so each round can present newer ones.
struct Prepared {
    std::vector<uint8_t> bytes;
    size_t sequenceAt;
};

template <class P>
Prepared prepare(const P& packet, size_t sequenceAt) {
    // Copies the packet's raw bytes exactly as laid out in memory, padding included, so the bench
    // can patch the sequence field in place later.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&packet);
    return Prepared{std::vector<uint8_t>(bytes, bytes + sizeof packet), sequenceAt};
}

// 64 relayed datagrams as a busy room sends them in one pump, nearly all of full size.
std::vector<Prepared> busyPump() {
    std::vector<Prepared> out;
    out.push_back(prepare(roomSnapshot(), offsetof(World, tickSequence)));
    for (uint32_t sender = 2; sender <= maxPlayers; ++sender) {
        RigPacket rig = makePacket<RigPacket>(kRigDown);
        rig.token = token;
        rig.senderId = sender;
        rig.mapRevision = mapRevision;
        rig.rig = fullRig();
        out.push_back(prepare(rig, offsetof(RigPacket, stateSequence)));

        ActionsPacket actions = makePacket<ActionsPacket>(kActionsDown);
        actions.token = token;
        actions.senderId = sender;
        actions.mapRevision = mapRevision;
        for (int i = 0; i < actionsPerPacket; ++i) actions.actions[i] = damage(sender * 100 + uint32_t(i));
        out.push_back(prepare(actions, offsetof(ActionsPacket, stateSequence)));
    }
    for (int group = 0; group < hunterGroups; ++group) {
        HuntersPacket hunters = makePacket<HuntersPacket>(kHuntersDown);
        hunters.token = token;
        hunters.senderId = hostId;
        hunters.mapRevision = mapRevision;
        hunters.group = uint8_t(group);
        for (int i = 0; i < huntersPerGroup; ++i) hunters.hunters[i] = liveHunter(group * huntersPerGroup + i);
        out.push_back(prepare(hunters, offsetof(HuntersPacket, stateSequence)));
    }
    for (int group = 0; group < identityGroups; ++group) {
        HunterIdentityPacket identities = makePacket<HunterIdentityPacket>(kIdentitiesDown);
        identities.token = token;
        identities.hostId = hostId;
        identities.mapRevision = mapRevision;
        identities.group = uint8_t(group);
        // The last identity group may be only partly used; entries past maxHunters stay zeroed.
        for (int i = 0; i < identitiesPerGroup && group * identitiesPerGroup + i < maxHunters; ++i)
            identities.entries[i] = identity(group * identitiesPerGroup + i);
        out.push_back(prepare(identities, offsetof(HunterIdentityPacket, stateSequence)));
    }
    for (int batch = 0; batch < worldObjectBatches; ++batch) {
        WorldObjectBatch objects = makePacket<WorldObjectBatch>(kWorldObjectsDown);
        objects.token = token;
        objects.mapRevision = mapRevision;
        objects.batch = uint8_t(batch);
        for (int i = 0; i < objectsPerBatch; ++i) objects.objects[i] = object(batch * objectsPerBatch + i, 7);
        out.push_back(prepare(objects, offsetof(WorldObjectBatch, sequence)));
    }
    // Stops as soon as the pump is full. If the earlier packets already reach datagramsPerPump, no
    // hunter rig is added.
    for (int i = 0; out.size() < size_t(datagramsPerPump); ++i) {
        HunterRigPacket rig = makePacket<HunterRigPacket>(kHunterRigDown);
        rig.token = token;
        rig.senderId = hostId;
        rig.mapRevision = mapRevision;
        rig.hunter = uint8_t(1 + i);
        rig.mode = 1;
        rig.hunterState = liveHunter(i);
        rig.rig = fullRig();
        out.push_back(prepare(rig, offsetof(HunterRigPacket, stateSequence)));
    }
    return out;
}

void BM_ReceiveFullPump(benchmark::State& state) {
    std::unique_ptr<Network> network = admitted(hostId);
    std::vector<Prepared> datagrams = busyPump();
    uint32_t sequence = 1;
    uint64_t now = 2000;
    for (auto _ : state) {
        // One sequence and one clock step of 33 per round, written into every datagram, so each
        // round is the same set of packets with a newer sequence.
        sequence += 1;
        now += 33;
        for (Prepared& d : datagrams) {
            // Patches the sequence field in place, so the byte vectors are built once and reused
            // in every round.
            std::memcpy(d.bytes.data() + d.sequenceAt, &sequence, sizeof sequence);
            network->receiveDatagram(d.bytes.data(), d.bytes.size(), room, now);
        }
    }
    // Both the world and the first hunter rig must hold the sequence of the last round; otherwise
    // the final round's datagrams did not reach the session's state.
    if (network->world.tickSequence != sequence || network->incomingScene.hunterRigs[0].stateSequence != sequence)
        state.SkipWithError("the datagrams were not filed");
    // One item is one datagram, so the reported rate counts datagrams per second, not pumps.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(datagrams.size()));
}
BENCHMARK(BM_ReceiveFullPump)->Unit(benchmark::kMicrosecond);

void BM_HostSendPhase(benchmark::State& state) {
    // This session is the host, so its send phase includes the host-only hunters, hunter rigs,
    // identities and world objects.
    std::unique_ptr<Network> network = admitted(ownId);
    OutgoingScene& out = network->outgoingScene;
    // Every outgoing table is filled to its maximum, so each tick sends the largest traffic the
    // session can produce.
    out.worldObjectCount = maxWorldObjects;
    for (int i = 0; i < maxWorldObjects; ++i) out.worldObjects[i] = object(i, 0);
    out.hunterIdentityCount = maxHunters;
    for (int i = 0; i < maxHunters; ++i) out.hunterIdentities[i] = identity(i);
    out.hunterCount = maxHunters;
    for (int group = 0; group < hunterGroups; ++group)
        for (int i = 0; i < huntersPerGroup; ++i) out.hunters[group].hunters[i] = liveHunter(group * huntersPerGroup + i);
    for (int i = 0; i < maxPlayers; ++i) {
        out.hunterRigs[i].hunter = uint8_t(1 + i);
        out.hunterRigs[i].mode = 1;
        out.hunterRigs[i].hunterState = liveHunter(i);
        out.hunterRigs[i].rig = fullRig();
    }
    for (int i = 0; i < actionsPerPacket; ++i) out.actions.actions[i] = damage(uint32_t(1 + i));
    out.props.propState = 1;
    out.checkpoint.mapRevision = mapRevision;
    out.checkpoint.checkpointId = 77;
    out.checkpoint.checkpointSequence = 3;
    out.checkpoint.rotation.w = 1.0f;
    network->localRig = fullRig();
    const Pose pose = activePose(3.0f);

    uint64_t now = 2000;
    // Zeroed after admitted() returns, so only bytes sent inside the timed loop are counted.
    sentBytes = 0;
    for (auto _ : state) {
        now += 1000;   // every timer is due: a tick with identities, hunters and hunter rigs
        // lastHeard moves along with now, so at every tick the room looks as if it was just heard
        // from.
        network->lastHeard = now;
        network->sendPhase(pose, now);
    }
    // Average number of bytes handed to the stub per send phase.
    state.counters["bytes_per_tick"] = double(sentBytes) / double(state.iterations());
}
BENCHMARK(BM_HostSendPhase)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
