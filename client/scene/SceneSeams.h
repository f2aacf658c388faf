#pragma once
#include <cstdint>

#include "client/session/SceneRecords.h"
#include "host/Host.h"
#include "platform/Net.h"
#include "protocol/Packets.h"

// Steps of the scene frame that belong to the doors and world objects, the scene actions, the
// checkpoints and level exit, and the avatar models. The frame calls them at their places; their
// owners fill them.
namespace mp {

struct SceneStep {
    const World& world;
    const IncomingScene& scene;
    OutgoingScene& outgoing;
    uint32_t ownId;
    const Pose& pose;
    bool authority;
    uint64_t now;
};

// Full reset of a new scene (session, map revision or host changed).
void resetCheckpointState();
void resetWorldEntities();
void resetExecutionAudio();
// Common reset (also for a new local player ped).
void resetSwingDoors();
void resetPendingActions();
void resetLiftState();

void levelExitStep(const SceneStep& step);
// Pending actions into the outgoing actions packet; on the room's host the checkpoint too.
void publishPendingActions(const SceneStep& step);
void publishCheckpoint(const SceneStep& step);
// Without a host sequence: world objects, then the first map's doors and props, and the lift.
void syncWorldObjects(const SceneStep& step);
void syncDoorsPropsAndLift(const SceneStep& step);
// An action offered to the room for 1200 ms.
void queuePendingAction(const Action& action, uint64_t now);

// The avatar model a replica wears: shared through the room, or the player's own skin file.
host::Addr replicaClump(const char* skin, bool roomSharing, uint64_t token, uint32_t playerId, uint32_t skinRevision,
                        const platform::SocketAddress& server);

}  // namespace mp
