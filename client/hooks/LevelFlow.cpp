// Level flow replacements; for now each lets the host act unchanged.
#include "client/hooks/Hooks.h"

namespace mp {

// Ped* __thiscall PedFactory::construct(const PedDescription* description) at 0x51E860
uint32_t createLocalPed(Addr factory, Addr description) noexcept { return host::callThis(0x51E860, factory, description); }

// int __thiscall ModelPair::load(const char* texturePath, const char* modelPath) at 0x5BC3D0
uint32_t loadBasePlayerModel(Addr record, Addr texturePath, Addr modelPath) noexcept {
    return host::callThis(0x5BC3D0, record, texturePath, modelPath);
}

// void __thiscall Lift::start(void) at 0x52F5E0
uint32_t liftMove(Addr lift) noexcept { return host::callThis(0x52F5E0, lift); }

// void __cdecl streamEntities(void) at 0x5C55B0
uint32_t streamLevelEntities() noexcept { return host::callPlain(0x5C55B0); }

// int __thiscall Checkpoint::save(void) at 0x531740
uint32_t saveCheckpoint(Addr checkpoint) noexcept { return host::callThis(0x531740, checkpoint); }

// int __cdecl sendTriggerEvent(void* entity, int event) at 0x5DF960
uint32_t dispatchSceneTrigger(Addr entity, int32_t event) noexcept { return host::callPlain(0x5DF960, entity, event); }

}  // namespace mp
