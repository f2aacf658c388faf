// The authority's side of the hunters: discovering the level's hunters, sampling their state and
// animation, and publishing them; and the questions the hooks ask about a hunter.
#include <cmath>
#include <cstring>

#include "client/facts/HostFacts.h"
#include "client/facts/SceneFacts.h"
#include "client/scene/EntityTable.h"
#include "client/scene/HostInterface.h"
#include "client/scene/HostPeds.h"
#include "client/scene/HunterSteps.h"
#include "client/scene/Mode.h"
#include "host/Call.h"
#include "protocol/Framing.h"
#include "protocol/Strings.h"

namespace mp {

// Per-hunter tracking state by slot. Only the first hunterSlots entries are in use, and slot index
// + 1 is the hunter number written into rig packets.
HunterTrack tracks[maxHunters];
// Count of tracks in use. discoverHunters raises it one track at a time, and adoptIdentities
// raises it to the highest identity slot taken.
uint32_t hunterSlots = 0;
// The authority's latest sampled state of each hunter. Hunter i sits at baseline[i /
// huntersPerGroup].hunters[i % huntersPerGroup].
HuntersPacket baseline[hunterGroups];
// Rig packets taken on the current sample. captureAnimations fills them from the front and
// publishHunters copies every slot out.
HunterRigPacket nativeAnimations[nativeAnimationSlots];
// Round-robin start of the capture pass, so successive samples spread the few rig slots over all
// hunters.
uint32_t animationCursor = 0;

namespace {

namespace F = sceneFacts;

// Bounds the blend-node walk in activeClip even if the next pointers never reach null.
constexpr int maxClipNodes = 23;
// How many of the rig slots the hurt-or-knocked-down pass may take before the round-robin pass
// fills the rest.
constexpr int firstPassCaptures = 4;

// A zero result becomes 1, so a nonzero clip hash means a clip was found and 0 is left for none.
// activeClip lowercases the name before calling.
uint32_t fnvLower(const char* text) {
    uint32_t hash = 2166136261u;
    for (const char* c = text; *c; ++c) hash = (hash ^ uint8_t(*c)) * 16777619u;
    return hash ? hash : 1;
}

// FNV-1a over the ASCII lower case of text, so that names equal to sameName hash alike.
uint32_t foldedHash(const char* text) {
    uint32_t hash = 2166136261u;
    for (const char* c = text; *c; ++c) hash = (hash ^ uint8_t(*c >= 'A' && *c <= 'Z' ? *c + 32 : *c)) * 16777619u;
    return hash;
}

// 1..47 characters of 32..125 other than "%".
bool trackableName(const char* name) {
    size_t length = 0;
    for (; name[length]; ++length) {
        const unsigned char c = static_cast<unsigned char>(name[length]);
        // The length test runs before a 48th character is accepted, so 47 characters is the
        // longest name that passes: at index 47 the function returns false.
        if (length >= 47 || c < 32 || c > 125 || c == '%') return false;
    }
    return length >= 1;
}

bool contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

// Plain substring tests, so matching is case-sensitive; the clip names passed in are already
// lowercased by activeClip.
bool anyOf(const char* text, std::initializer_list<const char*> parts) {
    for (const char* part : parts) {
        if (contains(text, part)) return true;
    }
    return false;
}

// 0 unknown, 1 attack, 2 movement, 3 idle.
int aiStateGroup(host::Addr ped) {
    const host::Addr controller = host::read<uint32_t>(ped + F::ped::aiController);
    // The controller's first word must equal the known class word before its fields are read; any
    // other controller gives 0.
    if (!controller || host::read<uint32_t>(controller) != F::aiControllerClass) return 0;
    const host::Addr state = host::read<uint32_t>(controller + 8);
    if (!state) return 0;
    const uint32_t word = host::read<uint32_t>(state);
    for (uint32_t s : F::attackStates) {
        if (word == s) return 1;
    }
    for (uint32_t s : F::movementStates) {
        if (word == s) return 2;
    }
    // A state word in none of the lists gives -1, which activityOf handles like 0 because it only
    // tests for 1, 2 and 3.
    return word == F::idleState ? 3 : -1;
}

// Clip words are tested from most to least specific, and the AI state outranks only the generic
// attack, move and idle words. For example, "knockdown_hit" gives 7 because knockdown is tested
// before "hit".
uint8_t activityOf(host::Addr ped, const char* clip) {
    const int state = aiStateGroup(ped);
    if (anyOf(clip, {"getup", "get_up"})) return 8;
    if (anyOf(clip, {"knockdown", "knockover", "fall_loop"})) return 7;
    if (anyOf(clip, {"stun", "knock", "ko_", "hit_front", "hit_back", "hit_left", "hit_right"})) return 5;
    if (anyOf(clip, {"search", "invest", "lookaround"})) return 3;
    if (state == 1) return 4;
    if (state == 2) return 2;
    if (anyOf(clip, {"shoot", "fire", "hit", "attack", "aim", "kick", "punch"})) return 4;
    if (anyOf(clip, {"walk", "jog", "run", "patrol"})) return 2;
    if (state == 3 || anyOf(clip, {"idle", "stand"})) return 1;
    const host::Addr handle = host::read<uint32_t>(ped + F::ped::aiHandle);
    // This is the last resort. The host is asked whether the AI handle is idle, but only when the
    // registry's count byte is nonzero.
    if (handle && host::read<uint8_t>(F::aiRegistry + F::registry::count) != 0 && host::callPlain(F::aiIsIdle, handle) == 1) {
        return 1;
    }
    return 0;
}

// Fixed point for unit-range components: 1.0 gives 32767 and 0.5 gives lround(16383.5) = 16384.
// unpacked divides by 32767 again.
int16_t packed(float v) { return int16_t(std::lround(v * 32767.0f)); }

}  // namespace

// Each byte is folded from A–Z to lower case before comparing, and the result is true only when
// both strings end together. "Hunter01" matches "hunter01", but "hunter" fails against "hunter01"
// at the terminator.
bool sameName(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const char x = *a >= 'A' && *a <= 'Z' ? char(*a + 32) : *a;
        const char y = *b >= 'A' && *b <= 'Z' ? char(*b + 32) : *b;
        if (x != y) return false;
        if (!x) return true;
    }
}

