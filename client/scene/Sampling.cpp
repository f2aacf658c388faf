// The local player as the room sees him: his pose and his skeleton, sampled every frame.
#include <cmath>
#include <cstring>

#include "client/facts/HostFacts.h"
#include "client/scene/HostInterface.h"
#include "client/scene/Mode.h"
#include "client/scene/NativeSkeleton.h"
#include "host/Call.h"
#include "protocol/Strings.h"

namespace mp {

namespace {

// Health at or below this floor is reported as 0, which also turns off weapon reporting.
constexpr float healthFloor = 0.0001f;
constexpr float healthCeiling = 10000.0f;

// void* __cdecl findEntity(const char* name) at 0x4EC530
host::Addr findEntity(const char* name) { return host::callPlain(facts::findEntity, host::local(name)); }

// 0.00005 becomes 0, and 20000 becomes 10000.
float clampedHealth(float health) {
    if (health <= healthFloor) return 0;
    return health > healthCeiling ? healthCeiling : health;
}

// Hides the head of the plug-in's avatar on the local player when the head is still shown.
void hideAvatarHead(host::Addr ped) {
    const host::Addr head = host::read<uint32_t>(ped + facts::ped::head);
    // The class word is checked before touching the head, so a pointer to another kind of object
    // is left alone.
    if (!head || host::read<uint32_t>(head) != facts::headClass) return;
    if (host::read<uint8_t>(head + facts::head::flags) & 0x08) return;
    // void __thiscall Head::hide(int) at 0x4E86D0
    host::callThis(facts::hideHead, head, 1u);
}

}  // namespace

// Walks ped, inventory, items[slot], item and definition; any null link or bad bound yields 0.
uint16_t equippedType(host::Addr ped) {
    if (!ped) return 0;
    const host::Addr inventory = host::read<uint32_t>(ped + facts::ped::inventory);
    if (!inventory) return 0;
    const uint32_t count = host::read<uint32_t>(inventory + facts::inventory::count);
    const uint32_t slot = host::read<uint32_t>(ped + facts::ped::slot);
    // Counts outside 1..64 and a slot past the count are treated as garbage memory and rejected.
    if (count < 1 || count > 64 || slot >= count) return 0;
    const host::Addr items = host::read<uint32_t>(inventory + facts::inventory::items);
    if (!items) return 0;
    // The items array holds 32-bit pointers, so slot 3 is read at items + 12.
    const host::Addr item = host::read<uint32_t>(items + 4 * slot);
    if (!item) return 0;
    const host::Addr definition = host::read<uint32_t>(item + facts::item::definition);
    if (!definition) return 0;
    const uint32_t type = host::read<uint32_t>(definition + facts::weaponDefinition::type);
    // A type above maxWeapon, or equal to 16, is reported as 0.
    return type <= maxWeapon && type != 16 ? uint16_t(type) : 0;
}

// Any failed check returns the pose as filled so far: zeroed, or with only map and sequence set.
// In that case active stays 0.
Pose sample() {
    Pose pose;
    std::memset(&pose, 0, sizeof(pose));
    const uint8_t map = currentMap();
    if (map == noMap) return pose;
    pose.map = map;
    pose.sequence = host::read<uint32_t>(facts::sequenceActive) != 0 ? 1 : 0;

    // Only the player the plug-in built for this map is reported, never a stranger ped.
    const host::Addr ped = host::read<uint32_t>(facts::localPlayer);
    // The ped found by name must be the same object, or nothing further is reported.
    if (!ped || ped != constructedPlayer || map != constructedMap || findEntity("player(player)") != ped) return pose;
    const host::Addr model = host::read<uint32_t>(ped + facts::ped::model);
    if (!model) return pose;
    const host::Addr frame = host::read<uint32_t>(model + facts::model::frame);
    if (!frame) return pose;
    const float health = host::read<float>(ped + facts::ped::health);
    if (!std::isfinite(health)) return pose;

    // The first good sample in the map being loaded resets loadingNetworkMap to noMap.
    if (loadingNetworkMap == map) loadingNetworkMap = noMap;

    float matrix[16];
    // The frame holds a 4×4 float matrix: floats 0–2, 4–6 and 8–10 are the basis rows, and 12–14
    // the position.
    host::load(frame + facts::frame::matrix, matrix, sizeof(matrix));
    pose.position = Vec{matrix[12], matrix[13], matrix[14]};
    // A mirrored or broken basis yields the zero quaternion.
    pose.rotation = rotationFromBasis(Basis{{matrix[0], matrix[1], matrix[2]}, {matrix[4], matrix[5], matrix[6]},
                                            {matrix[8], matrix[9], matrix[10]}});
    pose.active = 1;
    pose.health = clampedHealth(health);

    // The skin is reported only while the ped wears the plug-in's avatar clump.
    if (ped == avatarPlayer && avatarRenderClump && model == avatarRenderClump) {
        if (hideLocalAvatarHead) hideAvatarHead(ped);
        copyText(pose.skin, appliedAvatar);
    }
    if (pose.health > 0) pose.weapon = equippedType(ped);
    return pose;
}

Rig sampleRig() {
    const host::Addr ped = host::read<uint32_t>(facts::localPlayer);
    const host::Addr model = ped ? host::read<uint32_t>(ped + facts::ped::model) : 0;
    const host::Addr skeleton = model ? host::read<uint32_t>(model + facts::model::skeleton) : 0;
    if (skeleton) {
        const NativeSkeleton header = host::read<NativeSkeleton>(skeleton);
        // Only skeletons with 1 to 128 bones and both arrays are captured; anything else yields
        // the zeroed rig from captureRig(0).
        if (header.boneCount >= 1 && header.boneCount <= 128 && header.descriptors && header.transforms) {
            return captureRig(skeleton);
        }
    }
    return captureRig(0);
}

bool readableNative(host::Addr address, uint32_t length) { return host::readable(address, length); }

}  // namespace mp
