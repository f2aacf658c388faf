// AI steering: the room's host runs the only AI; hunters that follow the network are left alone by
// the host's own behaviour and movement; the replica and hunter rigs win over every rebuild.
#include "client/facts/HostFacts.h"
#include "client/hooks/Hooks.h"
#include "client/scene/Mode.h"
#include "client/scene/SceneState.h"
#include "platform/Clock.h"

namespace mp {

// void __thiscall Skeleton::rebuild(void) at 0x4AE0A0
uint32_t rebuildReplicaRig(Addr skeleton) noexcept {
    if (skeleton) {
        // The time of this frame's scene step, so the rebuild agrees with what the frame applied.
        const uint64_t now = sceneFrameTime ? sceneFrameTime : platform::tickCount();
        replicaRigStep(skeleton, now);
        hunterRigStep(skeleton, now);
    }
    return host::callThis(0x4AE0A0, skeleton);
}

// void __thiscall Ai::update(void) at 0x4344A0
uint32_t updateNativeAI(Addr ai) noexcept {
    if (guestCoop && coopPlayerId != 0 && host::read<uint32_t>(facts::sequenceActive) == 0) return 0;
    return host::callThis(0x4344A0, ai);
}

// void __thiscall Hunter::act(void) at 0x51FBB0
uint32_t updateHunterAct(Addr hunter) noexcept {
    if (usesNetworkHunterPose(hunter)) return 0;
    return host::callThis(0x51FBB0, hunter);
}

// void __thiscall Hunter::move(const float* target, int mode) at 0x51FFF0
uint32_t moveHunter(Addr hunter, Addr target, int32_t mode) noexcept {
    if (usesNetworkHunterPose(hunter)) return 0;
    return host::callThis(0x51FFF0, hunter, target, mode);
}

}  // namespace mp
