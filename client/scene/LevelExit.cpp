// The level exit of a co-op match: every player tells the room whether he stands in the exit (the
// host also tells whom he sees there), and once the room commits, each fires his exit trigger once
// at the committed moment and reports his arrival in the next level.
#include <cmath>
#include <cstring>

#include "client/facts/FurnitureFacts.h"
#include "client/facts/HostFacts.h"
#include "client/facts/Installed.h"
#include "client/scene/Furniture.h"
#include "client/scene/HostInterface.h"
#include "client/scene/SceneContains.h"
#include "client/scene/SceneSteps.h"
#include "client/scene/WorldEntities.h"
#include "host/Call.h"
#include "protocol/Validators.h"

namespace mp {

SceneGate sceneGate{0, 0, false, false, false, noMap, 0};

namespace {

constexpr uint64_t freshWorld = 500;

uint8_t nextMapOf(uint8_t map) { return map >= mapCount ? 0 : uint8_t(map + 1); }

// The map's exit trigger when it exists, is a trigger and is armed.
host::Addr armedExit(uint8_t map) {
    if (map >= mapCount) return 0;
    const host::Addr trigger = findNamedEntity(rendezvousTriggers[map]);
    if (classWordOf(trigger) != facts::triggerClass) return 0;
    if (host::read<uint32_t>(trigger + facts::trigger::armed) != facts::trigger::armedValue) return 0;
    return trigger;
}

bool mayUseExit(host::Addr player) { return (host::read<uint32_t>(player + facts::player::flags) & 6) == 0; }

bool participant(const RendezvousPacket& rendezvous, uint32_t ownId) {
    for (int i = 0; i < maxPlayers; ++i) {
        if (rendezvous.players[i] == ownId) return true;
    }
    return false;
}

// The local player's collision sphere; false when he has none.
bool playerSphere(host::Addr player, CollisionSphere& out) {
    if (!player) return false;
    const host::Addr collision = host::read<uint32_t>(player + facts::player::collision);
    if (!collision) return false;
    const host::Addr sphere = host::read<uint32_t>(collision + facts::collision::sphere);
    if (!sphere) return false;
    host::load(sphere, &out, sizeof(out));
    return true;
}

void fireExit(uint8_t map) {
    const host::Addr trigger = armedExit(map);
    const host::Addr player = host::read<uint32_t>(facts::localPlayer);
    if (!trigger || !player || !mayUseExit(player)) return;
    const host::Addr script = host::read<uint32_t>(trigger + facts::trigger::script);
    if (!script || host::read<uint32_t>(trigger + facts::trigger::fireable) == 0) return;
    if (sceneGate.fired) return;
    if (host::callPlain(facts::sendTriggerEvent, trigger, 4) == 0) return;  // tried again next frame
    sceneGate.fired = true;
    if (host::callThis(facts::triggerCheck, trigger, player) == 0) host::callThis(facts::runTriggerScript, script, player);
}

void reportGathering(const World& world, uint32_t ownId, const Pose& pose, RendezvousReportPacket& report,
                     bool authority, uint64_t age) {
    // Without an armed exit or a plausible sphere nothing is said: the room counts this player as
    // not gathered.
    const host::Addr trigger = armedExit(sceneGate.map);
    const host::Addr player = host::read<uint32_t>(facts::localPlayer);
    CollisionSphere sphere;
    if (!trigger || !playerSphere(player, sphere) || !withinPositionLimit(sphere.centre)) return;
    report.mapRevision = world.mapRevision;
    report.nextMap = nextMapOf(world.map);
    report.atExit = mayUseExit(player) && sceneContains(trigger, sphere) ? 1 : 0;

    if (!authority || age >= freshWorld) return;
    // The others' last poses, tried with this player's own sphere moved to where each stands.
    for (int i = 0; i < maxPlayers; ++i) {
        const WorldPlayer& other = world.players[i];
        if (other.playerId == 0 || !other.pose.active || other.pose.map != world.map || other.pose.sequence ||
            !(other.pose.health > 0)) {
            continue;
        }
        CollisionSphere shifted = sphere;
        if (other.playerId != ownId) {
            shifted.centre.x += other.pose.position.x - pose.position.x;
            shifted.centre.y += other.pose.position.y - pose.position.y;
            shifted.centre.z += other.pose.position.z - pose.position.z;
        }
        if (sceneContains(trigger, shifted)) report.players[i] = other.playerId;
    }
}

}  // namespace

void levelExitStep(const World& world, const IncomingScene& scene, uint64_t lastHeard, uint32_t ownId, const Pose& pose,
                   OutgoingScene& outgoing, const SceneFlags& flags, uint64_t now) {
    const uint64_t age = now - lastHeard;
    if (world.token != sceneGate.token || world.mapRevision != sceneGate.revision) {
        sceneGate = SceneGate{world.mapRevision, world.token, false, false, false, noMap, 0};
    }
    sceneGate.map = world.map;
    RendezvousReportPacket& report = outgoing.rendezvousReport;
    const RendezvousPacket& rendezvous = scene.rendezvous;

    if (!sceneHooksInstalled || ownId == 0 || !world.started) {
        sceneGate.active = false;
    } else {
        sceneGate.active = pose.map == world.map && world.map < mapCount;
        if (sceneGate.active && !sceneGate.fired) {
            // The commit time lies a little after the room's decision, so every machine fires together.
            const uint32_t serverNow = world.serverTime + uint32_t(age);
            if (rendezvous.committed != 0 && participant(rendezvous, ownId) && age < freshWorld &&
                int32_t(rendezvous.commitTime - serverNow) <= 0) {
                sceneGate.released = true;
                sceneGate.commitment = rendezvous.committed;
            }
            if (sceneGate.released && flags.noSequence) fireExit(sceneGate.map);
            if (rendezvous.committed == 0 && flags.noSequence) {
                reportGathering(world, ownId, pose, report, flags.authority, age);
            }
        }
    }

    if (sceneGate.commitment != 0 && sceneGate.fired) {
        report.mapRevision = world.mapRevision;
        report.nextMap = nextMapOf(world.map);
        report.arrived = sceneGate.commitment;
    }
}

}  // namespace mp
