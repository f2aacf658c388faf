// The checkpoint the room's host offers the room: recorded by the checkpoint-save hook, copied into
// every frame's outgoing scene until the session sees the room has taken it.
#include "client/scene/Furniture.h"
#include "client/scene/SceneSteps.h"

namespace mp {

CheckpointSync nativeCheckpoint;

void resetCheckpoint() { nativeCheckpoint.reset(); }

void publishCheckpoint(OutgoingScene& outgoing) { outgoing.checkpoint = nativeCheckpoint.packet(); }

}  // namespace mp