uint32_t animationCursorForTests() { return animationCursor; }

// Zeroes every field, then gives both blend endpoints new rig packets.
void freshTrack(HunterTrack& track) {
    std::memset(static_cast<void*>(&track), 0, sizeof(track));
    track.from = makePacket<HunterRigPacket>(kHunterRigDown);
    track.to = makePacket<HunterRigPacket>(kHunterRigDown);
}

// Used when a track's ped changes: poses, rigs and timers go, while the names used to find the
// hunter again stay.
void resetTrackKeepingIdentity(HunterTrack& track) {
    const HunterIdentity identity = track.identity;
    freshTrack(track);
    track.identity = identity;
}

void clearCaptures() {
    for (HuntersPacket& packet : baseline) packet = makePacket<HuntersPacket>(kHuntersUp);
    for (HunterRigPacket& packet : nativeAnimations) packet = makePacket<HunterRigPacket>(kHunterRigUp);
}

namespace {

// What each track's name resolved to last; the frame's lookups reuse it while it still holds.
EntitySlot hunterEntities[maxHunters];

// The ped the track's name found, when it is the track's hunter.
host::Addr trackHunter(const HunterTrack& track, host::Addr ped) {
    // Besides the class and replica checks, the ped's model name must equal the track's secondary
    // name ignoring case. This keeps an entity that shares the name but has another model from
    // being taken as the hunter.
    if (!isHunterPed(ped) || isReplicaPed(ped)) return 0;
    char model[64];
    char wanted[identityNameSize];
    copyText(wanted, track.identity.secondaryName);
    if (!modelNameOf(ped, model) || !sameName(model, wanted)) return 0;
    return ped;
}

}  // namespace

// Resolves the primary name afresh through findEntity, unlike resolveHunters, which reuses the
// cached slot. It returns 0 for an out-of-range index, an unnamed track or a ped that trackHunter
// rejects.
host::Addr namedHunter(uint32_t index) {
    if (index >= uint32_t(maxHunters)) return 0;
    const HunterTrack& track = tracks[index];
    if (!track.identity.primaryName[0]) return 0;
    char name[identityNameSize];
    copyText(name, track.identity.primaryName);
    return trackHunter(track, findEntity(name));
}

