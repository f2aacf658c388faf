// The local player's construction: dressed in his avatar in co-op, remembered with the map it was built in.
#include <cstring>

#include "avatars/AvatarLoad.h"
#include "client/facts/HostFacts.h"
#include "client/hooks/Hooks.h"
#include "client/scene/HostInterface.h"
#include "client/scene/Mode.h"
#include "client/scene/NativeSkeleton.h"
#include "host/Call.h"
#include "platform/Debug.h"
#include "protocol/Strings.h"

namespace mp {

// Ped* __thiscall PedFactory::construct(const PedDescription* description) at 0x51E860
constexpr Addr constructPed = 0x51E860;
// NativeSkeleton* __thiscall Clump::skeleton(void) at 0x5BB700
constexpr Addr clumpSkeleton = 0x5BB700;
namespace description {
// Word offset within a ped description. createLocalPed compares it with localPlayerKind, so only
// the local player's description is handled.
constexpr uint32_t kind = 0x4;
// Offset of the description's clump pointer. ClumpSwap swaps it for the length of one
// construction.
constexpr uint32_t clump = 0x20;
constexpr uint32_t localPlayerKind = 527;
}  // namespace description

namespace {

// Caps the skeletons skeletonIds accepts. A model with more bones is refused, so avatarFits fails
// for it.
constexpr uint32_t maxFitBones = 128;

// The skeleton of a clump with both bone arrays and 1 to 128 bones; ids receives its bone ids.
bool skeletonIds(Addr clump, int16_t (&ids)[maxFitBones], uint32_t& count) {
    if (clump == 0) return false;
    // The skeleton comes from a host method on the clump. The whole skeleton header is copied only
    // after its range is checked as readable.
    const Addr skeleton = host::callThis(clumpSkeleton, clump);
    if (skeleton == 0 || !host::readable(skeleton, sizeof(NativeSkeleton))) return false;
    const NativeSkeleton native = host::read<NativeSkeleton>(skeleton);
    if (native.boneCount < 1 || native.boneCount > maxFitBones || native.descriptors == 0 || native.transforms == 0)
        return false;
    count = native.boneCount;
    // count is already set if this check fails. Callers ignore count whenever false is returned.
    if (!host::readable(native.descriptors, count * sizeof(BoneDescriptor))) return false;
    for (uint32_t i = 0; i < count; ++i) ids[i] = host::read<BoneDescriptor>(native.descriptors + i * sizeof(BoneDescriptor)).id;
    return true;
}

// The custom model carries every bone (with an id) of the player model it stands in for.
bool avatarFits(Addr playerClump, Addr custom) {
    // Two bone id arrays are filled: one from the player model and one from the custom model.
    int16_t wanted[maxFitBones], offered[maxFitBones];
    uint32_t wantedCount = 0, offeredCount = 0;
    if (custom == 0 || !skeletonIds(playerClump, wanted, wantedCount) || !skeletonIds(custom, offered, offeredCount))
        return false;
    // Each wanted id other than -1 must appear somewhere in the offered ids, in any order. Extra
    // offered bones are allowed. For example, wanted {-1, 5, 7} against offered {7, 5, 9} fits,
    // but wanted {5, 8} does not.
    for (uint32_t i = 0; i < wantedCount; ++i) {
        if (wanted[i] == -1) continue;
        bool found = false;
        for (uint32_t j = 0; j < offeredCount && !found; ++j) found = offered[j] == wanted[i];
        if (!found) return false;
    }
    return true;
}

// Puts the description's own clump back however construction ends.
struct ClumpSwap {
    Addr field;
    uint32_t original;
    // The constructor saves the original clump before writing the custom one. The destructor
    // writes it back on every exit from the enclosing scope. Copying is deleted so the restore
    // happens exactly once.
    ClumpSwap(Addr description, Addr custom)
        : field(description + description::clump), original(host::read<uint32_t>(field)) {
        host::write<uint32_t>(field, custom);
    }
    ~ClumpSwap() { host::write<uint32_t>(field, original); }
    ClumpSwap(const ClumpSwap&) = delete;
    ClumpSwap& operator=(const ClumpSwap&) = delete;
};

uint32_t constructWith(Addr factory, Addr description, Addr custom) {
    ClumpSwap swap(description, custom);
    return host::callThis(constructPed, factory, description);
}

void noteConstructed(Addr ped) {
    // streamLevelEntities holds streaming until this ped and map match the room's level start.
    constructedPlayer = ped;
    constructedMap = currentMap();
}

void applySkin(Addr ped, const SkinSource& record, bool hideHead) {
    avatarPlayer = ped;
    avatarRenderClump = host::read<uint32_t>(ped + facts::ped::model);
    appliedSkin = record;
    copyText(appliedAvatar, record.name);
    hideLocalAvatarHead = hideHead;
}

}  // namespace

uint32_t createLocalPed(Addr factory, Addr description) noexcept {
    // Descriptions of any other kind are constructed untouched, and no avatar state changes.
    if (description == 0 || host::read<uint32_t>(description + description::kind) != description::localPlayerKind)
        return host::callThis(constructPed, factory, description);

    // Avatar state is cleared before every local player build, in co-op or not, so nothing from an
    // earlier ped carries over.
    avatarPlayer = avatarRenderClump = 0;
    appliedSkin = SkinSource{};
    hideLocalAvatarHead = false;
    avatarRejected = false;
    std::memset(appliedAvatar, 0, sizeof appliedAvatar);

    if (!inCoop) {
        const uint32_t ped = host::callThis(constructPed, factory, description);
        noteConstructed(ped);
        return ped;
    }

    const Addr playerClump = host::read<uint32_t>(description + description::clump);
    // A staged avatar name is tried first. It is used only if its model carries every bone of the
    // player model.
    if (stagedAvatar[0] != 0) {
        const Addr custom = avatarClump(stagedAvatar);
        if (avatarFits(playerClump, custom)) {
            const uint32_t ped = constructWith(factory, description, custom);
            noteConstructed(ped);
            SkinSource record{};
            record.manifest = loadedAvatarManifest(custom);
            copyText(record.name, stagedAvatar);
            // The skin is recorded only for a built ped with a nonzero model size. The head is
            // hidden through the host when it has the head class and its flag bit 8 is clear.
            if (ped != 0 && record.manifest.modelSize != 0) {
                applySkin(ped, record, true);
                const Addr head = host::read<uint32_t>(ped + facts::ped::head);
                if (head != 0 && host::read<uint32_t>(head) == facts::headClass &&
                    (host::read<uint8_t>(head + facts::head::flags) & 8) == 0)
                    host::callThis(facts::hideHead, head, 1);
            }
            return ped;
        }
        // A model that does not fit sets avatarRejected. Control then falls through to the default
        // skin, and the flag stays set.
        avatarRejected = true;
        platform::debugOutput("KORVA: selected model is missing bones required by the local player.");
    }

    // The default skin.
    const SkinSource record = nativePlayerSkin(playerClump);
    const uint32_t ped = host::callThis(constructPed, factory, description);
    noteConstructed(ped);
    if (ped != 0 && record.manifest.modelSize != 0) applySkin(ped, record, false);
    return ped;
}

}  // namespace mp
