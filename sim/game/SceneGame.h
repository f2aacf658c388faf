#pragma once
// The parts of the simulated game that replicas and hunters touch, shared by its source files:
// ped records beyond the class word, the level's hunters and their patrols, the AI registry, the
// entity pools and executions.
#include <cstdint>

#include "sim/game/Memory.h"

namespace mp::sim {

constexpr float frameSeconds = 1.0f / 60.0f;

// Boot: model records, animations, virtual slots, the pools and the AI tables.
void bootSceneGame();
void defineSceneRoutines();
void bootAiTables();
void clearAiTables();
// A level starts or ends.
void spawnLevelHunters(int32_t level);
void clearSceneLevel();
// Every frame with a player: the player's own walk, then the executions he runs.
void stepPlayer();
void runExecutions();

// Writes the game's entity table into the pools the host walks.
void syncEntityPool();
void unregisterEntity(Addr object);

// A ped's model record, animation node and AI controller; the hunter gets a brain when asked.
void dressPed(Addr ped, Addr modelInfo);
Addr modelInfoNamed(const char* name);
// The ped's frame translation, or false without a frame.
bool pedPosition(Addr ped, float out[3]);
void setPedPosition(Addr ped, const float at[3]);
void facePedAlong(Addr ped, float dx, float dz);
// AI registry: the slot number the game gave an entity, 0 when unregistered.
uint32_t registerWithAi(Addr ped, uint32_t slot);
void dropFromAi(Addr ped);
void addRelation(uint32_t subject, uint32_t slot);
uint32_t aiSlotOf(Addr ped);

// Effects, sounds, noises and damage: their routines, words and call sites.
void defineEffectRoutines();
void bootEffects();
// Gives a ped (or item) a sound emitter id of the game's emitter table.
void giveEmitter(Addr object);
// The level prop a hunter uses in his execution, carried by him and named after him.
void giveExecutionProp(Addr hunter, const char* hunterName);
// Every frame with a player: the execution finisher's next step, if one runs.
void stepFinisher();

struct SceneCounters {
    uint32_t aiUpdates;
    uint32_t hunterActs;
    uint32_t hunterMoves;
    uint32_t executionSteps;
    uint32_t pedsCreated;
    uint32_t pedsDestroyed;
    uint32_t playerRebuilds;
};
extern SceneCounters sceneCounters;

}  // namespace mp::sim