// Walks the model's blend nodes, stopping at the first node of another class, and keeps the sane
// node with the highest weight. Ties keep the earlier node, and with no match the zeroed result
// has hash 0.
ActiveClip activeClip(host::Addr ped) {
    ActiveClip best{};
    const host::Addr model = ped ? host::read<uint32_t>(ped + facts::ped::model) : 0;
    host::Addr node = model ? host::read<uint32_t>(model + F::instance::nodes) : 0;
    float bestWeight = 0;
    for (int i = 0; i < maxClipNodes && node && host::read<uint32_t>(node) == F::blendNodeClass; ++i) {
        const host::Addr animation = host::read<uint32_t>(node + F::node::animation);
        const float weight = host::read<float>(node + F::node::weight);
        const float time = host::read<float>(node + F::node::time);
        const host::Addr nameText = animation ? host::read<uint32_t>(animation) : 0;
        const float duration = animation ? host::read<float>(animation + F::animation::duration) : 0;
        if (nameText && weight > bestWeight && weight <= 1.01f && time >= 0 && time <= 65.535f &&
            duration > 0 && duration < 180.0f) {
            char name[65];
            // At most 64 bytes are read and byte 64 is forced to 0. A name that fills all 64 bytes
            // is then dropped by the length < 64 test.
            host::load(nameText, name, 64);
            name[64] = 0;
            const size_t length = std::strlen(name);
            if (length > 0 && length < 64) {
                bestWeight = weight;
                best.node = node;
                best.time = time;
                best.duration = duration;
                // The copy includes the terminator and lowercases the name, so the hash does not
                // depend on case.
                for (size_t c = 0; c <= length; ++c) best.name[c] = name[c] >= 'A' && name[c] <= 'Z' ? char(name[c] + 32) : name[c];
                best.hash = fnvLower(best.name);
            }
        }
        // The walk advances whether or not this node was kept.
        node = host::read<uint32_t>(node + F::node::next);
    }
    return best;
}

// The result stays zeroed (state 0) without a frame or with non-finite health. Flag bit 0x800
// gives state 2 with only position, rotation and health. Otherwise state 1 adds clip, activity and
// weapon.
HunterState captureHunter(host::Addr ped) {
    HunterState state{};
    const host::Addr frame = frameOf(ped);
    if (!frame) return state;
    const float health = pedHealth(ped);
    if (!std::isfinite(health)) return state;
    float m[16];
    host::load(frame + facts::frame::matrix, m, sizeof(m));
    // The translation is in elements 12–14; rows 0–2 are the basis vectors turned into a
    // quaternion.
    state.position = Vec{m[12], m[13], m[14]};
    const Rotation q = rotationFromBasis(Basis{{m[0], m[1], m[2]}, {m[4], m[5], m[6]}, {m[8], m[9], m[10]}});
    state.rotation = PackedRotation{packed(q.x), packed(q.y), packed(q.z), packed(q.w)};
    // Clamped to 0..10000, so -5 becomes 0.
    state.health = health < 0 ? 0 : (health > 10000 ? 10000 : health);
    if (host::read<uint32_t>(ped + F::ped::flags) & 0x800) {
        state.state = 2;
        return state;
    }
    state.state = 1;
    const ActiveClip clip = activeClip(ped);
    state.clip = clip.hash;
    // Milliseconds: 1.2345 s becomes lround(1234.5) = 1235.
    state.clipTime = int16_t(std::lround(clip.time * 1000.0f));
    // Activity 6 marks zero or negative health and overrides the clip-based activity; the weapon
    // then stays 0.
    state.activity = health <= 0 ? 6 : activityOf(ped, clip.name);
    if (health > 0) {
        const uint16_t weapon = equippedType(ped);
        // Weapon type 16 and every type from 143 up are sent as 0.
        state.weapon = weapon >= 143 || weapon == 16 ? 0 : weapon;
    }
    return state;
}

bool usesNetworkHunterPose(host::Addr ped) {
    // Only a co-op guest outside a host sequence uses network poses.
    if (!ped || coopPlayerId == 0 || !guestCoop || host::read<uint32_t>(facts::sequenceActive) != 0) return false;
    if (isReplicaPed(ped) || !(pedHealth(ped) > 0)) return false;
    bool tracked = false;
    // track.ped alone may be stale, so the name must still resolve to the same ped. The loop stops
    // at the first match.
    for (uint32_t i = 0; i < hunterSlots && !tracked; ++i) tracked = tracks[i].ped == ped && namedHunter(i) == ped;
    if (!tracked) return false;
    // The hunter the local player is executing keeps its own pose.
    return executionTargetOf(host::read<uint32_t>(facts::localPlayer)) != ped;
}

