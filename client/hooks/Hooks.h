#pragma once
#include <cstdint>

#include "host/Host.h"

// Replacements of host routines. Each takes exactly the arguments of the routine it stands in for
// (for a this-call the object first) and, when it lets the host act, calls that routine unchanged.
// Each is noexcept: nothing thrown may cross a host frame, and the entry layer refuses any that is not.
// Work inside that can fail by throwing catches it and lets the host routine act instead.
namespace mp {

using host::Addr;

// Level flow.
uint32_t createLocalPed(Addr factory, Addr description) noexcept;
uint32_t liftMove(Addr lift) noexcept;
uint32_t streamLevelEntities() noexcept;
uint32_t saveCheckpoint(Addr checkpoint) noexcept;
// Trigger condition tests: Slot is the trigger's shape field the candidate shape is compared with.
template <Addr Test, uint32_t Slot>
uint32_t gateSceneTrigger(Addr shape, Addr sphere) noexcept;
template <Addr Test, uint32_t Slot>
uint32_t gateSceneTriggerSecond(Addr sphere, Addr shape) noexcept;
uint32_t dispatchSceneTrigger(Addr entity, int32_t event) noexcept;
// The answer of the gates for a candidate in the trigger slot Slot: 1 or 0 when the candidate is
// the exit trigger's shape, else -1 (the host's test decides).
int32_t gatedTriggerAnswer(Addr candidate, uint32_t slot) noexcept;

// AI steering and execution guards.
uint32_t rebuildReplicaRig(Addr skeleton) noexcept;
template <Addr Step, uint32_t VictimOffset>
uint32_t guardExecution(Addr executor) noexcept;
uint32_t updateNativeAI(Addr ai) noexcept;
uint32_t updateHunterAct(Addr hunter) noexcept;
uint32_t moveHunter(Addr hunter, Addr target, int32_t mode) noexcept;

// Gameplay capture.
uint32_t hunterDamage(Addr victim, float amount, int32_t kind, Addr attacker, int32_t flag) noexcept;
uint32_t playerDamage(Addr victim, float amount, int32_t kind, Addr attacker, int32_t flag) noexcept;
uint32_t executionBlood(Addr effects, Addr body, float angle1, float angle2, Addr name, int32_t flag) noexcept;
uint32_t captureBloodSpray(Addr position, Addr direction, int32_t a, float b, float scale, float c, float d, uint32_t e,
                           uint32_t f, uint32_t g, uint32_t h, float i, int32_t kind, int32_t j, uint32_t k) noexcept;
uint32_t captureHeadSever(Addr ped, Addr vector) noexcept;
uint32_t captureHeadBurst(Addr ped, Addr vector, int32_t mode, int32_t part) noexcept;
uint32_t captureExecutionProp(Addr user, int32_t value, Addr bound) noexcept;
uint32_t captureReplicaSound(Addr bank, int32_t emitter, int32_t sound, float volume) noexcept;
uint32_t captureHunterNoise(Addr noise, uint32_t kind, Addr source, int32_t a, int32_t b) noexcept;
uint32_t prepareExecutionSound(Addr bank, Addr name, int32_t style, int32_t mode) noexcept;
uint32_t playExecutionSound(Addr bank, int32_t value, int32_t mode) noexcept;

}  // namespace mp

#include "client/hooks/HookTemplates.h"
