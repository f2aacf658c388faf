#include "client/scene/SceneSteps.h"

// Steps whose owners have not landed yet do nothing.
namespace mp {

void resetWorldEntities() {}
void resetSwingDoorsAndLift() {}
void syncWorldObjects(const World&, const IncomingScene&, uint32_t, const Pose&, OutgoingScene&, uint64_t) {}
void syncSwingDoors(const IncomingScene&, uint32_t, const Pose&, OutgoingScene&, uint64_t) {}
void syncLift(const IncomingScene&, OutgoingScene&) {}
void resetCheckpoint() {}
void publishCheckpoint(OutgoingScene&) {}
void levelExitStep(const World&, const IncomingScene&, uint64_t, uint32_t, const Pose&, OutgoingScene&,
                   const SceneFlags&, uint64_t) {}

}  // namespace mp
