#pragma once
#include <cstdint>

#include "host/Host.h"

// Replacements of host routines. Each takes exactly the arguments of the routine it stands in for
// (for a this-call the object first) and, when it lets the host act, calls that routine unchanged.
namespace mp {

using host::Addr;

// Level flow.
uint32_t createLocalPed(Addr factory, Addr description);
uint32_t loadBasePlayerModel(Addr record, Addr texturePath, Addr modelPath);
uint32_t liftMove(Addr lift);
uint32_t streamLevelEntities();
uint32_t saveCheckpoint(Addr checkpoint);
// Trigger condition tests: Slot is the trigger's activator field the candidate shape is compared with.
// Tests A and B are this-calls on the shape; test C is a plain call (sphere, shape).
template <Addr Test, uint32_t Slot>
uint32_t gateSceneTrigger(Addr shape, Addr sphere);
template <Addr Test, uint32_t Slot>
uint32_t gateSceneTriggerSecond(Addr sphere, Addr shape);
uint32_t dispatchSceneTrigger(Addr entity, int32_t event);
// The answer of the gates for a candidate in the trigger slot Slot: 1 or 0 when the candidate is
// the exit trigger's activator, else -1 (the host's test decides).
int32_t gatedTriggerAnswer(Addr candidate, uint32_t slot);

// AI steering and execution guards.
uint32_t rebuildReplicaRig(Addr skeleton);
template <Addr Step, uint32_t VictimOffset>
uint32_t guardExecution(Addr executor);
uint32_t updateNativeAI(Addr ai);
uint32_t updateHunterAct(Addr hunter);
uint32_t moveHunter(Addr hunter, Addr target, int32_t mode);

// Gameplay capture.
uint32_t hunterDamage(Addr victim, float amount, int32_t kind, Addr attacker, int32_t flag);
uint32_t playerDamage(Addr victim, float amount, int32_t kind, Addr attacker, int32_t flag);
uint32_t executionBlood(Addr effects, Addr body, float angle1, float angle2, Addr name, int32_t flag);
uint32_t captureBloodSpray(Addr position, Addr direction, int32_t a, float b, float scale, float c, float d, uint32_t e,
                           uint32_t f, uint32_t g, uint32_t h, float i, int32_t kind, int32_t j, uint32_t k);
uint32_t captureHeadSever(Addr ped, Addr vector);
uint32_t captureHeadBurst(Addr ped, Addr vector, int32_t mode, int32_t part);
uint32_t captureExecutionProp(Addr user, int32_t value, Addr bound);
uint32_t captureReplicaSound(Addr bank, int32_t emitter, int32_t sound, float volume);
uint32_t captureHunterNoise(Addr noise, uint32_t kind, Addr source, int32_t a, int32_t b);
uint32_t prepareExecutionSound(Addr bank, Addr name, int32_t style, int32_t mode);
uint32_t playExecutionSound(Addr bank, int32_t value, int32_t mode);

}  // namespace mp

#include "client/hooks/HookTemplates.h"
