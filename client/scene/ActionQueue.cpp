// The actions this machine offers the room, and the host lookups the hooks and the replay share.
#include <cmath>
#include <cstring>

#include "client/facts/ActionFacts.h"
#include "client/facts/HostFacts.h"
#include "client/scene/Actions.h"
#include "client/scene/HostPeds.h"
#include "client/scene/SceneSeams.h"
#include "client/scene/SceneSteps.h"
#include "host/Call.h"
#include "platform/Clock.h"
#include "protocol/Validators.h"

namespace mp {

// Holds the last id handed out. queuePendingAction advances it.
uint32_t actionCounter = 0;
bool applyingApprovedDamage = false;

namespace {

namespace A = actionFacts;

struct PendingEntry {
    Action action;
    // Also serves as the empty marker. An expiry of 0 is never greater than any now, so
    // publishActions skips empty slots.
    uint64_t expiry;  // 0: empty
};
PendingEntry pending[pendingCapacity];

}  // namespace

// Uses the scene's frame time when it is set, and falls back to the platform tick count when it is
// 0.
uint64_t actionClock() { return sceneFrameTime ? sceneFrameTime : platform::tickCount(); }

host::Addr localPlayerPed() { return host::read<uint32_t>(facts::localPlayer); }

// Producers fill everything but the id; a rejected action still uses its id up.
void queuePendingAction(const Action& action, uint64_t now) {
    Action a = action;
    // Ids wrap past zero. When the counter is 0xFFFFFFFF, the sum is 0, so the next id is 1 and 0
    // is never issued.
    a.id = actionCounter + 1 ? actionCounter + 1 : 1;
    actionCounter = a.id;
    if (!validAction(a)) return;
    // The oldest entry at index 0 is dropped and the rest shift down. The new action always lands
    // in the last slot, so slots run from oldest to newest.
    std::memmove(&pending[0], &pending[1], sizeof(PendingEntry) * (pendingCapacity - 1));
    pending[pendingCapacity - 1] = PendingEntry{a, now + pendingLifetime};
}

void publishActions(OutgoingScene& outgoing, uint64_t now) {
    std::memset(outgoing.actions.actions, 0, sizeof(outgoing.actions.actions));
    uint32_t used = 0;
    // Unexpired entries are packed from the front in oldest-to-newest order. The buffer is zeroed
    // first, so slots past the last copied one stay empty.
    for (const PendingEntry& entry : pending) {
        if (entry.expiry > now) outgoing.actions.actions[used++] = entry.action;
    }
}

const Action& pendingAction(uint32_t index, uint64_t& expiry) {
    // An index outside the buffer is clamped to the last slot, which holds the newest entry.
    const PendingEntry& entry = pending[index < pendingCapacity ? index : pendingCapacity - 1];
    expiry = entry.expiry;
    return entry.action;
}

void forgetPendingActions() { std::memset(pending, 0, sizeof(pending)); }

uint32_t trackedHunterNumber(host::Addr ped) {
    if (!ped) return 0;
    for (uint32_t i = 0; i < hunterSlots && i < uint32_t(maxHunters); ++i) {
        // Returns the slot number plus one, with 0 meaning none. A tracked ped counts only while
        // namedHunter for that slot still yields the same address.
        if (tracks[i].ped == ped && namedHunter(i) == ped) return i + 1;
    }
    return 0;
}

Ghost* ghostOfReplica(host::Addr ped) {
    if (!ped) return nullptr;
    for (Ghost& g : ghosts) {
        // Dead or suspended ghosts are skipped. The stored name is copied and forcibly terminated
        // before lookup, and the ghost is returned only if that name still finds this ped.
        if (g.ped != ped || g.dead || g.suspended) continue;
        char name[sizeof(g.name)];
        std::memcpy(name, g.name, sizeof(name));
        name[sizeof(name) - 1] = 0;
        if (findEntity(name) == ped) return &g;
    }
    return nullptr;
}

Ghost* replica(uint32_t playerId) {
    if (!playerId) return nullptr;
    for (Ghost& g : ghosts) {
        // Unlike ghostOfReplica, dead or suspended ghosts are not skipped here. Only a zero ped
        // is.
        if (g.playerId != playerId || !g.ped) continue;
        char name[sizeof(g.name)];
        std::memcpy(name, g.name, sizeof(name));
        name[sizeof(name) - 1] = 0;
        if (findEntity(name) == g.ped) return &g;
    }
    return nullptr;
}

host::Addr heldItem(host::Addr ped, uint32_t& type) {
    type = 0;
    if (!ped) return 0;
    const host::Addr inventory = host::read<uint32_t>(ped + facts::ped::inventory);
    if (!inventory) return 0;
    const uint32_t count = host::read<uint32_t>(inventory + facts::inventory::count);
    const uint32_t slot = host::read<uint32_t>(ped + facts::ped::slot);
    // A count outside 1..64, or a selected slot at or past the count, yields no item.
    if (count < 1 || count > 64 || slot >= count) return 0;
    const host::Addr items = host::read<uint32_t>(inventory + facts::inventory::items);
    const host::Addr item = items ? host::read<uint32_t>(items + 4 * slot) : 0;
    if (!item) return 0;
    const host::Addr definition = host::read<uint32_t>(item + facts::item::definition);
    const uint32_t t = definition ? host::read<uint32_t>(definition + facts::weaponDefinition::type) : 0;
    // type is 0 when there is no definition, when the value exceeds maxWeapon, or when it is 16.
    // The item itself is still returned in each of those cases.
    type = t <= maxWeapon && t != 16 ? t : 0;
    return item;
}

namespace {

bool spawnableAt(const Vec& p) {
    // Each coordinate must lie within 20000 of the origin, and the host particle state is checked
    // before any spawn.
    return std::fabs(p.x) < 20000.0f && std::fabs(p.y) < 20000.0f && std::fabs(p.z) < 20000.0f &&
           host::read<uint32_t>(A::particleCount) <= 129 && host::read<uint32_t>(A::particleWordA) != 0 &&
           host::read<uint32_t>(A::particleWordB) != 0;
}

bool spawnAt(const Vec& p, float size, int32_t kind) {
    // The position is passed with w equal to 1 and the up direction with w equal to 0. Both arrays
    // are handed to the host through host::local.
    const float at[4] = {p.x, p.y, p.z, 1.0f};
    const float up[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    const uint32_t none = 0xFFFFFFFFu;
    const int32_t result = int32_t(host::callPlain(
        A::spawnParticles, host::local(at, sizeof(at)), host::local(up, sizeof(up)), int32_t(0), size, size, 0.0f,
        host::read<uint32_t>(A::particleConstantA), none, none, none, none, host::read<float>(A::particleConstantB),
        kind, int32_t(1), uint32_t(0)));
    return result >= 0;
}

}  // namespace

bool playBloodAround(host::Addr ped, const Vec& position, int32_t kind, float size) {
    Vec at;
    if (!ped || !framePosition(ped, at)) return false;
    const float dx = position.x - at.x, dy = position.y - at.y, dz = position.z - at.z;
    // The requested point is used only within 4 units of the ped, comparing squared distance with
    // 16. At 5 units away, 25 exceeds 16, so blood falls back to the ped's own position with a
    // size of at least 2; a size of 1.5 becomes 2.
    if (dx * dx + dy * dy + dz * dz <= 16.0f && spawnableAt(position) && spawnAt(position, size, kind)) return true;
    if (!spawnableAt(at)) return false;
    return spawnAt(at, size > 2.0f ? size : 2.0f, kind);
}

bool executionAudioReady(int32_t value, int32_t mode) {
    const host::Addr stream =
        host::read<uint32_t>(mode != 0 ? A::modeStream : A::valueStreams + 4 * uint32_t(value & 1));
    if (!stream) return false;
    if (mode != 0) {
        if (!host::read<uint8_t>(A::modeReady) && !host::read<uint8_t>(A::modeReady + 1)) return false;
    } else if (!host::read<uint32_t>(A::valueReady + 4 * uint32_t(value & 1))) {
        return false;
    }
    const host::Addr table = host::read<uint32_t>(stream);
    // The stream's readiness check is the function at streamReadySlot in the table its first word
    // points to. It is called with the stream as its object.
    const host::Addr ready = table ? host::read<uint32_t>(table + 4 * A::streamReadySlot) : 0;
    return ready && host::callThisBool(ready, stream);
}

}  // namespace mp
