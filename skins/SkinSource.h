#pragma once
#include <cstdint>

#include "skins/SkinManifest.h"

namespace mp {

#pragma pack(push, 1)

// A skin as the local player wears it: its manifest, the avatar name and both files' paths.
struct SkinSource {
    SkinManifest manifest;
    char name[40];
    char16_t modelPath[260];
    char16_t texturePath[260];
};
static_assert(sizeof(SkinSource) == 72 + 40 + 520 + 520);
static_assert(__builtin_offsetof(SkinSource, name) == 72);
static_assert(__builtin_offsetof(SkinSource, modelPath) == 112);
static_assert(__builtin_offsetof(SkinSource, texturePath) == 632);

#pragma pack(pop)

}  // namespace mp
