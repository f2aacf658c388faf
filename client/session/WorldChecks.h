#pragma once
#include "protocol/Packets.h"

namespace mp {

// Whether a room snapshot may replace the stored one: match flags and room mode in range, an
// endpoint that fits the room mode, door states that fit their revisions, and a valid pose and
// name for every player listed.
bool validWorld(const World& world);

}  // namespace mp
