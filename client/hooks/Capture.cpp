// Gameplay capture replacements; for now each lets the host act unchanged.
#include "client/hooks/Hooks.h"

namespace mp {

// int __thiscall Hunter::takeDamage(float amount, int kind, Ped* attacker, int flag) at 0x521B70
uint32_t hunterDamage(Addr victim, float amount, int32_t kind, Addr attacker, int32_t flag) noexcept {
    return host::callThis(0x521B70, victim, amount, kind, attacker, flag);
}

// int __thiscall Player::takeDamage(float amount, int kind, Ped* attacker, int flag) at 0x599540
uint32_t playerDamage(Addr victim, float amount, int32_t kind, Addr attacker, int32_t flag) noexcept {
    return host::callThis(0x599540, victim, amount, kind, attacker, flag);
}

// int __thiscall Effects::executionBlood(Ped* body, float angle1, float angle2, const char* name, int flag) at 0x5B9270
uint32_t executionBlood(Addr effects, Addr body, float angle1, float angle2, Addr name, int32_t flag) noexcept {
    return host::callThis(0x5B9270, effects, body, angle1, angle2, name, flag);
}

// int __cdecl spawnSpray(const float* position, const float* direction, int, float, float scale, float, float,
//                        uint32_t, uint32_t, uint32_t, uint32_t, float, int kind, int, uint32_t) at 0x5E6190
uint32_t captureBloodSpray(Addr position, Addr direction, int32_t a, float b, float scale, float c, float d, uint32_t e,
                           uint32_t f, uint32_t g, uint32_t h, float i, int32_t kind, int32_t j, uint32_t k) noexcept {
    return host::callPlain(0x5E6190, position, direction, a, b, scale, c, d, e, f, g, h, i, kind, j, k);
}

// int __thiscall Ped::severHead(const float* vector) at 0x4F7C50
uint32_t captureHeadSever(Addr ped, Addr vector) noexcept { return host::callThis(0x4F7C50, ped, vector); }

// int __thiscall Ped::burstHead(const float* vector, int mode, int part) at 0x503050
uint32_t captureHeadBurst(Addr ped, Addr vector, int32_t mode, int32_t part) noexcept {
    return host::callThis(0x503050, ped, vector, mode, part);
}

// int __thiscall Execution::useProp(int value, void* bound) at 0x586440
uint32_t captureExecutionProp(Addr user, int32_t value, Addr bound) noexcept { return host::callThis(0x586440, user, value, bound); }

// void __thiscall SoundBank::playPlayerSound(int emitter, int sound, float volume) at 0x4BDC40
uint32_t captureReplicaSound(Addr bank, int32_t emitter, int32_t sound, float volume) noexcept {
    return host::callThis(0x4BDC40, bank, emitter, sound, volume);
}

// int __thiscall NoiseSystem::report(uint32_t kind, void* source, int a, int b) at 0x429A10
uint32_t captureHunterNoise(Addr noise, uint32_t kind, Addr source, int32_t a, int32_t b) noexcept {
    return host::callThis(0x429A10, noise, kind, source, a, b);
}

// int __thiscall SoundBank::prepare(const char* name, int style, int mode) at 0x4C7850
uint32_t prepareExecutionSound(Addr bank, Addr name, int32_t style, int32_t mode) noexcept {
    return host::callThis(0x4C7850, bank, name, style, mode);
}

// int __thiscall SoundBank::playPrepared(int value, int mode) at 0x4C5A00
uint32_t playExecutionSound(Addr bank, int32_t value, int32_t mode) noexcept { return host::callThis(0x4C5A00, bank, value, mode); }

}  // namespace mp
