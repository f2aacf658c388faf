// The host's own player model: recorded as the base player's skin when the host loads it, with a
// compressed stock texture expanded first.
#include <cstdio>
#include <cstring>

#include "avatars/AvatarLoad.h"
#include "avatars/AvatarLoadFacts.h"
#include "avatars/AvatarLoadTexture.h"
#include "host/Call.h"
#include "platform/FileBuffer.h"
#include "platform/Text.h"
#include "skins/NameRules.h"

namespace mp {
namespace {

using platform::widePathUnits;

// The pair last described as the host's player model: its skin, the record the host loaded it
// into, and what the model check learned. It is all zero when the last load was not described.
struct BasePlayer {
    SkinSource source;
    host::Addr record;
    krvassets::HumanoidModel model;
};
BasePlayer basePlayer;

constexpr const char* stockTexture = "GLOBAL\\Danny_Ingame-DAsy_PC.tex";
constexpr const char* stockTextureSlash = "GLOBAL/Danny_Ingame-DAsy_PC.tex";
constexpr size_t assetPrefix = 7;  // "GLOBAL/"

// A NUL-terminated text in the game's memory, at most capacity - 1 bytes.
bool hostText(host::Addr at, char* out, size_t capacity) {
    // Each byte is checked readable before it is read, so a text that runs into unreadable memory
    // fails, as does one with no NUL within capacity bytes.
    if (at == 0) return false;
    for (size_t i = 0; i < capacity; ++i) {
        if (!host::readable(at + uint32_t(i), 1)) return false;
        out[i] = host::read<char>(at + uint32_t(i));
        if (out[i] == 0) return true;
    }
    return false;
}

// A host asset name "GLOBAL/NAME.ext" whose NAME.mdl obeys the avatar name rule, in wide text.
bool playerAssetPath(const char* asset, const char* extension, wchar_t (&out)[widePathUnits]) {
    // The first six characters must spell global in any case, followed by either separator.
    if (!platform::sameIgnoringCase(std::string_view(asset).substr(0, assetPrefix - 1), "global") ||
        (asset[6] != '/' && asset[6] != '\\'))
        return false;
    const char* rest = asset + assetPrefix;
    const size_t length = std::strlen(rest);
    const size_t extensionLength = std::strlen(extension);
    // NAME.ext must be 5 to 39 characters and end in extension. The last four characters are then
    // replaced by .mdl for the name rule, so GLOBAL/Danny.tex is judged as Danny.mdl.
    if (length < 5 || length > 39 || !platform::sameIgnoringCase(rest + length - extensionLength, extension))
        return false;
    char model[40] = {};
    std::memcpy(model, rest, length - 4);
    std::memcpy(model + length - 4, ".mdl", 4);
    if (!validAvatarName(model)) return false;
    return platform::ansiToWide(asset, out, widePathUnits);
}

bool toUnits(const wchar_t* path, char16_t (&out)[widePathUnits]) {
    // Fails when the path plus its NUL would not fit in widePathUnits units.
    size_t i = 0;
    for (; path[i] != 0; ++i) {
        // Paths from the code page stay in the first plane (wide characters are wider than 16 bits on Linux).
        if (i + 1 >= widePathUnits || (uint32_t(path[i]) >> 16) != 0) return false;
        out[i] = char16_t(path[i]);
    }
    out[i] = 0;
    return true;
}

// Describes the pair the host just loaded; false leaves the base player zero.
bool describeBasePlayer(host::Addr record, const char* modelAsset, const char* textureAsset) {
    wchar_t modelPath[widePathUnits];
    wchar_t texturePath[widePathUnits];
    if (!playerAssetPath(modelAsset, ".mdl", modelPath) || !playerAssetPath(textureAsset, ".tex", texturePath))
        return false;
    platform::FileBuffer model, texture;
    if (!model.read(modelPath, maxSkinFileSize) || !texture.read(texturePath, maxSkinFileSize)) return false;
    // The description is built in a local copy, so any failing check leaves basePlayer as it was
    // cleared on entry to loadBasePlayerModel.
    BasePlayer described{};
    if (!krvassets::ValidateHumanoidMdl(model.data, model.size, described.model) ||
        krvassets::ValidateTextureArchive(texture.data, texture.size) == krvassets::textureRejected ||
        !describeSkin(model.data, model.size, texture.data, texture.size, described.source.manifest))
        return false;
    if (!toUnits(modelPath, described.source.modelPath) || !toUnits(texturePath, described.source.texturePath)) return false;
    // The name is the asset name after GLOBAL/, at most 39 characters, for example Danny.mdl.
    std::snprintf(described.source.name, sizeof described.source.name, "%.39s", modelAsset + assetPrefix);
    described.record = record;
    basePlayer = described;
    return true;
}

}  // namespace

// Called by resetModelCache.
void forgetBasePlayer() { basePlayer = BasePlayer{}; }

uint32_t loadBasePlayerModel(host::Addr record, host::Addr texturePath, host::Addr modelPath) noexcept {
    // Cleared before loading, so a failed or undescribed load leaves no earlier base player
    // behind.
    basePlayer = BasePlayer{};
    char texture[widePathUnits] = {};
    char model[widePathUnits] = {};
    // When either text cannot be read, expansion and description are both skipped, but the host
    // load still runs on the original pointers.
    const bool texts = hostText(texturePath, texture, sizeof texture) && hostText(modelPath, model, sizeof model);

    // The stock player texture may come compressed; the loader is given its expansion instead.
    platform::FileBuffer stock, expanded;
    platform::TemporaryFile temporary;
    char expandedPath[widePathUnits];
    bool useExpanded = false;
    if (texts && (platform::sameIgnoringCase(texture, stockTexture) || platform::sameIgnoringCase(texture, stockTextureSlash))) {
        wchar_t stockPath[widePathUnits];
        // Each step runs only after the previous one succeeds: the stock file must be a container
        // whose expansion is a plain, non-defective archive before it is written to a temporary
        // file. Any failure falls back to the host's own texture path.
        useExpanded = platform::ansiToWide(stockTexture, stockPath, widePathUnits) &&
                      stock.read(stockPath, maxSkinFileSize) &&
                      krvassets::ValidateTextureArchive(stock.data, stock.size) == krvassets::textureContainer &&
                      ExpandTexture(stock.data, stock.size, expanded) &&
                      krvassets::ValidateTextureArchive(expanded.data, expanded.size) == krvassets::textureArchive &&
                      temporary.write("krv", expanded.data, expanded.size) &&
                      platform::wideToAnsi(temporary.path, expandedPath, sizeof expandedPath);
    }

    // temporary stays in scope until return, so the expanded file exists while the loader reads
    // it.
    const uint32_t loaded = useExpanded
                                ? host::callThis(facts::loadModelPair, record, host::local(expandedPath), modelPath)
                                : host::callThis(facts::loadModelPair, record, texturePath, modelPath);
    // The description uses the names the host passed, not the expanded path, so the manifest
    // describes the files as they lie under GLOBAL.
    if (loaded != 0 && texts) describeBasePlayer(record, model, texture);
    return loaded;
}

SkinSource nativePlayerSkin(host::Addr clump) {
    const host::Addr record = basePlayer.record;
    if (clump == 0 || record == 0 || !host::readable(record, facts::modelPairRecordSize)) return SkinSource{};
    uint32_t words[4];
    host::load(record, words, sizeof words);
    // The record must still look complete: words 1 and 2 nonzero and word 3 equal to 1.
    if (words[1] == 0 || words[2] == 0 || words[3] != 1) return SkinSource{};
    // The host's lookup by the root frame's name must yield this very clump; any other answer
    // returns zero.
    const host::Addr entry = host::callThis(facts::findPairModel, record, host::local(basePlayer.model.internalName));
    if (entry == 0 || !host::readable(entry, 4) || host::read<uint32_t>(entry) != clump) return SkinSource{};
    return basePlayer.source;
}

}  // namespace mp
