#pragma once
#include <cstdint>

#include "client/session/SceneRecords.h"
#include "protocol/Packets.h"
#include "protocol/Records.h"

// The steps syncScene runs for the furniture of a level, the room-wide progress and the actions,
// each kept by its own file. Flags are those syncScene computes for the frame.
namespace mp {

struct SceneFlags {
    bool inMap;       // in a started match, in the match's level
    bool authority;   // this machine runs the hunters
    bool noSequence;  // in map and the pose not in a host sequence
};

// Level furniture: world objects (any map), swing doors and the lift (first level).
void resetWorldEntities();  // the full reset: a new session, map revision or host
void resetSwingDoorsAndLift();  // the common reset of every scene change
void syncWorldObjects(const World& world, const IncomingScene& scene, uint32_t ownId, const Pose& pose,
                      OutgoingScene& outgoing, uint64_t now);
void syncSwingDoors(const IncomingScene& scene, uint32_t ownId, const Pose& pose, OutgoingScene& outgoing,
                    uint64_t now);
void syncLift(const IncomingScene& scene, OutgoingScene& outgoing);

// Checkpoints and the level exit.
void resetCheckpoint();
// Every frame: which level and revision a checkpoint save belongs to (only on the authority), and
// which level the room's host in a story match may reach before the room does. A save held from
// that level becomes the room's checkpoint once the room plays it with this machine as its host;
// it is dropped when the room goes elsewhere.
void checkpointStep(const World& world, uint32_t ownId, bool authority);
void dropEarlyCheckpoint();
void publishCheckpoint(OutgoingScene& outgoing);
void levelExitStep(const World& world, const IncomingScene& scene, uint64_t lastHeard, uint32_t ownId,
                   const Pose& pose, OutgoingScene& outgoing, const SceneFlags& flags, uint64_t now);

// Actions: the pending list offered to the room, and what was replayed.
void resetSceneActions();        // pending and consumed lists
void resetRemoteExecutionAudio();
void publishActions(OutgoingScene& outgoing, uint64_t now);

}  // namespace mp