// Picks the host test by the trigger's shape kind. Kinds 1 and 2 call a member test on the shape,
// kind 3 a plain test with the sphere first, and an unknown kind or missing shape gives false.
bool sceneContains(host::Addr trigger, host::Addr sphere) {
    if (!trigger || !sphere) return false;
    switch (host::read<uint32_t>(trigger + F::trigger::shapeKind)) {
        case 1: {
            const host::Addr shape = host::read<uint32_t>(trigger + F::trigger::shapeA);
            return shape && host::callThisBool(F::shapeTestA, shape, sphere);
        }
        case 2: {
            const host::Addr shape = host::read<uint32_t>(trigger + F::trigger::shapeB);
            return shape && host::callThisBool(F::shapeTestB, shape, sphere);
        }
        case 3: {
            const host::Addr shape = host::read<uint32_t>(trigger + F::trigger::shapeC);
            return shape && host::callPlainBool(F::shapeTestC, sphere, shape);
        }
        default: return false;
    }
}

// One lookup batch serves the whole frame, and hunterEntities[i] lets a track reuse its last
// result. Every slot below hunterSlots is written, and unnamed tracks get 0.
void resolveHunters(HunterFrame& frame) {
    const EntityLookups batch = beginEntityLookups(frame.now);
    for (uint32_t i = 0; i < hunterSlots; ++i) {
        const HunterTrack& track = tracks[i];
        frame.resolved[i] = 0;
        if (!track.identity.primaryName[0]) continue;
        char name[identityNameSize];
        copyText(name, track.identity.primaryName);
        frame.resolved[i] = trackHunter(track, lookupEntity(name, hunterEntities[i], batch));
    }
}

void discoverHunters(uint64_t now) {
    // Every listed hunter is checked against the tracks on each sample: the tracks' names are kept
    // by case-folded hash, and only names of the same hash are compared.
    constexpr uint32_t probeSlots = 2 * maxHunters;
    struct Known {
        uint32_t hash;
        uint32_t track;  // index + 1; 0 empty
    } known[probeSlots] = {};
    auto remember = [&](uint32_t hash, uint32_t index) {
        // Linear probing in a table twice maxHunters with at most maxHunters entries, so a free
        // slot is always found. A hash h starts at h % probeSlots.
        uint32_t at = hash % probeSlots;
        while (known[at].track) at = (at + 1) % probeSlots;
        known[at] = Known{hash, index + 1};
    };
    auto tracked = [&](uint32_t hash, const char* name) {
        // The probe ends at the first empty slot. The hash is compared before the case-insensitive
        // name compare.
        for (uint32_t at = hash % probeSlots; known[at].track; at = (at + 1) % probeSlots) {
            if (known[at].hash == hash && sameName(tracks[known[at].track - 1].identity.primaryName, name)) return true;
        }
        return false;
    };
    // Existing tracks are seeded first, so a hunter seen again never gets a second track.
    for (uint32_t i = 0; i < hunterSlots; ++i) remember(foldedHash(tracks[i].identity.primaryName), i);
    auto visit = [&](host::Addr entity, host::Addr nameText) {
        // Returning false stops the walk once every track is taken; every other return keeps it
        // going.
        if (hunterSlots >= uint32_t(maxHunters)) return false;
        if (!isHunterPed(entity) || isReplicaPed(entity)) return true;
        char name[64];
        host::load(nameText, name, sizeof(name) - 1);
        name[sizeof(name) - 1] = 0;
        char model[64];
        // The entity name and the model name must both be trackable, because trackHunter later
        // matches the model against the secondary name.
        if (!trackableName(name) || !modelNameOf(entity, model) || !trackableName(model)) return true;
        const uint32_t hash = foldedHash(name);
        if (tracked(hash, name)) return true;
        // Remembered at once, so the same name later in this walk is skipped.
        remember(hash, hunterSlots);
        HunterTrack& track = tracks[hunterSlots++];
        freshTrack(track);
        copyText(track.identity.primaryName, name);
        copyText(track.identity.secondaryName, model);
        return true;
    };
    uint32_t count = 0;
    const ListedPair* listed = listedHunters(count, now);
    // With no cached list, the same visitor walks every pool; with one, the loop stops as soon as
    // the visitor returns false.
    if (!listed) forEachEntity(visit);
    for (uint32_t i = 0; listed && i < count; ++i) {
        if (!visit(listed[i].entity, listed[i].nameText)) break;
    }
    // Baseline and rig captures are reset on every discovery, whether or not a track was added.
    clearCaptures();
}

// Sends this hunter as a mode-2 player rig. Zeroing track.skeleton keeps hunterRigStep from
// matching this track, because that step skips a zero skeleton.
void publishExecution(uint32_t index, HunterFrame& frame) {
    HunterTrack& track = tracks[index];
    HunterRigPacket& packet = frame.outgoing.playerHunterRig;
    packet.hunter = uint8_t(index + 1);
    packet.mode = 2;
    packet.hunterState = captureHunter(track.ped);
    packet.rig = captureRig(validSkeletonOf(track.ped));
    track.skeleton = 0;
    track.heading = Rotation{0, 0, 0, 0};
}

