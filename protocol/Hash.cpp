/*
 * Implements 32- and 64-bit FNV-1a over raw bytes, over bone ids and over names folded to lower
 * case.
 */
#include "protocol/Hash.h"

#include "platform/Text.h"

namespace mp {

uint32_t fnv1a32(const void* data, size_t length) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint32_t hash = fnv32Basis;
    for (size_t i = 0; i < length; ++i) hash = (hash ^ bytes[i]) * fnv32Prime;
    return hash;
}

uint64_t fnv1a64(const void* data, size_t length) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint64_t hash = fnv64Basis;
    for (size_t i = 0; i < length; ++i) hash = (hash ^ bytes[i]) * fnv64Prime;
    return hash;
}

uint32_t skeletonHash(const int16_t* boneIds, size_t count) {
    uint32_t hash = fnv32Basis;
    // Uses the same step as the constexpr helper, so hashes computed at run time match those
    // computed at compile time; the finish turns 0 into 1.
    for (size_t i = 0; i < count; ++i) hash = skeletonHashStep(hash, boneIds[i]);
    return skeletonHashFinish(hash);
}

uint64_t foldedNameHash64(const char* name, size_t size) {
    uint64_t hash = fnv64Basis;
    // Stops after size bytes or at the first NUL, whichever comes first, so an unterminated
    // fixed-size name stays bounded; folding makes "Gun" and "GUN" hash alike.
    for (size_t i = 0; i < size && name[i] != 0; ++i) hash = (hash ^ platform::asciiLower(uint8_t(name[i]))) * fnv64Prime;
    return hash;
}

uint32_t foldedNameHash32(const char* name, size_t size) {
    uint32_t hash = fnv32Basis;
    for (size_t i = 0; i < size && name[i] != 0; ++i) hash = (hash ^ platform::asciiLower(uint8_t(name[i]))) * fnv32Prime;
    return hash;
}

}  // namespace mp
