#pragma once
#include <cstdint>
#include <filesystem>

#include "platform/Net.h"
#include "skins/SkinManifest.h"

// Where downloaded avatars and the room servers' asset manifests lie below the executable's folder.
namespace mp {

struct FileDigests;

constexpr const char* cacheFolder = "KORVACache";
constexpr const char* avatarsFolder = "avatars";
constexpr const char* blobsFolder = "blobs";
constexpr const char* modelsFolder = "ModModels";
constexpr const char* roomModelFile = "model.mdl";
constexpr const char* roomTextureFile = "texture.tex";
constexpr const char* roomReadyFile = "ready";
constexpr size_t cachePathCapacity = 260;  // paths handed on, with their NUL

// KORVACache/avatars/TOKEN/PLAYER/REVISION, relative to the root, in decimal.
std::filesystem::path roomAvatarDirectory(uint64_t token, uint32_t player, uint32_t revision);

// The folder (relative to root) holds model.mdl, texture.tex and a ready file whose manifest
// matches both, all reached through real folders. Nothing is repaired or deleted.
bool roomAvatarReady(const std::filesystem::path& root, const std::filesystem::path& folder);
// The same, hashing through known (a file already hashed as it is now is not read again); the
// folder's manifest goes to manifest when it is ready.
bool roomAvatarReady(const std::filesystem::path& root, const std::filesystem::path& folder, FileDigests& known,
                     SkinManifest& manifest);

// Full paths of a ready room copy of a player's skin; the avatar name must be valid but is not
// part of the path. False, without touching the disk, when an id, the token or the name is off.
bool roomAvatarPaths(unsigned long long token, unsigned int player, unsigned int revision,
                     const char (&name)[40], wchar_t (&model)[cachePathCapacity], wchar_t (&texture)[cachePathCapacity]);
// Below root, hashing through known when given; the folder's manifest goes to manifest when given.
bool roomAvatarPaths(const std::filesystem::path& root, unsigned long long token, unsigned int player,
                     unsigned int revision, const char (&name)[40], wchar_t (&model)[cachePathCapacity],
                     wchar_t (&texture)[cachePathCapacity], FileDigests* known = nullptr,
                     SkinManifest* manifest = nullptr);

// root/KORVACache/manifest-ADDRESS-PORT.tsv for a server address with a port; empty otherwise.
std::filesystem::path assetManifest(const std::filesystem::path& root, const platform::SocketAddress& server);

// Looks the avatar's model and texture up in the server's asset manifest: "LOCAL" entries name a
// file below the root, "CACHED" entries a blob. Both must be found and reached safely.
bool cachedAvatarPair(const platform::SocketAddress& server, const char (&name)[40], wchar_t (&model)[cachePathCapacity],
                      wchar_t (&texture)[cachePathCapacity]);
bool cachedAvatarPair(const std::filesystem::path& root, const platform::SocketAddress& server,
                      const char (&name)[40], wchar_t (&model)[cachePathCapacity], wchar_t (&texture)[cachePathCapacity]);

// Copies path into out when it fits with its NUL.
bool copyPath(const std::filesystem::path& path, wchar_t (&out)[cachePathCapacity]);

}  // namespace mp
