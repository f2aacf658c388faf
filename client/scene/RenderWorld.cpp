#include "client/scene/SceneFrame.h"

namespace mp {

void renderWorld(const World&, const RigPacket (&)[maxPlayers], uint64_t, uint32_t, const platform::SocketAddress&, uint32_t,
                 uint64_t) {}

}  // namespace mp
