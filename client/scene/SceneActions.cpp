#include "client/scene/SceneFrame.h"

namespace mp {

void applySceneActions(const World&, const IncomingScene&, uint32_t, uint64_t) {}

}  // namespace mp
