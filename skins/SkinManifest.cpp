/*
 * Builds and checks SkinManifest values. describeSkin hashes an in-memory model and texture into
 * one, validManifest applies the size range and non-zero digest rules, and equality compares all
 * 72 packed bytes.
 */
#include "skins/SkinManifest.h"

#include <cstring>

#include "skins/Sha.h"

namespace mp {
namespace {

bool allZero(const uint8_t (&digest)[32]) {
    uint8_t any = 0;
    // Every byte is ORed in, so the result stays 0 only when all 32 bytes are zero.
    for (uint8_t byte : digest) any |= byte;
    return any == 0;
}

bool digest(const void* data, size_t length, uint8_t (&out)[32]) {
    Sha sha;
    return sha.open() && sha.add(data, length) && sha.finish(out);
}

}  // namespace

bool SkinManifest::operator==(const SkinManifest& other) const {
    // The struct is packed, so no padding bytes can make equal fields compare unequal.
    return std::memcmp(this, &other, sizeof(SkinManifest)) == 0;
}

bool validManifest(const SkinManifest& manifest) {
    return manifest.modelSize >= 1 && manifest.modelSize <= maxSkinFileSize && manifest.textureSize >= 1 &&
           manifest.textureSize <= maxSkinFileSize && !allZero(manifest.modelDigest) &&
           !allZero(manifest.textureDigest);
}

bool describeSkin(const void* model, unsigned int modelSize, const void* texture, unsigned int textureSize,
                  SkinManifest& out) {
    if (model == nullptr || texture == nullptr) return false;
    if (modelSize < 1 || modelSize > maxSkinFileSize || textureSize < 1 || textureSize > maxSkinFileSize)
        return false;
    SkinManifest result{modelSize, textureSize, {}, {}};
    if (!digest(model, modelSize, result.modelDigest) || !digest(texture, textureSize, result.textureDigest))
        return false;
    out = result;
    return true;
}

}  // namespace mp
