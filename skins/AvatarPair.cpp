/*
 * Moves one skin, its model file then its texture file, over a plain or a paced socket, and checks
 * what arrived. Receiving sizes both buffers from the manifest already in the pair and reads the
 * model bytes, then the texture bytes. It then recomputes the manifest from those bytes, requires
 * it to equal the announced one, and only then runs the archive checks. Sending writes the two
 * files in the same order, so both sides depend on that order.
 */
#include "skins/AvatarPair.h"

#include <new>

#include "archives/ArchiveChecks.h"
#include "skins/SkinStream.h"

namespace mp {
namespace {

// Sizes both files as the manifest announces; nothing for an invalid manifest.
bool makeRoom(AvatarPair& pair) {
    if (!validManifest(pair.manifest)) return false;
    try {
        // resize can throw bad_alloc for a large announced size. It is caught below, so an
        // oversized announcement makes the receive return false rather than throw.
        pair.model.resize(pair.manifest.modelSize);
        pair.texture.resize(pair.manifest.textureSize);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool receivedAsAnnounced(const AvatarPair& pair) {
    SkinManifest received;
    // The recomputed sizes and digests must match the announcement before validPair runs, so the
    // archive checks only ever see the bytes that were announced.
    if (!describePair(pair, received) || !(received == pair.manifest)) return false;
    return validPair(pair);
}

}  // namespace

bool validPair(const AvatarPair& pair) {
    krvassets::HumanoidModel model;
    return krvassets::ValidateHumanoidMdl(pair.model.data(), pair.model.size(), model) &&
           krvassets::ValidateTextureArchive(pair.texture.data(), pair.texture.size()) != krvassets::textureRejected;
}

bool describePair(const AvatarPair& pair, SkinManifest& out) {
    // The size bound is checked before the narrowing to unsigned below, so the casts cannot
    // truncate.
    if (pair.model.size() > maxSkinFileSize || pair.texture.size() > maxSkinFileSize) return false;
    return describeSkin(pair.model.data(), unsigned(pair.model.size()), pair.texture.data(),
                        unsigned(pair.texture.size()), out);
}

bool sendPair(platform::Socket socket, const AvatarPair& pair) {
    return sendPieces(socket, pair.model.data(), pair.model.size()) &&
           sendPieces(socket, pair.texture.data(), pair.texture.size());
}

bool sendPair(PacedSocket& link, const AvatarPair& pair) {
    return pacedSend(link, pair.model.data(), pair.model.size()) &&
           pacedSend(link, pair.texture.data(), pair.texture.size());
}

bool receivePair(platform::Socket socket, AvatarPair& pair) {
    return makeRoom(pair) && receivePieces(socket, pair.model.data(), pair.model.size()) &&
           receivePieces(socket, pair.texture.data(), pair.texture.size()) && receivedAsAnnounced(pair);
}

bool receivePair(PacedSocket& link, AvatarPair& pair) {
    return makeRoom(pair) && pacedReceive(link, pair.model.data(), pair.model.size()) &&
           pacedReceive(link, pair.texture.data(), pair.texture.size()) && receivedAsAnnounced(pair);
}

}  // namespace mp
