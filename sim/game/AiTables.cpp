// The game's tables around its peds: model records, the entity pools the host walks, the AI
// registry with its slots, and the relations between AI slots.
#include <cstring>

#include "sim/game/Layout.h"
#include "sim/game/LayoutScene.h"
#include "sim/game/SceneGame.h"
#include "sim/game/State.h"

namespace mp::sim {
namespace {

namespace L = layout;

// When the table is full, `addInfo` returns 0 and no record is made.
constexpr int maxInfos = 96;
// The name is kept truncated to 31 characters, so `modelInfoNamed` only matches names that fit.
struct InfoRow {
    char name[32];
    Addr info;
};
InfoRow infos[maxInfos];
int infoCount = 0;
// Stays 0 until `bootAiTables` allocates it, and `syncEntityPool` does nothing while it is 0.
Addr poolPairs = 0;

// Ped models of every level, the level hunters' and the weapons'.
constexpr const char* pedModels[] = {
    "asy_bodAwhedH", "wat_bodA", "Cop_BodC", "gmp_A",    "blo_bodB",  "rdk2_bodA", "wat_bodC",     "sc_guardA",
    "John_BodB",     "Ord_BodA", "Pj_m_BodA", "leo_bodA", "Bumkins_BodA", "leg_bodB", "hun_bodA", "hun_bodB",
};

// Builds a model record with its type, a name string and an empty 0x40-byte clump, then remembers
// it by name for `modelInfoNamed`.
Addr addInfo(const char* name, uint32_t type) {
    if (infoCount == maxInfos) return 0;
    Addr info = allocateObject(L::modelInfo::size);
    poke<uint32_t>(info + L::modelInfo::type, type);
    poke<uint32_t>(info + L::modelInfo::name, allocateText(name));
    poke<uint32_t>(info + L::modelInfo::clump, allocateObject(0x40));
    InfoRow& row = infos[infoCount++];
    std::strncpy(row.name, name, sizeof(row.name) - 1);
    row.name[sizeof(row.name) - 1] = 0;
    row.info = info;
    return info;
}

// The registry holds 32-bit record pointers; its count is a single byte.
Addr registryRecord(uint32_t index) { return peek<uint32_t>(L::aiRegistry + L::registry::records + 4 * index); }
uint32_t registryCount() { return peek<uint8_t>(L::aiRegistry + L::registry::count); }

// Linear scan bounded both by the stored count and by `maxRecords`, so a corrupt count cannot read
// past the array. A record matches when its ped field at +0x4 (written by `registerWithAi`) is the
// ped. Returns -1 when none matches.
int32_t registryIndexOf(Addr ped) {
    for (uint32_t i = 0; i < registryCount() && i < L::registry::maxRecords; ++i) {
        Addr record = registryRecord(i);
        if (record && peek<uint32_t>(record + 0x4) == ped) return int32_t(i);
    }
    return -1;
}

// Two hops: the record points to an entry, and the entry holds the slot number.
uint32_t slotOfRecord(Addr record) { return peek<uint32_t>(peek<uint32_t>(record + L::aiRecord::entry) + L::aiEntry::slot); }

// lookup(entity name) on the registry: the record index, 48 when absent.
uint32_t lookup(const Call& call) {
    if (call.object != L::aiRegistry) fault("AI lookup on 0x%08X", call.object);
    char name[64];
    if (!textArgument(call.args[0], name, sizeof(name))) return 48;
    Addr ped = entity(name);
    int32_t index = ped ? registryIndexOf(ped) : -1;
    return index < 0 ? 48 : uint32_t(index);
}

// Passing slot 0 lets `registerWithAi` pick the first free slot; the result is always 0.
uint32_t enrol(const Call& call) {
    if (call.object != L::aiRegistrar) fault("AI registration on 0x%08X", call.object);
    char name[64];
    if (!textArgument(call.args[0], name, sizeof(name))) return 0;
    if (Addr ped = entity(name)) registerWithAi(ped, 0);
    return 0;
}

uint32_t withdraw(const Call& call) {
    if (call.object != L::aiRegistrar) fault("AI unregistration on 0x%08X", call.object);
    char name[64];
    if (!textArgument(call.args[0], name, sizeof(name))) return 0;
    if (Addr ped = entity(name)) dropFromAi(ped);
    return 0;
}

uint32_t pairCount() { return peek<uint8_t>(L::relationCount); }

uint32_t relate(const Call& call) {
    if (call.object != L::aiRelations) fault("relation added on 0x%08X", call.object);
    addRelation(call.args[0], call.args[1]);
    return 0;
}

// Removes only the first pair matching both values, shifting the later pairs down one place. With
// no match, the table is unchanged.
uint32_t unrelate(const Call& call) {
    if (call.object != L::aiRelations) fault("relation removed on 0x%08X", call.object);
    uint32_t count = pairCount();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t pair[2];
        load(L::relationPairs + 8 * i, pair, 8);
        if (pair[0] != call.args[0] || pair[1] != call.args[1]) continue;
        for (uint32_t j = i + 1; j < count; ++j) {
            load(L::relationPairs + 8 * j, pair, 8);
            store(L::relationPairs + 8 * (j - 1), pair, 8);
        }
        poke<uint8_t>(L::relationCount, uint8_t(count - 1));
        break;
    }
    return 0;
}

}  // namespace

