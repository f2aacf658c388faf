// Scene steps whose owners have not filled them yet: each leaves the scene as it is.
#include "client/scene/SceneSeams.h"

namespace mp {

void resetCheckpointState() {}
void resetWorldEntities() {}
void resetExecutionAudio() {}
void resetSwingDoors() {}
void resetPendingActions() {}
void resetLiftState() {}
void levelExitStep(const SceneStep&) {}
void publishPendingActions(const SceneStep&) {}
void publishCheckpoint(const SceneStep&) {}
void syncWorldObjects(const SceneStep&) {}
void syncDoorsPropsAndLift(const SceneStep&) {}
void queuePendingAction(const Action&, uint64_t) {}

host::Addr replicaClump(const char*, bool, uint64_t, uint32_t, uint32_t, const platform::SocketAddress&) { return 0; }

}  // namespace mp
