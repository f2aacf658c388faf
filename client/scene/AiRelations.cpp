// Replicas behave toward the host's hunters as the local player does: the room's host registers
// each replica with its AI and mirrors the player's relations onto it.
#include <cstring>

#include "client/facts/HostFacts.h"
#include "client/facts/SceneFacts.h"
#include "client/scene/HostPeds.h"
#include "client/scene/SceneState.h"
#include "host/Call.h"

namespace mp {

namespace {

namespace F = sceneFacts;

constexpr uint32_t maxRecords = 48;
constexpr uint32_t maxPairs = 128;

uint32_t registryCount() { return host::read<uint8_t>(F::aiRegistry + F::registry::count); }

// The AI slot of a registered entity, 0 when it has none usable.
uint32_t slotOf(const char* name, host::Addr ped) {
    // The registry lookup returns a record index; anything from maxRecords up means the name is
    // not registered.
    const uint32_t index = host::callThis(F::aiLookup, F::aiRegistry, host::local(name));
    if (index >= maxRecords) return 0;
    const host::Addr record = host::read<uint32_t>(F::aiRegistry + F::registry::records + 4 * index);
    // A record with a non-zero busy word yields no slot.
    if (!record || host::read<uint32_t>(record + F::aiRecord::busy) != 0) return 0;
    const host::Addr entry = host::read<uint32_t>(record + F::aiRecord::entry);
    if (!entry) return 0;
    const uint32_t slot = host::read<uint32_t>(entry + F::aiEntry::slot);
    // Only slot 2 or slots 6..53 are accepted.
    if (slot != 2 && (slot < 6 || slot > 53)) return 0;
    // The slot table must point back at this very ped; otherwise the slot belongs to another
    // entity.
    return host::read<uint32_t>(F::aiSlots + 4 * slot) == ped ? slot : 0;
}

bool contains(const uint32_t* list, uint32_t count, uint32_t value) {
    for (uint32_t i = 0; i < count; ++i) {
        if (list[i] == value) return true;
    }
    return false;
}

}  // namespace

void forgetAi(Ghost& ghost) {
    if (!ghost.aiRegistered) return;
    host::callThis(F::unregisterAi, F::aiRegistrar, host::local(ghost.name));
    ghost.aiRegistered = false;
    ghost.nextAiSync = 0;
}

void mirrorAiRelations(Ghost& ghost) {
    // A registry count beyond its record limit is treated as unreadable and nothing is done.
    if (!ghost.ped || registryCount() > maxRecords) return;
    const host::Addr player = host::read<uint32_t>(facts::localPlayer);
    if (!player) return;
    const uint32_t playerSlot = slotOf("player(player)", player);
    uint32_t replicaSlot = slotOf(ghost.name, ghost.ped);
    // The replica's name is not registered yet: register it unless the registry already holds 47
    // or more records, then look up its slot again.
    if (host::callThis(F::aiLookup, F::aiRegistry, host::local(ghost.name)) >= maxRecords) {
        if (registryCount() > maxRecords - 1) return;
        host::callThis(F::registerAi, F::aiRegistrar, host::local(ghost.name));
        replicaSlot = slotOf(ghost.name, ghost.ped);
    }
    // The replica needs a slot of 6 or more, distinct from the player's. Only then is it marked
    // registered, which lets forgetAi unregister it.
    if (!playerSlot || replicaSlot < 6 || replicaSlot == playerSlot) return;
    ghost.aiRegistered = true;

    // Each relation pair is two words, the other slot then the target slot. A pair count above 128
    // is not read.
    uint32_t pairCount = host::read<uint8_t>(F::relationCount);
    if (pairCount > maxPairs) return;
    uint32_t pairs[2 * maxPairs];
    host::load(F::relationPairs, pairs, 8 * pairCount);
    uint32_t a[maxPairs], b[maxPairs];
    uint32_t na = 0, nb = 0;
    // a collects the slots related to the player, b those related to the replica.
    for (uint32_t i = 0; i < pairCount; ++i) {
        if (pairs[2 * i + 1] == playerSlot) a[na++] = pairs[2 * i];
        if (pairs[2 * i + 1] == replicaSlot) b[nb++] = pairs[2 * i];
    }
    // Example: with player relations {7, 9} and replica relations {9, 12}, slot 12 is removed from
    // the replica and 7 is added.
    for (uint32_t i = 0; i < nb; ++i) {
        if (!contains(a, na, b[i])) host::callThis(F::relationRemove, F::aiRelations, b[i], replicaSlot);
    }
    for (uint32_t i = 0; i < na; ++i) {
        if (contains(b, nb, a[i])) continue;
        // Adding stops once the host's table holds 128 pairs.
        if (host::read<uint8_t>(F::relationCount) >= maxPairs) break;
        host::callThis(F::relationAdd, F::aiRelations, a[i], replicaSlot);
    }
}

}  // namespace mp
