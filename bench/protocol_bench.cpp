// Receive-path cost: classify a datagram, then run every record check its kind needs.
#include <benchmark/benchmark.h>

#include <cstring>

#include "protocol/CheckpointSync.h"
#include "protocol/Framing.h"
#include "protocol/Hash.h"
#include "protocol/Strings.h"
#include "protocol/Validators.h"

namespace {

using namespace mp;

// Reads the datagram bytes in place as packet type P, with no copy and no size check.
// acceptDatagram calls this only after classifyDatagram has returned the kind that goes with P.
template <class P>
const P& view(const uint8_t* data) {
    return *reinterpret_cast<const P*>(data);
}

// Classification plus the full set of checks the server applies to the kind; true when all pass.
bool acceptDatagram(const uint8_t* data, size_t length) {
    // The kind comes from classifyDatagram alone, so a datagram it does not recognise falls to
    // default and is rejected before any per-record check runs.
    switch (classifyDatagram(data, length)) {
        case kState: {
            const StatePacket& p = view<StatePacket>(data);
            return validPose(p.pose) && validPlayerName(p.name);
        }
        case kRigUp: return validRig(view<RigPacket>(data).rig);
        case kPropsUp: {
            const PropsPacket& p = view<PropsPacket>(data);
            for (const SwingState& swing : p.swings)
                if (!validSwing(swing)) return false;
            // Every swing must pass, and then propState may only be 0, 1 or 2.
            return p.propState <= 2;
        }
        case kHuntersUp: {
            for (const HunterState& hunter : view<HuntersPacket>(data).hunters)
                if (!validHunter(hunter)) return false;
            return true;
        }
        case kHunterRigUp: {
            const HunterRigPacket& p = view<HunterRigPacket>(data);
            return validHunter(p.hunterState) && validRig(p.rig);
        }
        case kActionsUp: {
            // Unlike the other loops, this one has no early exit: `&=` makes every action go
            // through validAction even after one fails, so the cost does not depend on where a bad
            // action sits.
            bool all = true;
            for (const Action& action : view<ActionsPacket>(data).actions) all &= validAction(action);
            return all;
        }
        case kIdentitiesUp: {
            for (const HunterIdentity& identity : view<HunterIdentityPacket>(data).entries)
                if (!validHunterIdentity(identity)) return false;
            return true;
        }
        case kWorldObjectsUp: {
            for (const WorldObject& object : view<WorldObjectBatch>(data).objects)
                if (!validWorldObject(object)) return false;
            return true;
        }
        case kInteract: {
            const PacketEntityInteract& p = view<PacketEntityInteract>(data);
            // The name must be printable over its whole buffer. The stored hash must equal
            // foldedNameHash64 of those same bytes, which is how the fixture at 185 fills it.
            return printableText(p.name, sizeof p.name) && p.nameHash == foldedNameHash64(p.name, sizeof p.name);
        }
        case kCheckpoint: {
            const PacketCheckpointReached& p = view<PacketCheckpointReached>(data);
            // The packet's own mapRevision is passed as the expected revision, so the revision
            // always matches here.
            return validCheckpoint(p, p.mapRevision);
        }
        default: return false;
    }
}

// A fixed pose for the state fixture. The rotation components square to 0.36 + 0.64 = 1.
Pose pose() {
    Pose p{};
    p.position = {100, 2, -300};
    p.rotation = {0, 0.6f, 0, 0.8f};
    p.active = 1;
    p.health = 100;
    std::strcpy(p.skin, "some_avatar_name.mdl");
    p.map = 3;
    return p;
}

Rig rig() {
    Rig r{};
    r.hash = 0xABCDEF;
    r.boneCount = maxBones;
    // Every bone slot is filled, with ids 1000, 1001 and so on. The rotation's integer components
    // square and add to about 32767².
    for (int i = 0; i < maxBones; ++i) r.bones[i] = Bone{int16_t(1000 + i), {0, 16384, 0, 28377}, {100, -200, 300}};
    return r;
}

HunterState hunter() {
    HunterState h{};
    h.position = {10, 0, 10};
    // The two equal components square to about 32767² in total, the same scale as the rig
    // rotations.
    h.rotation = {0, 23170, 0, 23170};
    h.health = 100;
    h.state = 1;
    h.weapon = 12;
    h.clip = 0x1234;
    h.clipTime = 400;
    h.activity = 2;
    return h;
}

Action action(uint32_t id) {
    Action a{};
    a.id = id;
    a.subject = 7;
    // id % 4 cycles through four action shapes, so ids 100, 101, 102 and 103 give types 1, 3, 11
    // and 13 in turn, and a packet filled from id 100 mixes all four.
    switch (id % 4) {
        case 0: a.type = 1; a.value1 = 40; break;
        case 1: a.type = 3; a.value1 = 45; std::strcpy(a.name, "execution_blood_spurt_large"); break;
        case 2: a.type = 11; std::strcpy(a.name, "Prop_Crowbar(2)"); break;
        default: a.type = 13; a.variant = 19; a.position = {1, 2, 3}; a.value1 = 2; break;
    }
    return a;
}

// Only declared: each packet type gets its own explicit specialisation below, and a type without
// one fails to link.
template <class P>
P fill(uint16_t kind);

template <>
StatePacket fill(uint16_t kind) {
    StatePacket p = makePacket<StatePacket>(kind);
    p.pose = pose();
    std::strcpy(p.name, "A Player Name");
    return p;
}
template <>
RigPacket fill(uint16_t kind) {
    RigPacket p = makePacket<RigPacket>(kind);
    p.rig = rig();
    return p;
}
template <>
PropsPacket fill(uint16_t kind) {
    PropsPacket p = makePacket<PropsPacket>(kind);
    for (SwingState& s : p.swings) s = SwingState{1, 0, {0, 0, 0, 32767}, 3};
    p.propState = 1;
    return p;
}
template <>
HuntersPacket fill(uint16_t kind) {
    HuntersPacket p = makePacket<HuntersPacket>(kind);
    for (HunterState& h : p.hunters) h = hunter();
    return p;
}
template <>
HunterRigPacket fill(uint16_t kind) {
    HunterRigPacket p = makePacket<HunterRigPacket>(kind);
    p.hunter = 5;
    p.mode = 1;
    p.hunterState = hunter();
    p.rig = rig();
    return p;
}
template <>
ActionsPacket fill(uint16_t kind) {
    ActionsPacket p = makePacket<ActionsPacket>(kind);
    for (int i = 0; i < actionsPerPacket; ++i) p.actions[i] = action(100 + i);
    return p;
}
template <>
HunterIdentityPacket fill(uint16_t kind) {
    HunterIdentityPacket p = makePacket<HunterIdentityPacket>(kind);
    for (HunterIdentity& e : p.entries) {
        std::strcpy(e.primaryName, "guard_patrol_corridor_east_01");
        std::strcpy(e.secondaryName, "Guard Patrol Corridor East");
    }
    return p;
}
template <>
WorldObjectBatch fill(uint16_t kind) {
    WorldObjectBatch p = makePacket<WorldObjectBatch>(kind);
    for (WorldObject& o : p.objects) {
        std::strcpy(o.name, "Lift_Control_Panel_Level_Two_North_Wing");
        o.position = {1, 2, 3};
        o.objectClass = 1;
        o.state = 2;
    }
    return p;
}
template <>
PacketEntityInteract fill(uint16_t kind) {
    PacketEntityInteract p = makePacket<PacketEntityInteract>(kind);
    std::strcpy(p.name, "Lift_Control_Panel_Level_Two_North_Wing");
    p.nameHash = foldedNameHash64(p.name, sizeof p.name);
    p.revision = 3;
    p.requestedState = 1;
    return p;
}
template <>
PacketCheckpointReached fill(uint16_t kind) {
    PacketCheckpointReached p = makePacket<PacketCheckpointReached>(kind);
    p.mapRevision = 4;
    p.checkpointSequence = 2;
    p.checkpointId = 99;
    p.position = {1, 2, 3};
    p.rotation = {0, 0, 0, 1};
    return p;
}

using Builder = size_t (*)(uint8_t* out);

// The kind is a template argument, so each instantiation is a plain function that fits the Builder
// pointer type. It returns sizeof the packet as the datagram length.
template <class P, uint16_t kind>
size_t build(uint8_t* out) {
    const P packet = fill<P>(kind);
    std::memcpy(out, &packet, sizeof packet);
    return sizeof packet;
}

void classifyAndValidate(benchmark::State& state, Builder builder) {
    // The 8-byte alignment lets view() read packet structs at the start of this buffer on an
    // aligned address.
    alignas(8) uint8_t datagram[maxDatagram];
    const size_t length = builder(datagram);
    // Each fixture is checked once before timing. A fixture that failed would time an early reject
    // instead of every check its kind needs, so the run is marked as an error rather than
    // reported.
    if (!acceptDatagram(datagram, length)) {
        state.SkipWithError("the fixture packet does not validate");
        return;
    }
    for (auto _ : state) {
        // Marking the buffer as possibly changed on every pass keeps the compiler from hoisting
        // the classification and checks out of the loop.
        benchmark::DoNotOptimize(datagram);
        benchmark::DoNotOptimize(acceptDatagram(datagram, length));
    }
    // Throughput is iterations × datagram length, so kinds with larger packets report bytes per
    // second on the same scale.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(length));
}

// Each pointer binds one packet type to the kind it is classified as, for the captures below.
constexpr Builder buildState = build<StatePacket, kState>;
constexpr Builder buildRig = build<RigPacket, kRigUp>;
constexpr Builder buildProps = build<PropsPacket, kPropsUp>;
constexpr Builder buildHunters = build<HuntersPacket, kHuntersUp>;
constexpr Builder buildHunterRig = build<HunterRigPacket, kHunterRigUp>;
constexpr Builder buildActions = build<ActionsPacket, kActionsUp>;
constexpr Builder buildIdentities = build<HunterIdentityPacket, kIdentitiesUp>;
constexpr Builder buildObjects = build<WorldObjectBatch, kWorldObjectsUp>;
constexpr Builder buildInteract = build<PacketEntityInteract, kInteract>;
constexpr Builder buildCheckpoint = build<PacketCheckpointReached, kCheckpoint>;

// Each registration runs the same body with one builder; the second argument only names the run.
BENCHMARK_CAPTURE(classifyAndValidate, state_5, buildState);
BENCHMARK_CAPTURE(classifyAndValidate, rig_13, buildRig);
BENCHMARK_CAPTURE(classifyAndValidate, props_15, buildProps);
BENCHMARK_CAPTURE(classifyAndValidate, hunters_17, buildHunters);
BENCHMARK_CAPTURE(classifyAndValidate, hunter_rig_19, buildHunterRig);
BENCHMARK_CAPTURE(classifyAndValidate, actions_21, buildActions);
BENCHMARK_CAPTURE(classifyAndValidate, identities_23, buildIdentities);
BENCHMARK_CAPTURE(classifyAndValidate, world_objects_25, buildObjects);
BENCHMARK_CAPTURE(classifyAndValidate, interact_29, buildInteract);
BENCHMARK_CAPTURE(classifyAndValidate, checkpoint_30, buildCheckpoint);

// Times classifyDatagram alone on 17 bytes of 0x5A filler. The result is never checked, only kept
// from being optimised away along with the buffer and the length.
void rejectUnknownLength(benchmark::State& state) {
    uint8_t datagram[maxDatagram];
    std::memset(datagram, 0x5A, sizeof datagram);
    size_t length = 17;
    for (auto _ : state) {
        benchmark::DoNotOptimize(datagram);
        benchmark::DoNotOptimize(length);
        benchmark::DoNotOptimize(classifyDatagram(datagram, length));
    }
}
BENCHMARK(rejectUnknownLength);

// A fully built actions packet of its normal length, with only the fourth magic byte changed. Only
// classifyDatagram is timed, not the record checks.
void rejectBadMagic(benchmark::State& state) {
    ActionsPacket packet = fill<ActionsPacket>(kActionsUp);
    packet.header.magic[3] = 'X';
    uint8_t datagram[maxDatagram];
    std::memcpy(datagram, &packet, sizeof packet);
    size_t length = sizeof packet;
    for (auto _ : state) {
        benchmark::DoNotOptimize(datagram);
        benchmark::DoNotOptimize(length);
        benchmark::DoNotOptimize(classifyDatagram(datagram, length));
    }
}
BENCHMARK(rejectBadMagic);

}  // namespace

// Supplies main, which runs every benchmark registered in this file.
BENCHMARK_MAIN();
