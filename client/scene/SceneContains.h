#pragma once
#include <cstdint>

#include "host/Host.h"
#include "protocol/Records.h"

namespace mp {

// The host's collision sphere of a ped: its centre and further words copied unchanged.
#pragma pack(push, 1)
struct CollisionSphere {
    Vec centre;
    uint32_t rest[3];
};
#pragma pack(pop)
static_assert(sizeof(CollisionSphere) == 24);

// Whether the host says the sphere touches the trigger's shape; false for a missing shape or an
// unknown shape kind.
bool sceneContains(host::Addr trigger, const CollisionSphere& sphere);

}  // namespace mp
