#pragma once
// The room's scene state for one map of one match (cleared by resetScene).
#include <cstdint>

#include "protocol/CheckpointSync.h"
#include "protocol/Packets.h"
#include "server/WorldObjects.h"

namespace mp {

struct Scene {
    HuntersPacket hunters[hunterGroups];                 // kind 18 once stored
    HunterRigPacket hunterRigs[maxHunters];              // the host's hunters, slot = number - 1
    HunterIdentityPacket hunterSpawns[identityGroups];   // kind 24 once stored
    bool huntersDirty[hunterGroups];
    bool hunterRigDirty[maxHunters];
    bool spawnsDirty[identityGroups];
    uint32_t executionOwner[maxHunters];
    uint64_t executionAt[maxHunters];
    PropsPacket props;
    uint64_t swingChangedAt[swingDoors];
    DoorState sharedDoors[trackedDoors];
    WorldStateAndSceneSync worldObjects;
    uint32_t worldObjectSequence[worldObjectBatches];
    uint32_t worldObjectCursor;
    uint32_t worldSnapshotSequence;
    CheckpointSync checkpointState;
    RendezvousPacket rendezvous;
    uint64_t rendezvousStartedAt;
};

extern Scene scene;

// Voids the scene of the current map: hunters, identities, claims, props, doors, world objects,
// checkpoint, rendezvous, and every player's rig, hunter rig, actions and recent states.
void resetScene();
// Also clears what resetScene keeps (stored host hunter rigs, swing-door change times).
void resetWholeScene();

// The active hunter n (1..128) of the current host and map revision, or null.
const HunterState* activeHunter(uint32_t n);
// The hunter n's entry of the stored group packet, whatever its state; null when n is out of range.
const HunterState* storedHunter(uint32_t n);
// Whether hunter n has a primary name in the stored identities.
bool namedHunter(uint32_t n);

}  // namespace mp
