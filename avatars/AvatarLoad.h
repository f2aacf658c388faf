#pragma once
#include <cstdint>

#include "host/Host.h"
#include "platform/Net.h"
#include "skins/FileDigests.h"
#include "skins/SkinManifest.h"
#include "skins/SkinSource.h"

// Avatars handed to the game's own model loader: each distinct pair of files is loaded at most once
// per run of the game and remembered in a 12-slot cache; a pair whose manifest equals one the game
// loaded wears that pair's model, wherever its files lie. Game thread only; every refusal is
// written to the debugger output and answered with a null model.
namespace mp {

constexpr uint32_t modelCacheSlots = 12;

// A local avatar (ModModels) or the room server's cached copy of it, by avatar name. A room address
// of all zero never matches a room cache.
host::Addr avatarClump(const char (&name)[40], const platform::SocketAddress& server);
host::Addr avatarClump(const char (&name)[40]);
// A player's avatar downloaded for the room (token: this player's session token; player: the
// owner's id; revision: the skin revision the room shares). The room copy's files are hashed once:
// what is known of them as they lie on disk is not read again.
host::Addr sharedAvatarClump(const char (&name)[40], unsigned long long token, unsigned int player, unsigned int revision);
// Takes over digests of room copy files that were verified elsewhere (by the skin transfer).
void rememberRoomFileDigests(const FileDigests& verified);

// The manifest of the cached pair whose model is clump; all zero for any other (or null) model.
SkinManifest loadedAvatarManifest(host::Addr clump);
// The host's own player skin when clump is the player model the host loaded last; else all zero.
SkinSource nativePlayerSkin(host::Addr clump);

// Replacement of the host's player-model load (a this-call on the pair record, texture then model
// path): the stock texture is handed over expanded when it comes compressed, and a loaded pair is
// remembered as the base player's skin. Entered from host code, so noexcept.
uint32_t loadBasePlayerModel(host::Addr record, host::Addr texturePath, host::Addr modelPath) noexcept;

// The loader itself, on wide paths of at most 259 characters.
host::Addr loadModel(const wchar_t* modelPath, const wchar_t* texturePath);

// Slots taken so far (0 to 12).
uint32_t modelCacheCount();

// Forgets every slot, the base player and the model folder, as a fresh run of the game would
// (the simulated game is booted many times in one test process).
void resetModelCache();

}  // namespace mp
