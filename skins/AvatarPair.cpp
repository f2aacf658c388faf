#include "skins/AvatarPair.h"

#include <new>

#include "avatars/ArchiveChecks.h"
#include "skins/SkinStream.h"

namespace mp {

bool validPair(const AvatarPair& pair) {
    krvassets::HumanoidModel model;
    return krvassets::ValidateHumanoidMdl(pair.model.data(), pair.model.size(), model) &&
           krvassets::ValidateTextureArchive(pair.texture.data(), pair.texture.size()) != krvassets::textureRejected;
}

bool describePair(const AvatarPair& pair, SkinManifest& out) {
    if (pair.model.size() > maxSkinFileSize || pair.texture.size() > maxSkinFileSize) return false;
    return describeSkin(pair.model.data(), unsigned(pair.model.size()), pair.texture.data(),
                        unsigned(pair.texture.size()), out);
}

bool sendPair(platform::Socket socket, const AvatarPair& pair) {
    return sendPieces(socket, pair.model.data(), pair.model.size()) &&
           sendPieces(socket, pair.texture.data(), pair.texture.size());
}

bool receivePair(platform::Socket socket, AvatarPair& pair) {
    if (!validManifest(pair.manifest)) return false;
    try {
        pair.model.resize(pair.manifest.modelSize);
        pair.texture.resize(pair.manifest.textureSize);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!receivePieces(socket, pair.model.data(), pair.model.size()) ||
        !receivePieces(socket, pair.texture.data(), pair.texture.size()))
        return false;
    SkinManifest received;
    if (!describePair(pair, received) || !(received == pair.manifest)) return false;
    return validPair(pair);
}

}  // namespace mp
