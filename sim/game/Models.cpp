// The game's model loader: it reads the model and texture archives it is handed from disk, builds a
// clump whose skeleton carries the model archive's bone ids, and answers the lookups that follow a
// load. Asset names under "GLOBAL\" lie in the game folder; the game's own player pair is built in
// when its archives are not installed there.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/FileBuffer.h"
#include "sim/game/Layout.h"
#include "sim/game/Models.h"
#include "sim/game/State.h"

namespace mp::sim {
namespace {

namespace L = layout;

// Capacity of the pair table and of the table of registered clumps.
constexpr int maxPairs = 4096;  // a level load takes one for the player: enough for any run
constexpr int maxClumps = 4096;
constexpr uint32_t largestArchive = 64u << 20;

// pairByRecord finds a row by matching a record's first word against entry.
struct PairRow {
    Addr entry;  // the record's first word: clump, then the internal name's text
    bool finished;
    LoadedPair pair;
};

// clumps and clumpPairs are parallel arrays. loads counts every load attempt that gets past the
// table-full check, failed ones included.
PairRow pairs[maxPairs];
int pairCount = 0;
Addr clumps[maxClumps];
int clumpPairs[maxClumps];  // row in pairs, -1 for a clump the game built by itself
int clumpCount = 0;
bool failConstruction = false;
bool failLoads = false;
Addr lastDescriptionBuilt = 0;
uint32_t loads = 0;

// memcpy avoids misaligned reads; the word is taken in host byte order.
uint32_t u32(const uint8_t* data, uint32_t offset) {
    uint32_t value;
    std::memcpy(&value, data + offset, 4);
    return value;
}

// 64-bit FNV-1a over every byte, stored in LoadedPair as a fingerprint of each archive.
uint64_t fnv1a(const uint8_t* data, uint32_t size) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (uint32_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 0x100000001B3ull;
    return hash;
}

// Over the cap the clump stays unregistered and a fault is recorded, so isClump and skeletonOf
// will not know it.
void registerClump(Addr clump, int pair) {
    if (clumpCount == maxClumps) {
        fault("too many models loaded");
        return;
    }
    clumps[clumpCount] = clump;
    clumpPairs[clumpCount++] = pair;
}

// Linear search that returns the first matching slot, or -1.
int clumpRow(Addr clump) {
    for (int i = 0; i < clumpCount; ++i)
        if (clumps[i] == clump) return i;
    return -1;
}

// A record whose first word is 0, as loadPair leaves it before any failure, has no pair. Rows are
// searched newest first.
PairRow* pairByRecord(Addr record) {
    Addr entry = peek<uint32_t>(record);
    if (!entry) return nullptr;
    for (int i = pairCount - 1; i >= 0; --i)
        if (pairs[i].entry == entry) return &pairs[i];
    return nullptr;
}

// Needs more than seven characters, the first six equal to "global" by sameText and the seventh a
// slash of either kind: "GLOBAL/Danny_Ingame.mdl" qualifies, "GLOBAL/" alone does not.
bool globalAsset(const char* path) {
    return std::strlen(path) > 7 && (path[6] == '\\' || path[6] == '/') && sameText(std::string(path, 6).c_str(), "global");
}

// The file a path of the game names: "GLOBAL\..." and other relative names inside the game folder.
bool resolve(const char* ansi, wchar_t (&out)[platform::widePathUnits]) {
    wchar_t wide[platform::widePathUnits];
    if (!platform::ansiToWide(ansi, wide, platform::widePathUnits)) return false;
    std::wstring path(wide);
    for (wchar_t& c : path)
        if (c == L'\\') c = L'/';
    if (path.empty()) return false;
    wchar_t folder[platform::widePathUnits];
    // A Windows game is handed absolute paths with a drive ("C:\..."), the plug-in's room copies and
    // temporary textures among them.
    const bool absolute = path[0] == L'/' || (path.size() >= 3 && path[1] == L':' && path[2] == L'/');
    if (!absolute) {
        if (!platform::widePathOf(game.root, folder)) return false;
        path = std::wstring(folder) + L"/" + path;
    }
    if (path.size() >= platform::widePathUnits) return false;
    std::wmemcpy(out, path.c_str(), path.size() + 1);
    return true;
}

// The model's root frame name and the bone ids of every frame's bone record.
bool readModel(const uint8_t* data, uint32_t size, char (&name)[40], int16_t (&ids)[256], uint32_t& idCount) {
    if (size < 48 || std::memcmp(data, "PMLC", 4) != 0 || u32(data, 4) != 1 || u32(data, 8) != size) return false;
    const uint32_t end = u32(data, 12);
    if (end < 48 || end > size) return false;
    auto inside = [end](uint32_t at, uint32_t length) { return at >= 32 && at <= end && end - at >= length; };
    const uint32_t entry = u32(data, 32);
    if (!inside(entry, 16)) return false;
    const uint32_t clump = u32(data, entry + 8);
    if (!inside(clump, 32)) return false;
    const uint32_t root = u32(data, clump);
    if (!inside(root, 192) || std::memchr(data + root + 24, 0, 40) == nullptr) return false;
    std::memcpy(name, data + root + 24, 40);

    // Depth-first walk. The child at +4 is pushed after the sibling at +16, so it is visited
    // first. More than 256 frames visited fails the read, which also ends any loop of links. A
    // bone record at +20 gives a count and a table of 8-byte entries whose first two bytes are the
    // id, with at most 256 ids kept in all.
    uint32_t stack[256];
    uint32_t depth = 0, visited = 0;
    stack[depth++] = root;
    idCount = 0;
    while (depth > 0) {
        const uint32_t frame = stack[--depth];
        if (!inside(frame, 192) || ++visited > 256) return false;
        const uint32_t bones = u32(data, frame + 20);
        if (bones) {
            if (!inside(bones, 24)) return false;
            const uint32_t count = u32(data, bones);
            const uint32_t table = u32(data, bones + 12);
            if (count < 1 || count > 256 || !inside(table, count * 8)) return false;
            for (uint32_t i = 0; i < count && idCount < 256; ++i) {
                int16_t id;
                std::memcpy(&id, data + table + 8 * i, 2);
                ids[idCount++] = id;
            }
        }
        const uint32_t sibling = u32(data, frame + 16);
        const uint32_t child = u32(data, frame + 4);
        if (sibling && depth < 256) stack[depth++] = sibling;
        if (child && depth < 256) stack[depth++] = child;
    }
    return true;
}

// The game reads plain texture archives only, with every back link right.
bool readTextures(const uint8_t* data, uint32_t size, uint32_t& count) {
    if (size < 44 || std::memcmp(data, "TCDT", 4) != 0 || u32(data, 4) != 1 || u32(data, 8) != size) return false;
    const uint32_t end = u32(data, 12);
    count = u32(data, 32);
    if (end < 44 || end > size || count < 1 || count > 4096) return false;
    uint32_t previous = 36, node = u32(data, 36);
    for (uint32_t i = 0; i < count; ++i) {
        if (node < 44 || node > end || end - node < 112 || u32(data, node + 4) != previous) return false;
        previous = node;
        node = u32(data, node);
    }
    return node == 36;
}

// Fills the row at pairCount without advancing it; the fillRecord that follows advances it, so the
// two must be called in this order.
Addr builtInClump(const char* name, uint32_t bones) {
    Addr clump = createModel(bones);
    PairRow& row = pairs[pairCount];
    row = PairRow{};
    std::snprintf(row.pair.internalName, sizeof row.pair.internalName, "%.39s", name);
    row.pair.bones = bones;
    row.pair.builtIn = true;
    registerClump(clump, pairCount);
    return clump;
}

// The record gets four words: entry, dictionary, texture count and 1, and finishPair checks that 1
// at record + 12. The entry holds the clump and then the internal name's text. pairCount is
// advanced here and only here.
void fillRecord(Addr record, Addr clump, const char* internalName, uint32_t textures) {
    Addr entry = allocateObject(16);
    poke<uint32_t>(entry, clump);
    poke<uint32_t>(entry + 4, allocateText(internalName));
    Addr dictionary = allocateObject(16);
    poke<uint32_t>(dictionary, textures);
    const uint32_t words[4] = {entry, dictionary, textures, 1};
    store(record, words, sizeof words);
    PairRow& row = pairs[pairCount++];
    row.entry = entry;
    row.finished = false;
}

// load(texturePath, modelPath) on a model-pair record.
uint32_t loadPair(const Call& call) {
    char texturePath[260], modelPath[260];
    if (!textArgument(call.args[0], texturePath, sizeof texturePath) ||
        !textArgument(call.args[1], modelPath, sizeof modelPath))
        return 0;
    const uint32_t none[4] = {0, 0, 0, 0};
    store(call.object, none, sizeof none);
    // The loader works in a context of its own; whoever calls it restores the previous one.
    poke<uint32_t>(L::loaderContext, call.object);
    if (pairCount == maxPairs) {
        fault("too many model pairs loaded");
        return 0;
    }
    ++loads;
    if (failLoads) return 0;

    wchar_t modelFile[platform::widePathUnits], textureFile[platform::widePathUnits];
    if (!resolve(modelPath, modelFile) || !resolve(texturePath, textureFile)) return 0;
    // A GLOBAL model missing from disk gets the built-in pair, which is named from the text after
    // "GLOBAL/" without its extension ("GLOBAL/Danny_Ingame.mdl" becomes "Danny_Ingame") and has
    // game.playerBones bones and one texture. The texture file is not read on this path.
    if (globalAsset(modelPath) && !platform::fileExists(modelFile)) {
        char name[40] = {};
        const char* base = modelPath + 7;
        std::snprintf(name, sizeof name, "%.39s", base);
        if (char* dot = std::strrchr(name, '.')) *dot = 0;
        Addr clump = builtInClump(name, game.playerBones);
        fillRecord(call.object, clump, name, 1);
        return 1;
    }

    platform::FileBuffer model, texture;
    // Both archives must read within 64 MiB.
    if (!model.read(modelFile, largestArchive) || !texture.read(textureFile, largestArchive)) return 0;
    char name[40];
    int16_t ids[256];
    uint32_t idCount = 0, textures = 0;
    if (!readModel(model.data, model.size, name, ids, idCount) || !readTextures(texture.data, texture.size, textures))
        return 0;

    // Each bone keeps the archive's id with rotation {0, 0, 0, 1} and a translation that depends
    // on its index: i = 8 gives (0.01, 0.1, -0.1).
    Bone bones[256];
    for (uint32_t i = 0; i < idCount; ++i)
        bones[i] = Bone{ids[i], {0, 0, 0, 1}, {0.01f * float(i % 7), 0.1f, -0.05f * float(i % 3)}};
    // A model without bone ids keeps a zero skeleton word.
    Addr clump = createModel(0);
    if (idCount) poke<uint32_t>(clump + L::model::skeleton, createSkeleton(idCount, bones));

    PairRow& row = pairs[pairCount];
    row = PairRow{};
    LoadedPair& pair = row.pair;
    std::snprintf(pair.modelFile, sizeof pair.modelFile, "%s", modelPath);
    std::snprintf(pair.textureFile, sizeof pair.textureFile, "%s", texturePath);
    pair.modelHash = fnv1a(model.data, model.size);
    pair.textureHash = fnv1a(texture.data, texture.size);
    pair.modelBytes = model.size;
    pair.textureBytes = texture.size;
    std::memcpy(pair.internalName, name, sizeof name);
    pair.bones = idCount;
    registerClump(clump, pairCount);
    fillRecord(call.object, clump, name, textures);
    return 1;
}

// Needs a known record whose word at +12 is 1. A second finish records a fault but leaves the pair
// finished.
uint32_t finishPair(const Call& call) {
    PairRow* row = pairByRecord(call.object);
    if (!row || peek<uint32_t>(call.object + 12) != 1) {
        fault("finishing model pair 0x%08X, which is not loaded", call.object);
        return 0;
    }
    if (row->finished) fault("model pair 0x%08X finished twice", call.object);
    row->finished = true;
    return 0;
}

// Only a finished pair answers. Names are compared exactly, case included, with the internal name,
// and on a match the entry's address is returned.
uint32_t findModel(const Call& call) {
    char name[64];
    if (!textArgument(call.args[0], name, sizeof name)) return 0;
    PairRow* row = pairByRecord(call.object);
    if (!row || !row->finished) {
        fault("model lookup on pair 0x%08X before it was finished", call.object);
        return 0;
    }
    char own[64];
    if (!readText(peek<uint32_t>(row->entry + 4), own, sizeof own)) return 0;
    return std::strcmp(own, name) == 0 ? row->entry : 0;
}

uint32_t setContext(const Call& call) {
    poke<uint32_t>(L::loaderContext, call.args[0]);
    return 0;
}

// Only clumps registered by a load or a built-in pair qualify; models from instanceModel are not
// registered and fault here.
uint32_t skeletonOf(const Call& call) {
    if (clumpRow(call.object) < 0) {
        fault("skeleton asked of 0x%08X, which is no model", call.object);
        return 0;
    }
    return peek<uint32_t>(call.object + L::model::skeleton);
}

}  // namespace

// Clears every table and switch and sets a fresh loader context word from the heap, so the heap
// must already be mapped; then binds the five routines.
void defineModelRoutines() {
    pairCount = 0;
    clumpCount = 0;
    failConstruction = false;
    failLoads = false;
    lastDescriptionBuilt = 0;
    loads = 0;
    poke<uint32_t>(L::loaderContext, allocateObject(0x20));
    defineRoutine(L::loadModelPair, "model pair load", CallShape::thisCall, 2, loadPair);
    defineRoutine(L::finishModelPair, "model pair finish", CallShape::thisCall, 0, finishPair);
    defineRoutine(L::findPairModel, "model lookup", CallShape::thisCall, 1, findModel);
    defineRoutine(L::setLoaderContext, "loader context", CallShape::plainCall, 1, setContext);
    defineRoutine(L::clumpSkeleton, "model skeleton", CallShape::thisCall, 0, skeletonOf);
}

// An unfinished pair is finished through the game's own finish routine, so later lookups on it
// succeed. The result is the entry's first word, the clump.
Addr loadedPlayerClump(Addr record) {
    PairRow* row = pairByRecord(record);
    if (!row) return 0;
    if (!row->finished) {
        Addr returnTo = 0;
        invoke(L::finishModelPair, CallShape::thisCall, record, nullptr, 0, returnTo);
    }
    return peek<uint32_t>(row->entry);
}

// Copies the bone ids and transforms of the clump's skeleton, at most 256 bones, into a new model.
// In each 32-byte transform the first four floats are the rotation and the next three the
// translation. The clump is stored at model::source, which lets pairOf trace the instance back.
Addr instanceModel(Addr clump) {
    const int row = clumpRow(clump);
    if (row < 0) return 0;
    Addr model = createModel(0);
    Addr skeleton = peek<uint32_t>(clump + L::model::skeleton);
    if (skeleton) {
        const uint32_t count = peek<uint32_t>(skeleton + L::skeleton::boneCount);
        Addr descriptors = peek<uint32_t>(skeleton + L::skeleton::descriptors);
        Addr transforms = peek<uint32_t>(skeleton + L::skeleton::transforms);
        Bone bones[256];
        for (uint32_t i = 0; i < count && i < 256; ++i) {
            bones[i].id = peek<int16_t>(descriptors + i * L::skeleton::descriptorSize);
            float values[8];
            load(transforms + i * L::skeleton::transformSize, values, sizeof values);
            std::memcpy(bones[i].rotation, values, 16);
            std::memcpy(bones[i].translation, values + 4, 12);
        }
        poke<uint32_t>(model + L::model::skeleton, createSkeleton(count > 256 ? 256 : count, bones));
    }
    poke<uint32_t>(model + L::model::source, clump);
    return model;
}

bool isClump(Addr clump) { return clump && clumpRow(clump) >= 0; }

// Looks at the model itself first and then its source clump; null when neither is registered or
// the clump has no pair row.
const LoadedPair* pairOf(Addr model) {
    if (!model) return nullptr;
    int row = clumpRow(model);
    if (row < 0) row = clumpRow(peek<uint32_t>(model + L::model::source));
    if (row < 0 || clumpPairs[row] < 0) return nullptr;
    return &pairs[clumpPairs[row]].pair;
}

uint32_t pairLoads() { return loads; }
// These switches stay set until changed here or reset by defineModelRoutines.
void setConstructionFails(bool fails) { failConstruction = fails; }
void setModelLoadFails(bool fails) { failLoads = fails; }
bool constructionFails() { return failConstruction; }
Addr lastDescription() { return lastDescriptionBuilt; }
void noteDescription(Addr description) { lastDescriptionBuilt = description; }

}  // namespace mp::sim
