#pragma once
#include <cstddef>
#include <cstdint>

namespace mp {

// Largest model or texture file a skin may have.
constexpr uint32_t maxSkinFileSize = 33554432;

// Identifies a skin everywhere: both file sizes and both SHA-256 digests. All zero means none.
#pragma pack(push, 1)
struct SkinManifest {
    uint32_t modelSize;
    uint32_t textureSize;
    uint8_t modelDigest[32];
    uint8_t textureDigest[32];

    bool operator==(const SkinManifest& other) const;
};
#pragma pack(pop)
static_assert(sizeof(SkinManifest) == 72);
static_assert(offsetof(SkinManifest, modelSize) == 0);
static_assert(offsetof(SkinManifest, textureSize) == 4);
static_assert(offsetof(SkinManifest, modelDigest) == 8);
static_assert(offsetof(SkinManifest, textureDigest) == 40);

// Both sizes 1 to 32 MiB and neither digest all zero.
bool validManifest(const SkinManifest& manifest);

// Sizes and digests of a model and a texture held in memory. False, leaving out unchanged, when a
// size is outside 1 to 32 MiB, a pointer is null or hashing fails.
bool describeSkin(const void* model, unsigned int modelSize, const void* texture, unsigned int textureSize,
                  SkinManifest& out);

}  // namespace mp
