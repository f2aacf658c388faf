// Peds of the game: the local player built from its description, hunters with their brains, models
// with frames and skeletons, inventories, heads, and the entity names the game finds them by.
#include <cmath>
#include <cstring>

#include "platform/Text.h"
#include "sim/game/Layout.h"
#include "sim/game/LayoutScene.h"
#include "sim/game/Models.h"
#include "sim/game/SceneGame.h"
#include "sim/game/State.h"

namespace mp::sim {
namespace {

namespace L = layout;

}  // namespace

Addr createModel(uint32_t boneCount) {
    // The frame starts at the identity, so a new model sits at the origin facing down its own
    // axes.
    Addr model = allocateObject(L::model::size);
    Addr frame = allocateObject(L::frame::size);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    store(frame + L::frame::matrix, identity, sizeof(identity));
    poke<uint32_t>(model + L::model::frame, frame);
    if (boneCount) {
        Bone bones[256];
        // Bone counts above 256 are cut to 256. Each bone gets the identity rotation (0, 0, 0, 1)
        // and a translation that varies with i % 7 and i % 3.
        uint32_t count = boneCount > 256 ? 256 : boneCount;
        for (uint32_t i = 0; i < count; ++i) {
            // Ids follow the game's numbering: the root is 1000, the head 1045; a few bones have none.
            bones[i] = Bone{int16_t(i % 17 == 16 ? -1 : 1000 + int(i)), {0, 0, 0, 1},
                            {0.01f * float(i % 7), 0.1f, -0.05f * float(i % 3)}};
        }
        poke<uint32_t>(model + L::model::skeleton, createSkeleton(count, bones));
    }
    return model;
}

namespace {

Addr createHead() {
    // The head stores its model at the same offset a ped uses, with a frame but no skeleton.
    Addr head = allocateObject(L::head::size);
    poke<uint32_t>(head, L::headClass);
    poke<uint32_t>(head + L::ped::model, createModel(0));
    return head;
}

uint32_t construct(const Call& call) {
    Addr description = call.args[0];
    if (!description) {
        fault("ped construction without a description");
        return 0;
    }
    uint32_t kind = peek<uint32_t>(description + L::description::kind);
    // Any kind other than the local player's builds a hunter-class ped.
    uint32_t classWord = kind == L::description::localPlayerKind ? L::playerClass : L::hunterClass;
    // While setConstructionFails is set, this returns null before anything is allocated.
    if (constructionFails()) return 0;
    Addr clump = peek<uint32_t>(description + L::description::clump);
    // A non-zero clump must be one that isClump recognises; a clump of 0 is allowed.
    if (clump && !isClump(clump)) {
        fault("ped built with 0x%08X, which is no model", clump);
        return 0;
    }
    // With no name the ped is not registered. Without a clump its skeleton has game.playerBones
    // bones; with one, the plain model built here is replaced by the clump's instance.
    Addr ped = createPed(classWord, nullptr, clump ? 0 : game.playerBones);
    if (clump) poke<uint32_t>(ped + L::ped::model, instanceModel(clump));
    return ped;
}

uint32_t find(const Call& call) {
    char name[64];
    if (!textArgument(call.args[0], name, sizeof(name))) return 0;
    // Returns 0 when the name cannot be read or is not registered.
    return entity(name);
}

uint32_t hide(const Call& call) {
    if (peek<uint32_t>(call.object) != L::headClass) {
        fault("head hidden on 0x%08X, which is no head", call.object);
        return 0;
    }
    uint8_t flags = peek<uint8_t>(call.object + L::head::hidden);
    // Only bit 8 of the byte is set or cleared; the other bits are kept.
    poke<uint8_t>(call.object + L::head::hidden, call.args[0] ? uint8_t(flags | 8) : uint8_t(flags & ~8));
    return 0;
}

uint32_t brainOf(const Call& call) {
    Addr ped = call.args[0];
    // Only hunters have a brain to return, so the player ped gives 0. A hunter spawned without a
    // brain also gives 0 through its empty brain field.
    if (peek<uint32_t>(ped) != L::hunterClass) return 0;
    return peek<uint32_t>(ped + L::ped::brain);
}

Addr playerFrame() {
    Addr ped = player();
    if (!ped) return 0;
    Addr model = peek<uint32_t>(ped + L::ped::model);
    // Returns 0 when there is no local player, or the player has no model or frame.
    return model ? peek<uint32_t>(model + L::model::frame) : 0;
}

}  // namespace

void definePedRoutines() {
    // The model routines are defined before the ped routines.
    defineModelRoutines();
    defineRoutine(L::constructPed, "ped construction", CallShape::thisCall, 1, construct);
    defineRoutine(L::findEntity, "entity lookup", CallShape::plainCall, 1, find);
    defineRoutine(L::hideHead, "head hiding", CallShape::thisCall, 1, hide);
    defineRoutine(L::hunterBrainOf, "hunter brain lookup", CallShape::stdCall, 1, brainOf);
}

Addr createSkeleton(uint32_t boneCount, const Bone* bones) {
    Addr skeleton = allocateObject(L::skeleton::size);
    // Both arrays are sized by boneCount, so zero bones gives empty arrays. Each descriptor starts
    // with the bone's int16 id, and each transform holds 8 floats: the rotation quaternion, then
    // the translation and 1.
    Addr descriptors = allocateObject(boneCount * L::skeleton::descriptorSize);
    Addr transforms = allocateObject(boneCount * L::skeleton::transformSize);
    poke<uint32_t>(skeleton + L::skeleton::boneCount, boneCount);
    poke<uint32_t>(skeleton + L::skeleton::descriptors, descriptors);
    poke<uint32_t>(skeleton + L::skeleton::transforms, transforms);
    for (uint32_t i = 0; i < boneCount; ++i) {
        poke<int16_t>(descriptors + i * L::skeleton::descriptorSize, bones[i].id);
        float row[8] = {bones[i].rotation[0], bones[i].rotation[1], bones[i].rotation[2], bones[i].rotation[3],
                        bones[i].translation[0], bones[i].translation[1], bones[i].translation[2], 1.0f};
        store(transforms + i * L::skeleton::transformSize, row, sizeof(row));
    }
    return skeleton;
}

Addr createPed(uint32_t classWord, const char* name, uint32_t boneCount) {
    Addr ped = allocateObject(L::ped::size);
    poke<uint32_t>(ped, classWord);
    // Every ped starts at full health of 100, with its own model, inventory and head.
    poke<float>(ped + L::ped::health, 100.0f);
    poke<uint32_t>(ped + L::ped::model, createModel(boneCount));
    poke<uint32_t>(ped + L::ped::inventory, allocateObject(L::inventory::size));
    poke<uint32_t>(ped + L::ped::head, createHead());
    if (classWord == L::hunterClass) {
        // Only hunters are dressed here, and they always use the hun_bodA info.
        dressPed(ped, modelInfoNamed("hun_bodA"));
        // Hunters start with empty hands: one item without a weapon, selected.
        Addr inventory = peek<uint32_t>(ped + L::ped::inventory);
        Addr items = allocateObject(4);
        poke<uint32_t>(items, allocateObject(L::item::size));
        poke<uint32_t>(inventory + L::inventory::items, items);
        poke<uint32_t>(inventory + L::inventory::count, 1);
    }
    giveEmitter(ped);
    // Only a named ped is registered, and the name is registered after the ped is fully built.
    if (name) registerEntity(name, ped);
    return ped;
}

static uint32_t nameHash(const char* name) {
    uint32_t hash = 2166136261u;
    // This is 32-bit FNV-1a over the ASCII-lowercased bytes, so "Hunter" and "hunter" hash alike.
    for (; *name; ++name) hash = (hash ^ uint8_t(platform::asciiLower(*name))) * 16777619u;
    return hash;
}

// The game finds an entity by name without walking all of them: an open-addressed index of the
// entity rows by name hash. Rows are indexed once as they are appended; rows shifted or replaced
// under the index (a ped unregistered, a level unloaded) are caught by comparing the name on every
// hit, and a miss is settled by a plain walk that rebuilds the index when it finds the name.
namespace {

// With four slots per possible row the table can never fill, and probes stay short. The power of
// two lets a mask replace the modulo.
constexpr uint32_t indexSlots = 4 * maxEntities;  // a power of two
static_assert((indexSlots & (indexSlots - 1)) == 0);
uint16_t rowIndex[indexSlots];  // row + 1; 0 empty
int indexedRows = 0;            // rows [0, indexedRows) are in the index

// After this, the next rowNamed indexes every row again, starting from row 0.
void clearRowIndex() {
    std::memset(rowIndex, 0, sizeof(rowIndex));
    indexedRows = 0;
}

void indexRow(int row) {
    // Linear probing steps to the next free slot, wrapping through the mask.
    uint32_t slot = game.entities[row].hash & (indexSlots - 1);
    while (rowIndex[slot]) slot = (slot + 1) & (indexSlots - 1);
    rowIndex[slot] = uint16_t(row + 1);
}

// The row holding name (of the given hash), or -1.
int rowNamed(const char* name, uint32_t hash) {
    // When the entity count has fallen below the indexed rows, the whole index is dropped. Rows
    // appended since the last call are then indexed before the probe.
    if (indexedRows > game.entityCount) clearRowIndex();
    while (indexedRows < game.entityCount) indexRow(indexedRows++);
    for (uint32_t slot = hash & (indexSlots - 1); rowIndex[slot]; slot = (slot + 1) & (indexSlots - 1)) {
        const int row = rowIndex[slot] - 1;
        // A slot pointing past the current count, or at a row whose hash or name no longer
        // matches, is a stale entry and is skipped.
        if (row < game.entityCount && game.entities[row].hash == hash && sameText(game.entities[row].name, name))
            return row;
    }
    // When the walk finds a name the index missed, rows have moved, so the index is cleared and
    // rebuilt on the next call.
    for (int row = 0; row < game.entityCount; ++row) {
        if (game.entities[row].hash == hash && sameText(game.entities[row].name, name)) {
            clearRowIndex();
            return row;
        }
    }
    return -1;
}

}  // namespace

void registerEntity(const char* name, Addr object) {
    // The lookup uses the name cut to 63 characters, the same length a row stores, so a long name
    // matches its stored row.
    char shortened[64];
    std::strncpy(shortened, name, sizeof(shortened) - 1);
    shortened[sizeof(shortened) - 1] = 0;
    const int existing = rowNamed(shortened, nameHash(shortened));
    if (existing >= 0) {
        // A name already present only moves to the new object. That object's name text is not set
        // here.
        game.entities[existing].object = object;
        return;
    }
    // When the table is full the name is dropped without a fault.
    if (game.entityCount == maxEntities) return;
    EntityRow& row = game.entities[game.entityCount++];
    std::strncpy(row.name, name, sizeof(row.name) - 1);
    row.name[sizeof(row.name) - 1] = 0;
    row.hash = nameHash(row.name);
    row.object = object;
    // The name text given to the object is the full name, not the shortened one.
    poke<uint32_t>(object + L::entity::name, allocateText(name));
    syncEntityPool();
}

Addr entity(const char* name) {
    // A name too long for a row can never be stored, so it returns 0 without a lookup.
    if (std::strlen(name) >= sizeof(EntityRow::name)) return 0;
    const int row = rowNamed(name, nameHash(name));
    return row >= 0 ? game.entities[row].object : 0;
}

Addr spawnHunter(const char* name, bool withBrain) {
    // A full hunter table returns 0 before anything is allocated.
    if (game.hunterCount == maxHunters) return 0;
    // Every hunter has 24 bones and is registered under its name by createPed.
    Addr ped = createPed(L::hunterClass, name, 24);
    if (withBrain) poke<uint32_t>(ped + L::ped::brain, allocateObject(L::brain::size));
    game.hunters[game.hunterCount++] = ped;
    return ped;
}

uint32_t hunterUpdatesSkipped() { return game.hunterSkips; }

void updateHunters() {
    // The pass stops at the first fault, and the remaining hunters are not updated.
    for (int i = 0; i < game.hunterCount && !faulted(); ++i) {
        Addr hunter = game.hunters[i];
        const uint32_t args[1] = {hunter};
        // The brain call either returns to the skip target, which counts a skip and leaves that
        // hunter idle, or to five bytes past the call site. Any other return faults and ends the
        // pass.
        Outcome lookup = callSite(L::brainCallSite, CallShape::stdCall, 0, args, 1);
        if (lookup.returnTo == L::brainSkipTarget) {
            ++game.hunterSkips;
            continue;
        }
        if (lookup.returnTo != L::brainCallSite + 5) {
            fault("brain lookup returned to 0x%08X", lookup.returnTo);
            return;
        }
        // The value read here is not used.
        peek<uint32_t>(lookup.result + L::brain::state);  // the load that follows the lookup
        callSite(L::hunterActCallSite, CallShape::thisCall, hunter, nullptr, 0);
    }
}

void rebuildSkeletons() {
    auto rebuildOf = [](Addr ped) {
        Addr model = peek<uint32_t>(ped + L::ped::model);
        Addr skeleton = model ? peek<uint32_t>(model + L::model::skeleton) : 0;
        // A ped whose model has no skeleton is passed over.
        if (skeleton) callSite(L::rebuildCallSite, CallShape::thisCall, skeleton, nullptr, 0);
    };
    // The player is rebuilt first, then each hunter in table order.
    if (Addr p = player()) rebuildOf(p);
    for (int i = 0; i < game.hunterCount && !faulted(); ++i) rebuildOf(game.hunters[i]);
}

Addr player() { return peek<uint32_t>(L::localPlayer); }
void setPlayerBones(uint32_t count) { game.playerBones = count; }
uint32_t skeletonRebuilds() { return sceneCounters.playerRebuilds; }

void movePlayer(float x, float y, float z) {
    // Only the translation row is written, so the orientation is kept.
    if (Addr frame = playerFrame()) {
        const float row[3] = {x, y, z};
        store(frame + L::frame::matrix + 48, row, sizeof(row));
    }
}

bool playerPosition(float out[3]) {
    Addr frame = playerFrame();
    if (!frame) return false;
    // Returns false when there is no player or frame, and otherwise returns whatever load reports.
    return load(frame + L::frame::matrix + 48, out, 12);
}

void setPlayerBasis(const float right[3], const float up[3], const float at[3]) {
    if (Addr frame = playerFrame()) {
        // Each basis vector fills 12 bytes of its 16-byte row, which leaves every row's fourth
        // float and the translation row untouched.
        store(frame + L::frame::matrix, right, 12);
        store(frame + L::frame::matrix + 16, up, 12);
        store(frame + L::frame::matrix + 32, at, 12);
    }
}

void setPlayerHealth(float health) {
    if (Addr ped = player()) poke<float>(ped + L::ped::health, health);
}

bool addWeaponItem(Addr ped, uint32_t type) {
    Addr inventory = peek<uint32_t>(ped + L::ped::inventory);
    uint32_t count = peek<uint32_t>(inventory + L::inventory::count);
    // At 64 items nothing is added and false is returned.
    if (count >= 64) return false;
    Addr items = peek<uint32_t>(inventory + L::inventory::items);
    // The pointer array grows by copying into a new one a slot longer; the old array is left as it
    // was. For example, with 1 item a 2-slot array is made, the new item goes at index 1, and slot
    // 1 becomes selected.
    Addr grown = allocateObject((count + 1) * 4);
    for (uint32_t i = 0; i < count; ++i) poke<uint32_t>(grown + 4 * i, peek<uint32_t>(items + 4 * i));
    Addr item = allocateObject(L::item::size);
    Addr definition = allocateObject(L::weapon::size);
    poke<uint32_t>(definition + L::weapon::type, type);
    poke<uint32_t>(item + L::item::definition, definition);
    poke<uint32_t>(grown + 4 * count, item);
    poke<uint32_t>(inventory + L::inventory::items, grown);
    poke<uint32_t>(inventory + L::inventory::count, count + 1);
    poke<uint32_t>(ped + L::ped::slot, count);
    return true;
}

void giveWeapon(uint32_t type) {
    if (Addr ped = player()) addWeaponItem(ped, type);
}

void selectSlot(uint32_t slot) {
    // Unlike the selection routine, this does not check the slot against the item count.
    if (Addr ped = player()) poke<uint32_t>(ped + L::ped::slot, slot);
}

}  // namespace mp::sim
