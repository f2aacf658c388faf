#pragma once
#include "host/Host.h"

// The host's model loader, as one build of the game has it.
namespace mp::facts {

// int __thiscall ModelPair::load(const char* texturePath, const char* modelPath)
constexpr host::Addr loadModelPair = 0x5BC3D0;
// void __thiscall ModelPair::finish(void)
constexpr host::Addr finishModelPair = 0x5BC270;
// Entry* __thiscall ModelPair::find(const char* internalName); the entry's first word is the model
constexpr host::Addr findPairModel = 0x5BC2B0;
// the loader's context word, saved around every load
constexpr host::Addr loaderContext = 0x7897B0;
// void __cdecl setLoaderContext(void* context)
constexpr host::Addr setLoaderContext = 0x5CA4C0;
// the host's call of ModelPair::load for its own player model
constexpr host::Addr playerModelCallSite = 0x4E8F4D;

// A model-pair record: four words the host's loader fills; complete when the first three are
// non-zero and the fourth is 1.
constexpr uint32_t modelPairRecordSize = 16;

}  // namespace mp::facts
