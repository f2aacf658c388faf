#pragma once
#include <cstdint>

#include "host/Host.h"
#include "protocol/CheckpointSync.h"
#include "protocol/Records.h"

// State of the level's furniture and of the room-wide progress shared between the scene steps and
// the level flow hooks. All of it lives on the render thread.
namespace mp {

// The first level's tracked sliding doors, in DoorState order, and its swing doors, in SwingState order.
extern const char* const asylumDoors[trackedDoors];
extern const char* const asylumSwingDoors[swingDoors];

// The first level's lift and its two stops (floor 1 first).
extern const char* const liftName;
extern const Vec liftStops[2];
extern host::Addr liftSource;        // the lift the state below belongs to
extern uint32_t liftRevision;        // last agreed prop revision applied
extern uint8_t appliedLiftFloor;     // 0 none
extern uint8_t requestedLiftFloor;   // 0 none; set when the local player starts the lift
// The floor whose stop lies within 0.01 units of target, else 0.
uint8_t liftFloorAt(const Vec& target);

// Set while the plug-in itself drives a door or object, so the change is not taken for the player's.
extern bool worldEntityApplying;

// The checkpoint this machine offers the room (the room's host only), and the level it belongs to:
// checkpointMapRevision is non-zero only on the room's host in the match's level.
extern CheckpointSync nativeCheckpoint;
extern uint8_t checkpointMap;
extern uint32_t checkpointMapRevision;
// On the room's host in a story match, the level that follows the room's (else 255), and the
// room's session token. The host reaches that level before the room takes it (the room waits for
// every guest to have been there a while); a save there is held and offered once the room plays it.
extern uint8_t checkpointNextMap;
extern uint64_t checkpointToken;
void holdEarlyCheckpoint(uint8_t map, uint64_t id, const Vec& position, const Rotation& rotation);

// The level-exit gate of this map revision.
struct SceneGate {
    uint32_t revision;
    uint64_t token;
    bool active;    // the match's level has an exit and the local player is in it
    bool released;  // the room committed the gathering and its moment has come
    bool fired;     // the exit trigger went through once
    uint8_t map;    // index into rendezvousTriggers; 255 none
    uint32_t commitment;
};
extern SceneGate sceneGate;

}  // namespace mp
