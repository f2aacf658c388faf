/*
 * Locates and checks cached room avatars. Each lives in a folder named by token, player and
 * revision that holds a ready file with a SkinManifest, a model and a texture. folderReady reads
 * that manifest and confirms that both files have the sizes and SHA-256 digests it records,
 * optionally through a FileDigests table so unchanged files are not hashed again. roomAvatarReady
 * wraps that check. Once it passes, roomAvatarPaths writes both files' full wide paths into fixed
 * buffers and can also return the manifest.
 */
#include <cstring>
#include <string>

#include "platform/RegularFile.h"
#include "skins/CacheLayout.h"
#include "skins/FileDigests.h"
#include "skins/LocalPaths.h"
#include "skins/NameRules.h"
#include "skins/Sha.h"
#include "skins/SkinManifest.h"

namespace mp {

// The numbers become decimal folder names, so token 7, player 2 and revision 3 give
// cacheFolder/avatarsFolder/7/2/3 below whatever root the caller joins.
std::filesystem::path roomAvatarDirectory(uint64_t token, uint32_t player, uint32_t revision) {
    return std::filesystem::path(cacheFolder) / avatarsFolder / std::to_string(token) / std::to_string(player) /
           std::to_string(revision);
}

namespace {

// Hashes through known when there is a table.
bool digestMatches(const std::filesystem::path& file, uint32_t size, const uint8_t (&expected)[32], FileDigests* known) {
    uint8_t digest[32];
    const bool hashed = known ? hashFile(file, size, digest, *known) : hashFile(file, size, digest);
    return hashed && std::memcmp(digest, expected, sizeof digest) == 0;
}

bool folderReady(const std::filesystem::path& root, const std::filesystem::path& folder, FileDigests* known,
                 SkinManifest& manifest) {
    try {
        // All three files are checked against root before any is opened, so a single file that
        // leaves the root fails the whole folder.
        if (!safeLocal(root, folder / roomReadyFile) || !safeLocal(root, folder / roomModelFile) ||
            !safeLocal(root, folder / roomTextureFile))
            return false;
        std::filesystem::path base = root / folder;
        platform::File ready = platform::openRegularFile(base / roomReadyFile);
        if (ready == platform::invalidFile) return false;
        // The bytes are read straight into the packed struct and count only once validManifest
        // accepts them; its sizes and digests are then compared against the actual files.
        const bool read = platform::readFile(ready, &manifest, sizeof manifest);
        platform::closeFile(ready);
        if (!read || !validManifest(manifest)) return false;
        return digestMatches(base / roomModelFile, manifest.modelSize, manifest.modelDigest, known) &&
               digestMatches(base / roomTextureFile, manifest.textureSize, manifest.textureDigest, known);
    } catch (...) {
        return false;
    }
}

}  // namespace

bool roomAvatarReady(const std::filesystem::path& root, const std::filesystem::path& folder) {
    SkinManifest manifest;
    return folderReady(root, folder, nullptr, manifest);
}

bool roomAvatarReady(const std::filesystem::path& root, const std::filesystem::path& folder, FileDigests& known,
                     SkinManifest& manifest) {
    // Checked into a local so that manifest stays untouched when the folder is not ready.
    SkinManifest found;
    if (!folderReady(root, folder, &known, found)) return false;
    manifest = found;
    return true;
}

bool copyPath(const std::filesystem::path& path, wchar_t (&out)[cachePathCapacity]) {
    try {
        std::wstring wide = path.wstring();
        // Room must be left for the terminator: cachePathCapacity - 1 wide characters is the
        // longest path that fits, and memcpy copies it together with its NUL.
        if (wide.size() >= cachePathCapacity) return false;
        std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
        return true;
    } catch (...) {
        return false;
    }
}

bool roomAvatarPaths(const std::filesystem::path& root, unsigned long long token, unsigned int player,
                     unsigned int revision, const char (&name)[40], wchar_t (&model)[cachePathCapacity],
                     wchar_t (&texture)[cachePathCapacity], FileDigests* known, SkinManifest* manifest) {
    if (!validAvatarName(name) || token == 0 || player == 0 || revision == 0) return false;
    try {
        std::error_code error;
        if (root.empty() || !std::filesystem::exists(root, error)) return false;
        std::filesystem::path folder = roomAvatarDirectory(token, player, revision);
        SkinManifest found;
        if (!folderReady(root, folder, known, found)) return false;
        // Both paths are built in locals first, so model and texture keep their old contents
        // unless both paths fit.
        wchar_t modelPath[cachePathCapacity];
        wchar_t texturePath[cachePathCapacity];
        if (!copyPath(root / folder / roomModelFile, modelPath) || !copyPath(root / folder / roomTextureFile, texturePath))
            return false;
        std::memcpy(model, modelPath, sizeof model);
        std::memcpy(texture, texturePath, sizeof texture);
        if (manifest) *manifest = found;
        return true;
    } catch (...) {
        return false;
    }
}

bool roomAvatarPaths(unsigned long long token, unsigned int player, unsigned int revision, const char (&name)[40],
                     wchar_t (&model)[cachePathCapacity], wchar_t (&texture)[cachePathCapacity]) {
    if (!validAvatarName(name) || token == 0 || player == 0 || revision == 0) return false;
    return roomAvatarPaths(executableRoot(), token, player, revision, name, model, texture);
}

}  // namespace mp
