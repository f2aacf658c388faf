#include "client/scene/SceneFrame.h"

namespace mp {

void syncScene(const World&, const IncomingScene&, uint64_t, uint32_t, const Pose&, OutgoingScene&, uint64_t) {}

}  // namespace mp
