// Level flow replacements: lift stops and checkpoint saves are reported to the scene, entity
// streaming waits for the room's level start, and the level-ending trigger stays shut until the
// room says every player has gathered.
#include <cstring>

#include "client/facts/FurnitureFacts.h"
#include "client/facts/HostFacts.h"
#include "client/facts/Installed.h"
#include "client/hooks/Hooks.h"
#include "client/scene/Furniture.h"
#include "client/scene/HostInterface.h"
#include "client/scene/Mode.h"
#include "client/scene/WorldEntities.h"
#include "protocol/Hash.h"

namespace mp {

namespace {

// The exit trigger the gates guard, when a gate is up for this level.
Addr gateTrigger() {
    if (!sceneHooksInstalled || !sceneGate.active || sceneGate.map >= mapCount) return 0;
    const Addr trigger = findNamedEntity(rendezvousTriggers[sceneGate.map]);
    if (classWordOf(trigger) != facts::triggerClass) return 0;
    if (host::read<uint32_t>(trigger + facts::trigger::armed) != facts::trigger::armedValue) return 0;
    return trigger;
}

bool releasedAndNotFired() { return sceneGate.released && !sceneGate.fired; }

// 1..63 characters from space to '}', none of them '%'.
bool checkpointName(const char* name) {
    size_t length = 0;
    for (; length < 64 && name[length]; ++length) {
        const unsigned char c = static_cast<unsigned char>(name[length]);
        if (c < 32 || c > 125 || c == '%') return false;
    }
    return length >= 1 && length <= 63;
}

// Records the save for the room's level, or holds it when the game is in the level the room takes next.
void reportCheckpoint(Addr checkpoint, bool early) {
    if (!readableNative(checkpoint, 308)) return;
    const Addr nameAddress = host::read<uint32_t>(checkpoint + facts::entity::name);
    if (!readableNative(nameAddress, 64)) return;
    const Addr player = host::read<uint32_t>(facts::localPlayer);
    if (!readableNative(player, 188)) return;
    const Addr model = host::read<uint32_t>(player + facts::ped::model);
    if (!readableNative(model, 4)) return;
    const Addr frame = host::read<uint32_t>(model + facts::model::frame);
    if (!readableNative(frame, 124)) return;

    char name[64];
    host::load(nameAddress, name, sizeof(name));
    if (!checkpointName(name) || findNamedEntity(name) != checkpoint) return;
    const uint64_t id = foldedNameHash64(name, sizeof(name));
    const Vec position = host::read<Vec>(frame + facts::frame::matrix + 48);
    const Rotation rotation = rotationOf(frame + facts::frame::matrix);
    if (early)
        holdEarlyCheckpoint(checkpointNextMap, id, position, rotation);
    else
        nativeCheckpoint.observeNativeSave(checkpointMapRevision, id, position, rotation);
}

}  // namespace

// void __thiscall Lift::start(void) at 0x52F5E0
uint32_t liftMove(Addr lift) noexcept {
    const uint32_t result = host::callThis(facts::startLift, lift);
    if (!inCoop || !lift || host::read<uint32_t>(facts::localPlayer) == 0) return result;
    if (lift != findNamedEntity(liftName) || classWordOf(lift) != facts::liftClass) return result;
    const uint8_t floor = liftFloorAt(host::read<Vec>(lift + facts::lift::target));
    if (floor != 0) {
        liftSource = lift;
        appliedLiftFloor = floor;
        requestedLiftFloor = floor;
    }
    return result;
}

// void __cdecl streamEntities(void) at 0x5C55B0
uint32_t streamLevelEntities() noexcept {
    // While the room's level start is under way, the level streams in only around its own player.
    if (loadingNetworkMap != noMap &&
        (constructedMap != loadingNetworkMap || constructedPlayer != host::read<uint32_t>(facts::localPlayer))) {
        return 0;
    }
    return host::callPlain(facts::streamEntities);
}

// int __thiscall Checkpoint::save(void) at 0x531740
uint32_t saveCheckpoint(Addr checkpoint) noexcept {
    const uint32_t result = host::callThis(facts::saveNativeCheckpoint, checkpoint);
    const uint8_t map = currentMap();
    if (checkpointMapRevision != 0 && map == checkpointMap)
        reportCheckpoint(checkpoint, false);
    else if (checkpointNextMap != noMap && map == checkpointNextMap)
        reportCheckpoint(checkpoint, true);
    return result;
}

int32_t gatedTriggerAnswer(Addr candidate, uint32_t slot) noexcept {
    if (!candidate) return -1;
    const Addr trigger = gateTrigger();
    if (!trigger || host::read<uint32_t>(trigger + slot) != candidate) return -1;
    return releasedAndNotFired() ? 1 : 0;
}

// int __cdecl sendTriggerEvent(void* entity, int event) at 0x5DF960
uint32_t dispatchSceneTrigger(Addr entity, int32_t event) noexcept {
    if (event != 4) return host::callPlain(facts::sendTriggerEvent, entity, event);
    const Addr trigger = gateTrigger();
    if (!trigger || entity != trigger) return host::callPlain(facts::sendTriggerEvent, entity, event);
    if (!releasedAndNotFired()) return 0;
    const uint32_t result = host::callPlain(facts::sendTriggerEvent, entity, event);
    if (result != 0) sceneGate.fired = true;
    return result;
}

}  // namespace mp
