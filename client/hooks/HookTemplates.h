#pragma once
// Bodies of the replacements that exist once per host routine they stand in for.
#include "client/scene/SceneState.h"
#include "host/Call.h"

namespace mp {

// Trigger condition tests. Tests A and B, int __thiscall Shape::touches(const Sphere* sphere) at
// 0x4D8540 and 0x4D7E50: the candidate is the shape, the object. Test C, int __cdecl
// touches(const Sphere* sphere, const Shape* shape) at 0x4D67E0: the candidate is the second argument.
template <Addr Test, uint32_t Slot>
uint32_t gateSceneTrigger(Addr shape, Addr sphere) noexcept {
    const int32_t answer = gatedTriggerAnswer(shape, Slot);
    if (answer >= 0) return uint32_t(answer);
    return host::callThis(Test, shape, sphere);
}

template <Addr Test, uint32_t Slot>
uint32_t gateSceneTriggerSecond(Addr sphere, Addr shape) noexcept {
    const int32_t answer = gatedTriggerAnswer(shape, Slot);
    if (answer >= 0) return uint32_t(answer);
    return host::callPlain(Test, sphere, shape);
}

// Execution steps: void __thiscall step(void) at 0x599950, 0x599AE0, 0x599A60 (victim at +0x1144)
// and 0x5A72B0, 0x5A7970, 0x5A7F20 (victim at +0x12D8).
// A replica of another player cannot be executed.
template <Addr Step, uint32_t VictimOffset>
uint32_t guardExecution(Addr executor) noexcept {
    const Addr victim = executor ? host::read<uint32_t>(executor + VictimOffset) : 0;
    if (victim && isReplicaPed(victim)) return 0;
    return host::callThis(Step, executor);
}

}  // namespace mp
