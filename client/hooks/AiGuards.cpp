// AI steering replacements; for now each lets the host act unchanged.
#include "client/hooks/Hooks.h"

namespace mp {

// void __thiscall Skeleton::rebuild(void) at 0x4AE0A0
uint32_t rebuildReplicaRig(Addr skeleton) noexcept { return host::callThis(0x4AE0A0, skeleton); }

// void __thiscall Ai::update(void) at 0x4344A0
uint32_t updateNativeAI(Addr ai) noexcept { return host::callThis(0x4344A0, ai); }

// void __thiscall Hunter::act(void) at 0x51FBB0
uint32_t updateHunterAct(Addr hunter) noexcept { return host::callThis(0x51FBB0, hunter); }

// void __thiscall Hunter::move(const float* target, int mode) at 0x51FFF0
uint32_t moveHunter(Addr hunter, Addr target, int32_t mode) noexcept { return host::callThis(0x51FFF0, hunter, target, mode); }

}  // namespace mp
