#pragma once
// The level furniture of the simulated game, driven from its frame (internal to sim/).
#include <cstdint>

namespace mp::sim {

void defineFurnitureRoutines();
// A level begins loading: nothing of it is streamed in yet.
void beginLevelFurniture();
// Forgets the level's furniture as the level goes.
void endLevelFurniture();
// Before the frame's per-frame call: stream what is still missing, publish the entity pools and
// place the player's collision sphere.
void prepareLevelFrame();
// After the AI: doors and lifts move, triggers are tested, checkpoints are saved.
void runLevelFrame();

}  // namespace mp::sim
