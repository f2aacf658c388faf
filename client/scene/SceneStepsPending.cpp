#include "client/scene/SceneSteps.h"

// Steps whose owners have not landed yet do nothing.
namespace mp {

void resetSceneActions() {}
void resetRemoteExecutionAudio() {}
void publishActions(OutgoingScene&, uint64_t) {}

}  // namespace mp