void authorityTrack(uint32_t index, HunterFrame& frame) {
    HunterTrack& track = tracks[index];
    const host::Addr ped = frame.resolved[index];
    // A new ped, or a lost one, discards the per-ped state.
    if (ped != track.ped) {
        resetTrackKeepingIdentity(track);
        track.ped = ped;
    }
    if (!ped) return;
    track.animTick = playbackTick;
    // Only on sample frames.
    if (frame.sample) baseline[index / huntersPerGroup].hunters[index % huntersPerGroup] = captureHunter(ped);
    // The hunter being executed is published as an execution rig and gets no other rig this frame.
    if (ped == frame.executionTarget) {
        publishExecution(index, frame);
        return;
    }
    if (!frame.sequence) {
        // Player rigs are applied first. applyTrackRig with authority true then keeps the skeleton
        // only until rigUntil.
        applyPlayerRigs(index, frame);
        applyTrackRig(track, true, frame.now);
    }
}

// At most nativeAnimationSlots packets per sample. The first pass takes hurt, stunned,
// knocked-down or getting-up hunters without moving the cursor; the second goes round-robin and
// moves it. captured[] keeps a hunter to one try, and a bone-less rig uses no slot.
void captureAnimations(HunterFrame& frame) {
    if (!frame.sample || hunterSlots == 0) return;
    bool captured[maxHunters] = {};
    uint32_t made = 0;
    auto capturable = [&](uint32_t i) {
        const HunterTrack& track = tracks[i];
        // The ped must exist, not be the execution target, be past its execution window and have
        // state 1 in baseline.
        return track.ped && track.ped != frame.executionTarget && frame.now >= track.executionWindow && !captured[i] &&
               baseline[i / huntersPerGroup].hunters[i % huntersPerGroup].state == 1;
    };
    auto capture = [&](uint32_t i) {
        captured[i] = true;
        const Rig rig = captureRig(validSkeletonOf(tracks[i].ped));
        if (rig.boneCount == 0) return;
        HunterRigPacket& packet = nativeAnimations[made++];
        packet.hunter = uint8_t(i + 1);
        packet.mode = 1;
        packet.hunterState = baseline[i / huntersPerGroup].hunters[i % huntersPerGroup];
        packet.rig = rig;
    };
    for (uint32_t n = 0; n < hunterSlots && made < uint32_t(firstPassCaptures); ++n) {
        // The cursor does not move here: with 5 tracks and cursor 3, the order is 3, 4, 0, 1, 2.
        const uint32_t i = (animationCursor + n) % hunterSlots;
        const uint8_t activity = baseline[i / huntersPerGroup].hunters[i % huntersPerGroup].activity;
        if (capturable(i) && (tracks[i].hurtUntil > frame.now || activity == 5 || activity == 7 || activity == 8)) capture(i);
    }
    for (uint32_t n = 0; n < hunterSlots && made < uint32_t(nativeAnimationSlots); ++n) {
        // One step per visited hunter, so the next sample starts after the last hunter considered.
        const uint32_t i = animationCursor % hunterSlots;
        animationCursor = (animationCursor + 1) % hunterSlots;
        if (capturable(i)) capture(i);
    }
}

// Counts, identities and whole baseline groups are copied with their group index. Rig slots are
// copied field by field (hunter, mode, state, rig), so the outgoing packets' other fields are left
// as they are.
void publishHunters(HunterFrame& frame) {
    OutgoingScene& out = frame.outgoing;
    out.hunterCount = hunterSlots;
    out.hunterIdentityCount = hunterSlots;
    for (uint32_t i = 0; i < hunterSlots; ++i) out.hunterIdentities[i] = tracks[i].identity;
    for (int g = 0; g < hunterGroups; ++g) {
        std::memcpy(out.hunters[g].hunters, baseline[g].hunters, sizeof(baseline[g].hunters));
        out.hunters[g].group = uint8_t(g);
    }
    for (int i = 0; i < nativeAnimationSlots; ++i) {
        const HunterRigPacket& captured = nativeAnimations[i];
        HunterRigPacket& packet = out.hunterRigs[i];
        packet.hunter = captured.hunter;
        packet.mode = captured.mode;
        packet.hunterState = captured.hunterState;
        packet.rig = captured.rig;
    }
}

}  // namespace mp
