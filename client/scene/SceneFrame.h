#pragma once
#include <cstdint>

#include "client/session/SceneRecords.h"
#include "platform/Net.h"
#include "protocol/Packets.h"
#include "protocol/Records.h"

// What the menu frame asks of scene synchronization each frame, on the render thread, outside the
// network lock and on the frame's own copies of the session's records.
namespace mp {

// The first level's sliding doors: token 0 disables; local is what the state packet carries.
void syncDoors(uint64_t token, bool isHost, const DoorState (&agreed)[trackedDoors],
               DoorState (&local)[trackedDoors]);

// Hunters, world objects, swing doors, the lift, checkpoints and the level exit; fills outgoing.
void syncScene(const World& world, const IncomingScene& scene, uint64_t lastHeard, uint32_t ownId,
               const Pose& pose, OutgoingScene& outgoing, uint64_t now);

// The other players' replicas.
void renderWorld(const World& world, const RigPacket (&rigs)[maxPlayers], uint64_t lastHeard,
                 uint32_t ownId, const platform::SocketAddress& server, uint32_t assetGeneration, uint64_t now);

// Replays the room's actions, each once.
void applySceneActions(const World& world, const IncomingScene& scene, uint32_t ownId, uint64_t now);

}  // namespace mp
