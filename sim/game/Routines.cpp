// Game routines that no subsystem of the simulation answers yet. Every routine a replacement stands
// in front of is answered by its subsystem now (peds, scene, actions, level furniture).
#include "sim/game/State.h"

namespace mp::sim {

void defineOtherRoutines() {}

}  // namespace mp::sim
