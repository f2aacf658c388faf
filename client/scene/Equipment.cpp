// Keeps a replica's or hunter's held weapon in step with what its owner holds.
#include "client/facts/HostFacts.h"
#include "client/facts/SceneFacts.h"
#include "client/scene/HostInterface.h"
#include "client/scene/SceneState.h"
#include "host/Call.h"

namespace mp {

namespace {

constexpr uint64_t retryInterval = 500;
// Weapon type 0 (unarmed) is looked for among items whose definition type is 16.
constexpr uint32_t noWeapon = 16;

// A block of host memory the host's name routine writes into.
host::Addr nameBuffer() {
    // Allocated once and reused; if allocation fails, it is tried again on the next call.
    static host::Addr buffer = 0;
    if (!buffer) buffer = host::allocate(128);
    return buffer;
}

bool weaponModelLoaded(uint16_t type) {
    const host::Addr buffer = nameBuffer();
    if (!buffer) return false;
    // Clearing the first byte makes an unwritten buffer read as an empty name.
    host::write<uint8_t>(buffer, 0);
    host::callPlain(sceneFacts::weaponModelName, uint32_t(type), buffer);
    char name[128];
    host::load(buffer, name, sizeof(name));
    name[sizeof(name) - 1] = 0;
    if (!name[0]) return false;
    const host::Addr info = host::callPlain(sceneFacts::findModelInfo, host::local(name));
    // A model counts as loaded when its model info exists and has a clump.
    return info && host::read<uint32_t>(info + sceneFacts::modelInfo::clump) != 0;
}

}  // namespace

void syncEquipped(host::Addr ped, uint16_t type, EquipmentReplay& replay, uint64_t now) {
    // A new wanted type clears the retry time, so it is tried at once.
    if (type != replay.wanted) {
        replay.wanted = type;
        replay.retryAt = 0;
    }
    if (!ped || equippedType(ped) == type || now < replay.retryAt) return;
    // At most one attempt per retryInterval while the held type differs.
    replay.retryAt = now + retryInterval;

    const host::Addr inventory = host::read<uint32_t>(ped + facts::ped::inventory);
    if (!inventory) return;
    const uint32_t count = host::read<uint32_t>(inventory + facts::inventory::count);
    const int32_t current = host::read<int32_t>(ped + facts::ped::slot);
    const host::Addr items = host::read<uint32_t>(inventory + facts::inventory::items);
    // The inventory is used only with 1..64 items, a current slot of -1 or in range, and an item
    // array.
    if (count < 1 || count > 64 || current < -1 || current >= int32_t(count) || !items) return;
    if (current >= 0 && !host::read<uint32_t>(items + 4 * uint32_t(current))) return;

    const uint32_t wanted = type == 0 ? noWeapon : type;
    int32_t found = -1;
    int32_t empty = -1;
    // Stops at the first item of the wanted type, remembering the first slot without a definition.
    for (uint32_t i = 0; i < count && found < 0; ++i) {
        const host::Addr item = host::read<uint32_t>(items + 4 * i);
        const host::Addr definition = item ? host::read<uint32_t>(item + facts::item::definition) : 0;
        if (!definition) {
            if (empty < 0) empty = int32_t(i);
            continue;
        }
        if (host::read<uint32_t>(definition + facts::weaponDefinition::type) == wanted) found = int32_t(i);
    }
    // If no unarmed item exists, type 0 selects the first empty slot.
    if (found < 0 && type == 0) found = empty;
    if (found >= 0) {
        host::callThis(sceneFacts::selectInventorySlot, ped, uint32_t(found), 1u);
        return;
    }
    // A weapon not held is given only when its model is loaded; otherwise the next retry tries
    // again.
    if (type >= 1 && type <= maxWeapon && weaponModelLoaded(type)) host::callThis(sceneFacts::giveWeapon, ped, uint32_t(type), 1u);
}

}  // namespace mp
