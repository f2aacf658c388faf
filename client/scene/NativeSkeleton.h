#pragma once
#include <cstddef>
#include <cstdint>

// The host's skeleton object and the rows of its two bone arrays.
namespace mp {

#pragma pack(push, 1)

struct NativeSkeleton {
    uint32_t boneCount;
    uint32_t unknown4;
    uint32_t unknown8;
    uint32_t descriptors;  // BoneDescriptor rows
    uint32_t transforms;   // BoneTransform rows
};
static_assert(sizeof(NativeSkeleton) == 0x14);
static_assert(offsetof(NativeSkeleton, boneCount) == 0x0);
static_assert(offsetof(NativeSkeleton, descriptors) == 0xC);
static_assert(offsetof(NativeSkeleton, transforms) == 0x10);

struct BoneDescriptor {
    int16_t id;  // -1: a bone without id
    uint8_t unknown2[6];
};
static_assert(sizeof(BoneDescriptor) == 8);
static_assert(offsetof(BoneDescriptor, id) == 0);

struct BoneTransform {
    float rotation[4];     // x, y, z, w
    float translation[3];  // local
    float unknown28;
};
static_assert(sizeof(BoneTransform) == 32);
static_assert(offsetof(BoneTransform, rotation) == 0);
static_assert(offsetof(BoneTransform, translation) == 16);

#pragma pack(pop)

}  // namespace mp
