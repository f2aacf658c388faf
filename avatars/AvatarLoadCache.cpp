// The model cache: pairs of files checked, prepared and handed to the game's loader, each at most
// once per run of the game.
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "avatars/AvatarLoad.h"
#include "avatars/AvatarLoadFacts.h"
#include "avatars/AvatarLoadTexture.h"
#include "host/Call.h"
#include "platform/Debug.h"
#include "platform/FileBuffer.h"
#include "skins/CacheLayout.h"
#include "skins/FileDigests.h"
#include "skins/LocalPaths.h"
#include "skins/NameRules.h"

namespace mp {
namespace {

using platform::widePathUnits;

struct LoadedModel {
    wchar_t modelPath[widePathUnits];
    wchar_t texturePath[widePathUnits];
    host::Addr modelPairRecord;  // in the game's memory: the loader fills it
    host::Addr clump;
    SkinManifest manifest;
};

LoadedModel loadedModels[modelCacheSlots];
uint32_t dictionaryCount = 0;
FileDigests roomFileDigests{};
host::Addr recordBlock = 0;
wchar_t modelDirectory[widePathUnits];

constexpr const char* encodingRefused = "File path is unsupported by the game's local encoding.";
constexpr const char* engineFailed = "The engine could not load this model pair.";

void say(const char* text) { platform::debugOutput(text); }

// At most 259 characters, always terminated.
void copyWide(wchar_t (&out)[widePathUnits], const wchar_t* in) {
    size_t i = 0;
    for (; i + 1 < widePathUnits && in[i] != 0; ++i) out[i] = in[i];
    out[i] = 0;
}

bool boundedWide(const wchar_t* path) {
    if (path == nullptr) return false;
    for (size_t i = 0; i < widePathUnits; ++i)
        if (path[i] == 0) return true;
    return false;
}

bool NativePath(const wchar_t* path, char (&out)[widePathUnits]) {
    return platform::wideToAnsi(path, out, sizeof out);
}

// The host executable's folder with its separator, then ModModels.
bool buildModelDirectory() {
    if (modelDirectory[0] != 0) return true;
    wchar_t program[widePathUnits];
    try {
        if (!platform::widePathOf(host::executablePath(), program)) return false;
    } catch (...) {
        return false;
    }
    size_t cut = std::wcslen(program);
    while (cut > 0 && program[cut - 1] != L'\\' && program[cut - 1] != L'/') --cut;
    if (cut == 0) return false;
    program[cut] = 0;
    wchar_t built[widePathUnits];
    int made = std::swprintf(built, widePathUnits, L"%lsModModels", program);
    if (made <= 0 || size_t(made) >= widePathUnits) return false;
    copyWide(modelDirectory, built);
    return true;
}

std::filesystem::path gameRoot() {
    try {
        std::filesystem::path program = host::executablePath();
        if (program.empty() || program.native().size() > widePathUnits - 1) return {};
        return program.parent_path();
    } catch (...) {
        return {};
    }
}

// The slot of a pair handed over before under exactly these paths, loaded or failed; null when none.
const LoadedModel* slotForPaths(const wchar_t* modelPath, const wchar_t* texturePath) {
    for (uint32_t i = 0; i < dictionaryCount; ++i) {
        const LoadedModel& slot = loadedModels[i];
        if (platform::samePathText(modelPath, slot.modelPath) && platform::samePathText(texturePath, slot.texturePath))
            return &slot;
    }
    return nullptr;
}

// The first slot whose pair the game loaded with this manifest; null when none.
const LoadedModel* loadedWithManifest(const SkinManifest& manifest) {
    if (!validManifest(manifest)) return nullptr;
    for (uint32_t i = 0; i < dictionaryCount; ++i)
        if (loadedModels[i].clump != 0 && loadedModels[i].manifest == manifest) return &loadedModels[i];
    return nullptr;
}

// Reads the record's four words: the loader completed it.
bool recordComplete(host::Addr record) {
    uint32_t words[4];
    host::load(record, words, sizeof words);
    return words[0] != 0 && words[1] != 0 && words[2] != 0 && words[3] == 1;
}

}  // namespace

host::Addr loadModel(const wchar_t* modelPath, const wchar_t* texturePath) {
    if (!boundedWide(modelPath) || !boundedWide(texturePath)) return 0;

    // 1. A pair handed over before answers with what the game made of it.
    if (const LoadedModel* slot = slotForPaths(modelPath, texturePath)) {
        if (slot->clump == 0) say("This pair failed to load. Restart the game to retry it.");
        return slot->clump;
    }
    // 2.
    if (dictionaryCount == modelCacheSlots) {
        say("Model cache is full. Restart the game to clear it.");
        return 0;
    }
    // 3.
    char ansiModel[widePathUnits];
    if (!NativePath(modelPath, ansiModel)) {
        say(encodingRefused);
        return 0;
    }
    // 4. The buffers close and free themselves on every way out.
    platform::FileBuffer model, texture, expanded;
    if (!model.read(modelPath, maxSkinFileSize) || !texture.read(texturePath, maxSkinFileSize)) {
        say("Put matching MDL and TEX files with the same base name in ModModels.");
        return 0;
    }
    // 5.
    krvassets::HumanoidModel humanoid;
    int textureResult = 0;
    PairRefusal refusal = checkPair(model.data, model.size, texture.data, texture.size, humanoid, textureResult);
    if (refusal != PairRefusal::none) {
        say(pairRefusalText(refusal));
        return 0;
    }
    // The pair is described by the files as they lie on disk (before any repair in memory), so the
    // manifest matches what the skin transfer reads and publishes for the same files.
    SkinManifest manifest{};
    describeSkin(model.data, model.size, texture.data, texture.size, manifest);
    // The same pair under other paths (a room copy of a later session, say) wears the model loaded.
    if (const LoadedModel* same = loadedWithManifest(manifest)) return same->clump;
    // 6, 7.
    WorkingTexture working;
    refusal = finishTexture(texture.data, texture.size, textureResult, expanded, working);
    if (refusal != PairRefusal::none) {
        say(pairRefusalText(refusal));
        return 0;
    }
    // 8. The temporary texture is deleted on every way out, after the loader has read it.
    platform::TemporaryFile temporary;
    if (working.rewritten && !temporary.write("krv", working.data, working.size)) {
        say("Could not prepare the avatar texture for the game.");
        return 0;
    }
    // 9.
    char ansiTexture[widePathUnits];
    if (!NativePath(working.rewritten ? temporary.path : texturePath, ansiTexture)) {
        say(encodingRefused);
        return 0;
    }
    if (recordBlock == 0) recordBlock = host::allocate(modelCacheSlots * facts::modelPairRecordSize);
    if (recordBlock == 0) {
        say(engineFailed);
        return 0;
    }
    // 10. From here the slot stays taken whatever happens.
    LoadedModel& slot = loadedModels[dictionaryCount];
    slot.modelPairRecord = recordBlock + dictionaryCount * facts::modelPairRecordSize;
    ++dictionaryCount;
    slot.manifest = manifest;
    copyWide(slot.modelPath, modelPath);
    copyWide(slot.texturePath, texturePath);

    // 11.
    const uint32_t context = host::read<uint32_t>(facts::loaderContext);
    const uint32_t loaded = host::callThis(facts::loadModelPair, slot.modelPairRecord, host::local(ansiTexture),
                                           host::local(ansiModel));
    if (loaded != 0 && recordComplete(slot.modelPairRecord)) {
        host::callThis(facts::finishModelPair, slot.modelPairRecord);
        const host::Addr entry = host::callThis(facts::findPairModel, slot.modelPairRecord, host::local(humanoid.internalName));
        if (entry != 0 && host::readable(entry, 4)) slot.clump = host::read<uint32_t>(entry);
    }
    host::callPlain(facts::setLoaderContext, context);

    // 12.
    if (slot.clump != 0) {
        char line[160];
        std::snprintf(line, sizeof line, "Loaded ModModels archive, internal model %s.", humanoid.internalName);
        say(line);
    } else {
        say(engineFailed);
    }
    return slot.clump;
}

host::Addr avatarClump(const char (&name)[40], const platform::SocketAddress& server) {
    if (name[0] == 0 || !validAvatarName(name)) return 0;
    wchar_t modelPath[widePathUnits];
    wchar_t texturePath[widePathUnits];
    const std::filesystem::path root = gameRoot();
    if (!root.empty() && cachedAvatarPair(root, server, name, modelPath, texturePath))
        return loadModel(modelPath, texturePath);

    if (!buildModelDirectory()) return 0;
    wchar_t wideName[40];
    size_t length = 0;
    for (; length < 39 && name[length] != 0; ++length) wideName[length] = wchar_t(uint8_t(name[length]));
    wideName[length] = 0;  // the name rule leaves ASCII only
    int made = std::swprintf(modelPath, widePathUnits, L"%ls\\%ls", modelDirectory, wideName);
    if (made <= 0 || size_t(made) >= widePathUnits) {
        say("The model path is too long.");
        return 0;
    }
    std::wmemcpy(texturePath, modelPath, size_t(made) + 1);
    std::wmemcpy(texturePath + made - 4, L".tex", 5);
    return loadModel(modelPath, texturePath);
}

host::Addr avatarClump(const char (&name)[40]) { return avatarClump(name, platform::SocketAddress{}); }

host::Addr sharedAvatarClump(const char (&name)[40], unsigned long long token, unsigned int player, unsigned int revision) {
    if (name[0] == 0 || !validAvatarName(name) || token == 0 || player == 0 || revision == 0) return 0;
    wchar_t modelPath[widePathUnits];
    wchar_t texturePath[widePathUnits];
    const std::filesystem::path root = gameRoot();
    SkinManifest manifest{};
    if (root.empty() ||
        !roomAvatarPaths(root, token, player, revision, name, modelPath, texturePath, &roomFileDigests, &manifest))
        return 0;
    // Every session downloads the room's skins into folders of its own: a copy of a pair already
    // loaded takes no slot and is not read for the loader again. A copy that failed under these very
    // paths keeps failing until restart, whatever loaded since, so a replica does not change skin
    // depending on which of two games' copies the frame happened to dress first.
    if (slotForPaths(modelPath, texturePath) == nullptr)
        if (const LoadedModel* same = loadedWithManifest(manifest)) return same->clump;
    return loadModel(modelPath, texturePath);
}

void rememberRoomFileDigests(const FileDigests& verified) {
    for (const KnownDigest& file : verified.entries) rememberDigest(roomFileDigests, file);
}

SkinManifest loadedAvatarManifest(host::Addr clump) {
    if (clump != 0) {
        for (uint32_t i = 0; i < dictionaryCount; ++i)
            if (loadedModels[i].clump == clump) return loadedModels[i].manifest;
    }
    return SkinManifest{};
}

uint32_t modelCacheCount() { return dictionaryCount; }

void forgetBasePlayer();

void resetModelCache() {
    for (LoadedModel& slot : loadedModels) slot = LoadedModel{};
    dictionaryCount = 0;
    roomFileDigests = FileDigests{};
    recordBlock = 0;
    modelDirectory[0] = 0;
    forgetBasePlayer();
}

}  // namespace mp
