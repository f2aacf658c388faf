#pragma once
// What the furniture of a level (Furniture.cpp) and its scene triggers and exit (Triggers.cpp)
// share: the story's order of levels, entities at a place, and the triggers' part of a level.
#include <cstdint>

#include "sim/game/Memory.h"

namespace mp::sim {

// The story's levels in order: a level's place in it (-1 when it has none), and the level at a place
// (null past the last).
int storyIndexOf(const char* level);
const char* storyLevel(int index);

// An entity of the level: a class word, a name the game finds it by and a model frame at a place.
Addr spawnEntity(uint32_t classWord, const char* name, float x, float y, float z);
Addr frameOf(Addr entity);
void readPosition(Addr entity, float out[3]);
void readVec(Addr at, float out[3]);
inline float squared(float x) { return x * x; }

// Scene triggers: the game's three shape tests, its trigger event, check and script routines.
void defineTriggerRoutines();
// A new level's triggers; what was counted over the run is kept.
void beginLevelTriggers();
// A trigger of one of the three shape kinds around (x, y, z) with the given size; action 1 ends the level.
Addr addTrigger(const char* name, uint32_t kind, uint32_t path, float x, float y, float z, float size, uint32_t action);
// The level's exit: a trigger whose script ends the level.
void addExit(const char* name, uint32_t kind, uint32_t path, float x, float y, float z, float size);
// Each frame: where the player's collision sphere stands, then the trigger logic.
void placePlayerSphere();
void testTriggers();

}  // namespace mp::sim
