#include "client/scene/SceneFrame.h"

namespace mp {

void syncDoors(uint64_t, bool, const DoorState (&)[trackedDoors], DoorState (&)[trackedDoors]) {}

}  // namespace mp
