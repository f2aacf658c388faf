/*
 * Caches the host's entity pool table and answers name lookups from what earlier frames found.
 * readEntityTable copies the table and advances a generation only when it changes. Once a
 * generation has stayed unchanged for settleTime, the first lookup after that builds a hash map
 * from each entity to the address of its (entity, name) pair. lookupEntity stores that pair
 * address in the caller's EntitySlot. Later calls then confirm the answer with small reads instead
 * of the host's search. A frame calls beginEntityLookups before its lookups so the batch carries
 * the current generation and time.
 */
#include "client/scene/EntityTable.h"

#include <cstring>

#include "host/Call.h"

namespace mp {

namespace {

// The table as last read, which rows passed usableRange, and a counter that advances on every
// change; tableRead makes the first read always count as a change.
EntityPoolRow table[entityPoolRows];
bool usable[entityPoolRows];
uint32_t generation = 0;
bool tableRead = false;

// When the current generation was first seen by a lookup batch. Pairs are placed only in a table
// that has kept still for a while, so a host that changes its table every frame costs no walks.
uint64_t generationSeenAt = 0;
uint32_t generationSeen = 0;
// Time a generation must stay unchanged before pairs are placed, in the units of the now passed to
// beginEntityLookups.
constexpr uint64_t settleTime = 100;

// Where each entity's pair lies in the generation mapGeneration: open addressing on the entity.
constexpr uint32_t mapSlots = 8192;  // a power of two
// At most half the slots are filled, so an empty slot always exists and the probe loops in
// buildMap and pairOf always end.
constexpr uint32_t mapCapacity = mapSlots / 2;
struct PairAt {
    host::Addr entity;
    host::Addr pair;
};
PairAt pairMap[mapSlots];
uint32_t mapGeneration = 0;
bool mapBuilt = false;

// Keeps the top 13 bits of the product, giving a slot in 0..8191.
uint32_t slotOf(host::Addr entity) { return (entity * 2654435761u) >> 19; }

void buildMap() {
    // Entity 0 marks an empty slot; pairs with a zero word are skipped below, so 0 is never stored
    // as an entity.
    std::memset(pairMap, 0, sizeof(pairMap));
    uint32_t entries = 0;
    for (uint32_t r = 0; r < entityPoolRows && entries < mapCapacity; ++r) {
        if (!usable[r]) continue;
        uint32_t words[2 * 64];
        for (host::Addr at = table[r].begin; at < table[r].end && entries < mapCapacity;) {
            // Reads the row in chunks of at most 512 bytes; rows are a multiple of 8 bytes long,
            // so each chunk holds whole pairs.
            const uint32_t bytes = table[r].end - at < sizeof(words) ? table[r].end - at : uint32_t(sizeof(words));
            host::load(at, words, bytes);
            for (uint32_t i = 0; i + 1 < bytes / 4 && entries < mapCapacity; i += 2) {
                if (!words[i] || !words[i + 1]) continue;
                uint32_t s = slotOf(words[i]);
                while (pairMap[s].entity && pairMap[s].entity != words[i]) s = (s + 1) & (mapSlots - 1);
                if (pairMap[s].entity) continue;  // the first pair of an entity listed twice
                // Stores the host address of the pair (at plus its byte offset in the chunk), not
                // its contents, so later reads see the pool's current words.
                pairMap[s] = PairAt{words[i], at + 4 * i};
                ++entries;
            }
            at += bytes;
        }
    }
    // The map belongs to this generation; any table change makes lookupEntity rebuild it.
    mapGeneration = generation;
    mapBuilt = true;
}

// Linear probing from the hashed slot until a match or an empty slot.
host::Addr pairOf(host::Addr entity) {
    for (uint32_t s = slotOf(entity); pairMap[s].entity; s = (s + 1) & (mapSlots - 1)) {
        if (pairMap[s].entity == entity) return pairMap[s].pair;
    }
    return 0;
}

// The NUL-terminated text at nameText is exactly name.
bool listsName(host::Addr nameText, const char* name) {
    // Names of 64 bytes or more are never matched. Loading length+1 bytes includes the terminator,
    // so host text "door2" fails against "door".
    const size_t length = std::strlen(name);
    char text[64];
    if (!nameText || length >= sizeof(text)) return false;
    host::load(nameText, text, uint32_t(length + 1));
    return std::memcmp(text, name, length + 1) == 0;
}

}  // namespace

EntityTableView readEntityTable() {
    EntityPoolRow now[entityPoolRows];
    readEntityPools(now);
    // The whole 4 KB table is compared; usableRange, which asks whether memory is readable, runs
    // only when something differs.
    if (!tableRead || std::memcmp(now, table, sizeof(table)) != 0) {
        std::memcpy(table, now, sizeof(table));
        for (uint32_t r = 0; r < entityPoolRows; ++r) usable[r] = usableRange(table[r]);
        ++generation;
        tableRead = true;
    }
    return EntityTableView{table, usable, generation};
}

EntityLookups beginEntityLookups(uint64_t now) {
    const EntityTableView view = readEntityTable();
    // Records when a generation was first seen, for the settle test in lookupEntity.
    if (generationSeen != view.generation) {
        generationSeen = view.generation;
        generationSeenAt = now;
    }
    return EntityLookups{view.generation, now};
}

host::Addr lookupEntity(const char* name, EntitySlot& slot, const EntityLookups& batch) {
    // Reuse needs a placed pair, found in this batch's generation, with no table change since the
    // batch began.
    if (slot.pair && slot.generation == batch.generation && batch.generation == generation) {
        uint32_t words[2];
        host::load(slot.pair, words, sizeof(words));
        // The pair must still hold the same entity and name pointer, and the text there must still
        // be this name.
        if (words[0] == slot.entity && words[1] == slot.nameText && listsName(slot.nameText, name)) return slot.entity;
    }
    const host::Addr entity = findEntity(name);
    // The slot starts over with pair 0, so nothing is reused until a pair is confirmed below.
    slot = EntitySlot{entity, 0, 0, batch.generation};
    // Example: a generation first seen at now=1000 gets only host answers at 1050; from 1100 the
    // map is built and pairs are placed.
    if (!entity || batch.generation != generation || generationSeen != generation || batch.now < generationSeenAt + settleTime)
        return entity;
    // Built at most once per generation, on the first lookup that passes the settle test.
    if (!mapBuilt || mapGeneration != generation) buildMap();
    const host::Addr pair = pairOf(entity);
    if (!pair) return entity;
    uint32_t words[2];
    host::load(pair, words, sizeof(words));
    // If the pool pair no longer matches, the slot keeps pair 0 and the next call asks the host
    // again.
    if (words[0] == entity && listsName(words[1], name)) {
        slot.pair = pair;
        slot.nameText = words[1];
    }
    return entity;
}

}  // namespace mp