// Order matters: `poolPairs` must exist before `syncEntityPool` writes the pool bounds at the end.
void bootAiTables() {
    infoCount = 0;
    for (const char* name : pedModels) addInfo(name, L::modelInfo::pedModel);
    for (const char* name : {"Explode_Head", "Explode_Head2", "Explode_Head3", "Severed_Head_(CT)"}) addInfo(name, 1);
    // One 8-byte pair (entity object, its name pointer) per possible entity.
    poolPairs = allocateObject(maxEntities * 8);
    defineRoutine(L::aiLookup, "AI lookup", CallShape::thisCall, 1, lookup);
    defineRoutine(L::registerAi, "AI registration", CallShape::thisCall, 1, enrol);
    defineRoutine(L::unregisterAi, "AI unregistration", CallShape::thisCall, 1, withdraw);
    defineRoutine(L::relationAdd, "AI relation added", CallShape::thisCall, 2, relate);
    defineRoutine(L::relationRemove, "AI relation removed", CallShape::thisCall, 2, unrelate);
    syncEntityPool();
}

// Names match exactly through `sameText`. A `wpn_` name shorter than 16 characters is created as
// type 6 on its first request and found in the table afterwards. It still yields 0 once the table
// is full.
Addr modelInfoNamed(const char* name) {
    for (int i = 0; i < infoCount; ++i) {
        if (sameText(infos[i].name, name)) return infos[i].info;
    }
    // Weapon models are loaded on demand.
    if (std::strncmp(name, "wpn_", 4) == 0 && std::strlen(name) < 16) return addInfo(name, 6);
    return 0;
}

// Rewrites every pair and then the pool's begin and end pointers at +4 and +8. With three
// entities, the end is `poolPairs` + 24.
void syncEntityPool() {
    if (!poolPairs) return;
    for (int i = 0; i < game.entityCount; ++i) {
        poke<uint32_t>(poolPairs + 8 * i, game.entities[i].object);
        poke<uint32_t>(poolPairs + 8 * i + 4, peek<uint32_t>(game.entities[i].object + L::entity::name));
    }
    poke<uint32_t>(L::entityPools + 4, poolPairs);
    poke<uint32_t>(L::entityPools + 8, poolPairs + 8 * uint32_t(game.entityCount));
}

// Removing an entity keeps the order of the rest. The pool is resynced even when the object was
// not found.
void unregisterEntity(Addr object) {
    for (int i = 0; i < game.entityCount; ++i) {
        if (game.entities[i].object != object) continue;
        for (int j = i + 1; j < game.entityCount; ++j) game.entities[j - 1] = game.entities[j];
        --game.entityCount;
        break;
    }
    syncEntityPool();
}

// A ped already registered gets its existing slot back. A full registry, or no free slot, yields
// 0. Slot 0 means take the lowest empty slot from 6 to 53: with 6 and 7 taken, the ped gets 8. An
// explicit slot is used as given.
uint32_t registerWithAi(Addr ped, uint32_t slot) {
    if (registryIndexOf(ped) >= 0) return aiSlotOf(ped);
    uint32_t count = registryCount();
    if (count >= L::registry::maxRecords) return 0;
    if (!slot) {
        for (uint32_t s = 6; s <= 53 && !slot; ++s) {
            if (!peek<uint32_t>(L::aiSlots + 4 * s)) slot = s;
        }
        if (!slot) return 0;
    }
    Addr record = allocateObject(L::aiRecord::size);
    Addr entry = allocateObject(L::aiEntry::size);
    poke<uint32_t>(record + 0x4, ped);
    poke<uint32_t>(record + L::aiRecord::entry, entry);
    poke<uint32_t>(entry + L::aiEntry::slot, slot);
    poke<uint32_t>(L::aiSlots + 4 * slot, ped);
    poke<uint32_t>(L::aiRegistry + L::registry::records + 4 * count, record);
    poke<uint8_t>(L::aiRegistry + L::registry::count, uint8_t(count + 1));
    return slot;
}

// The slot is cleared only when it is below 64 and still names this ped. The later records shift
// down and the freed last entry is zeroed.
void dropFromAi(Addr ped) {
    int32_t index = registryIndexOf(ped);
    if (index < 0) return;
    uint32_t slot = slotOfRecord(registryRecord(uint32_t(index)));
    if (slot < 64 && peek<uint32_t>(L::aiSlots + 4 * slot) == ped) poke<uint32_t>(L::aiSlots + 4 * slot, 0);
    uint32_t count = registryCount();
    for (uint32_t j = uint32_t(index) + 1; j < count; ++j) {
        poke<uint32_t>(L::aiRegistry + L::registry::records + 4 * (j - 1), registryRecord(j));
    }
    poke<uint32_t>(L::aiRegistry + L::registry::records + 4 * (count - 1), 0);
    poke<uint8_t>(L::aiRegistry + L::registry::count, uint8_t(count - 1));
}

uint32_t aiSlotOf(Addr ped) {
    int32_t index = registryIndexOf(ped);
    return index < 0 ? 0 : slotOfRecord(registryRecord(uint32_t(index)));
}

// At 128 pairs, further relations are dropped without notice.
void addRelation(uint32_t subject, uint32_t slot) {
    uint32_t count = pairCount();
    if (count >= 128) return;
    const uint32_t pair[2] = {subject, slot};
    store(L::relationPairs + 8 * count, pair, 8);
    poke<uint8_t>(L::relationCount, uint8_t(count + 1));
}

// Relation pairs stay in memory but are hidden by the zero count. Model records and the entity
// pool are untouched.
void clearAiTables() {
    for (uint32_t i = 0; i < L::registry::maxRecords; ++i) poke<uint32_t>(L::aiRegistry + L::registry::records + 4 * i, 0);
    poke<uint8_t>(L::aiRegistry + L::registry::count, 0);
    for (uint32_t s = 0; s < 64; ++s) poke<uint32_t>(L::aiSlots + 4 * s, 0);
    poke<uint8_t>(L::relationCount, 0);
}

}  // namespace mp::sim
