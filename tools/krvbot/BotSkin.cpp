// The skin krvbot's players wear: checked once before any of them joins.
#include <cstdio>
#include <cstring>
#include <system_error>

#include "skins/AvatarFiles.h"
#include "skins/AvatarPair.h"
#include "skins/CacheLayout.h"
#include "skins/NameRules.h"
#include "tools/krvbot/BotSkin.h"

namespace mp::bot {
namespace {

namespace fs = std::filesystem;

// The text lives in static storage, so the pointer because returns stays valid after it returns.
// Each call overwrites the previous reason.
char reason[512];

// Always takes two strings; a single-argument message ends its format with %s and passes "".
// snprintf truncates at 511 characters.
const char* because(const char* format, const char* a, const char* b) {
    std::snprintf(reason, sizeof reason, format, a, b);
    return reason;
}

}  // namespace

// Checks run in order: folder, derived texture name, model file, texture file, archive validity,
// manifest. The first failure sets error and returns false. A null root returns true with the
// empty skin, which makes syncSkins do nothing.
bool prepareBotSkin(const BotOptions& options, BotSkin& skin, const char*& error) {
    skin = BotSkin{};
    if (options.root == nullptr) return true;
    std::error_code failure;
    const fs::path root(options.root);
    if (!fs::is_directory(root, failure)) {
        error = because("--root: %s is not a folder%s", options.root, "");
        return false;
    }
    skin.root = root;
    // A root without an avatar still takes part in sharing, fetching the others' skins while
    // wearing none.
    if (options.avatar[0] == 0) return true;

    char texture[avatarNameField];
    if (!avatarTextureName(options.avatar, texture)) {
        error = "--avatar: not a valid avatar name";
        return false;
    }
    AvatarPair pair;
    if (!readAvatar(root, fs::path(modelsFolder) / options.avatar, pair.model)) {
        error = because("--avatar: %s/ModModels/%s is missing, empty, over 32 MiB or reached through a link",
                        options.root, options.avatar);
        return false;
    }
    if (!readAvatar(root, fs::path(modelsFolder) / texture, pair.texture)) {
        error = because("--avatar: %s/ModModels/%s is missing, empty, over 32 MiB or reached through a link",
                        options.root, texture);
        return false;
    }
    // The room takes only archives that pass the checks; a bot should not retry a hopeless upload.
    if (!validPair(pair)) {
        error = because("--avatar: %s and %s are not a valid model and texture", options.avatar, texture);
        return false;
    }
    if (!describePair(pair, skin.manifest)) {
        error = "--avatar: the pair could not be hashed";
        return false;
    }
    // The avatar is copied only after every check passed, so a non-empty skin.avatar always comes
    // with a filled manifest.
    std::memcpy(skin.avatar, options.avatar, sizeof skin.avatar);
    return true;
}

}  // namespace mp::bot
