#pragma once
// The level-exit gathering: who stands at the exit, the commitment, and when the room may move on.
#include <cstdint>

namespace mp {

// The next map a gathering is about: match map + 1, or 0 past the map table.
uint8_t nextMapOf(uint8_t matchMap);
// Recounts participants and gathered players; commits when every participant has gathered.
void recomputeRendezvous(uint64_t now);
// Whether the host may take the room to another map now.
bool letSceneAdvance(uint64_t now);

}  // namespace mp
