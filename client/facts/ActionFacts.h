#pragma once
#include <cstdint>

#include "host/Host.h"

// Facts of the host build that damage, executions, sounds, noises, blood and heads are reached
// through. Valid only after the build check of installFrame has passed.
namespace mp::actionFacts {

using host::Addr;

// int __thiscall Ped::takeDamage(float amount, int kind, Ped* attacker, int flag), hunter and player
constexpr Addr hunterTakeDamage = 0x521B70;
constexpr Addr playerTakeDamage = 0x599540;
// int __thiscall Ped::prepareBodyPoint(int), const Vec* __thiscall Ped::bodyPoint(void)
constexpr Addr prepareBodyPoint = 0x4F7E00;
constexpr Addr bodyPoint = 0x4F9A80;
// Effects: the library word, int __thiscall Library::find(const char*), Manager* __cdecl manager(void),
// int __thiscall Manager::play(Ped* body, float, float, const char* name, int flag)
constexpr Addr effectLibrary = 0x77E850;
constexpr Addr findEffect = 0x5CA510;
constexpr Addr effectManager = 0x5B8D00;
constexpr Addr executionEffect = 0x5B9270;
// Execution sounds: the bank, load(name, style, mode) and start(value, mode), the streams and the
// readiness words.
constexpr Addr executionSoundBank = 0x6FC1B8;
constexpr Addr loadExecutionSound = 0x4C7850;
constexpr Addr startExecutionSound = 0x4C5A00;
constexpr Addr modeStream = 0x6FC1C0;
constexpr Addr valueStreams = 0x6FC1BC;
constexpr Addr modeReady = 0x6FC210;  // two bytes
constexpr Addr valueReady = 0x6FC240;  // two words
constexpr uint32_t streamReadySlot = 6;
// Player sounds: the bank and play(emitter, index, volume); the emitter table and registration.
constexpr Addr playerSoundBank = 0x6EE908;
constexpr Addr playBankSound = 0x4BDC40;
constexpr Addr emitterTable = 0x6F4DF4;
constexpr uint32_t emitterStride = 44;
constexpr uint32_t emitterCount = 230;
constexpr Addr registerEmitter = 0x4E0450;
// AI noises: the system and report(kind, source, a, b).
constexpr Addr noiseSystem = 0x6E4B28;
constexpr Addr reportNoise = 0x429A10;
// Heads: sever(const float[4]), burst(const float[4], mode, part), the default burst mode word.
constexpr Addr severHead = 0x4F7C50;
constexpr Addr burstHead = 0x503050;
constexpr Addr defaultBurstMode = 0x6992CC;
// Particles: int __cdecl spawn(15 arguments), the count and the two words it needs, its constants.
constexpr Addr spawnParticles = 0x5E6190;
constexpr Addr particleCount = 0x790104;
constexpr Addr particleWordA = 0x790118;
constexpr Addr particleWordB = 0x788BE8;
constexpr Addr particleConstantA = 0x63DD3C;
constexpr Addr particleConstantB = 0x638A9C;

constexpr uint32_t headClass = 0x65F7D4;
constexpr uint32_t propClass = 0x6619EC;

namespace ped {
constexpr uint32_t emitter = 0x88;
constexpr uint32_t head = 0x2B4;
constexpr uint32_t prop = 0x1040;
constexpr uint32_t executionTarget = 0x1144;
constexpr uint32_t soundWaitA = 0x12E4;
constexpr uint32_t soundWaitB = 0x12EC;
}  // namespace ped
namespace head {
constexpr uint32_t burst = 0x1C0;
constexpr uint32_t severed = 0x1C4;
}  // namespace head
namespace prop {
constexpr uint32_t text = 0x254;
constexpr uint32_t bound = 0x25C;
constexpr uint32_t useSlot = 24;  // on the bound object: use(text, 0, 1, 1)
}  // namespace prop
namespace item {
constexpr uint32_t emitter = 0x88;
}
namespace entity {
constexpr uint32_t name = 0xAC;
}
namespace modelInfo {
constexpr uint32_t clump = 0x20;
}

}  // namespace mp::actionFacts
