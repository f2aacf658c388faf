// The checkpoint the room's host offers the room: recorded by the checkpoint-save hook, copied into
// every frame's outgoing scene until the session sees the room has taken it.
#include "client/scene/Furniture.h"
#include "client/scene/SceneSteps.h"

namespace mp {

CheckpointSync nativeCheckpoint;
uint8_t checkpointMap = noMap;
uint32_t checkpointMapRevision = 0;
uint8_t checkpointNextMap = noMap;
uint64_t checkpointToken = 0;

namespace {

// A save the host made in the level the room takes next: it has no revision of the room yet.
struct EarlyCheckpoint {
    uint8_t map;  // noMap: none held
    uint64_t token;
    uint64_t id;
    Vec position;
    Rotation rotation;
} early{noMap, 0, 0, {}, {}};

void dropEarly() { early.map = noMap; }

void offerEarlyCheckpoint(const World& world, uint32_t ownId, bool authority) {
    if (early.map == noMap) return;
    if (world.token != early.token || !world.started || ownId == 0 || world.hostId != ownId) {
        dropEarly();
        return;
    }
    if (world.map == early.map) {
        // The room has taken the level: the save is offered under the level's own revision.
        if (!authority) return;
        nativeCheckpoint.observeNativeSave(world.mapRevision, early.id, early.position, early.rotation);
        dropEarly();
        return;
    }
    // The room went another way than into the level the save belongs to.
    if (world.map + 1 != early.map) dropEarly();
}

}  // namespace

void resetCheckpoint() { nativeCheckpoint.reset(); }

void holdEarlyCheckpoint(uint8_t map, uint64_t id, const Vec& position, const Rotation& rotation) {
    early = EarlyCheckpoint{map, checkpointToken, id, position, rotation};
}

void dropEarlyCheckpoint() { dropEarly(); }

void checkpointStep(const World& world, uint32_t ownId, bool authority) {
    checkpointMap = world.map;
    checkpointMapRevision = authority ? world.mapRevision : 0;
    const bool storyHost = ownId != 0 && world.started && world.storyMode && ownId == world.hostId;
    checkpointNextMap = storyHost && world.map + 1 < mapCount ? uint8_t(world.map + 1) : noMap;
    checkpointToken = world.token;
    offerEarlyCheckpoint(world, ownId, authority);
}

void publishCheckpoint(OutgoingScene& outgoing) { outgoing.checkpoint = nativeCheckpoint.packet(); }

}  // namespace mp
