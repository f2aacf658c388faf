#pragma once
// FNV-1a hashes: skeleton hashes over bone ids, and name hashes that ignore ASCII case.
#include <cstddef>
#include <cstdint>

namespace mp {

constexpr uint32_t fnv32Basis = 2166136261u;
constexpr uint32_t fnv32Prime = 16777619u;
constexpr uint64_t fnv64Basis = 0xCBF29CE484222325ull;
constexpr uint64_t fnv64Prime = 0x100000001B3ull;

uint32_t fnv1a32(const void* data, size_t length);
uint64_t fnv1a64(const void* data, size_t length);

// One step per bone in skeleton order: the id, zero-extended to 32 bits, XORed in, then the multiply.
constexpr uint32_t skeletonHashStep(uint32_t hash, int16_t boneId) {
    return (hash ^ uint32_t(uint16_t(boneId))) * fnv32Prime;
}
// 0 never names a skeleton.
constexpr uint32_t skeletonHashFinish(uint32_t hash) { return hash == 0 ? 1 : hash; }
uint32_t skeletonHash(const int16_t* boneIds, size_t count);

// Hashes of the text before the first NUL (or size bytes), with A-Z folded to a-z.
uint64_t foldedNameHash64(const char* name, size_t size);
uint32_t foldedNameHash32(const char* name, size_t size);

}  // namespace mp
