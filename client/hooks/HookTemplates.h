#pragma once
// Bodies of the replacements that exist once per host routine they stand in for.
#include "host/Call.h"

namespace mp {

// Trigger tests: int __thiscall Shape::touches(CollisionSphere*) at 0x4D8540 and 0x4D7E50, and
// int __cdecl touches(CollisionSphere*, Shape*) at 0x4D67E0.
template <Addr Test, uint32_t Slot>
uint32_t gateSceneTrigger(Addr shape, Addr sphere) {
    const int32_t answer = gatedTriggerAnswer(shape, Slot);
    if (answer >= 0) return uint32_t(answer);
    return host::callThis(Test, shape, sphere);
}

template <Addr Test, uint32_t Slot>
uint32_t gateSceneTriggerSecond(Addr sphere, Addr shape) {
    const int32_t answer = gatedTriggerAnswer(shape, Slot);
    if (answer >= 0) return uint32_t(answer);
    return host::callPlain(Test, sphere, shape);
}

// Execution steps: void __thiscall step(void) at 0x599950, 0x599AE0, 0x599A60 (victim at +0x1144)
// and 0x5A72B0, 0x5A7970, 0x5A7F20 (victim at +0x12D8).
template <Addr Step, uint32_t VictimOffset>
uint32_t guardExecution(Addr executor) {
    return host::callThis(Step, executor);
}

}  // namespace mp
