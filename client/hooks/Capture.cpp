// Gameplay capture: damage, execution effects and sounds, the local player's sounds and noises
// become actions for the room, or are left to the machine whose word counts.
#include <cmath>
#include <cstring>

#include "client/facts/ActionFacts.h"
#include "client/facts/HostFacts.h"
#include "client/facts/Installed.h"
#include "client/hooks/Hooks.h"
#include "client/scene/Actions.h"
#include "client/scene/HostPeds.h"
#include "client/scene/Mode.h"
#include "client/scene/SceneSeams.h"
#include "client/scene/SceneState.h"
#include "client/scene/SceneSteps.h"
#include "host/Call.h"

namespace mp {
namespace {

namespace A = actionFacts;

// This is the same class word as sceneFacts::hunterClass. It is used to tell hunter attackers
// apart from other peds.
constexpr uint32_t hunterClass = 0x65F5AC;
// A tracked hunter may produce at most one spray action per this many actionClock units.
constexpr uint64_t sprayGap = 100;
// A prepared execution sound older than this many actionClock units is no longer sent when played.
constexpr uint64_t preparedLifetime = 9000;

// This holds the last accepted prepare name. An empty first byte means nothing is pending, and
// playExecutionSound clears it after sending one action.
char preparedSound[44];
uint32_t preparedStyle = 0;
uint32_t preparedMode = 0;
uint64_t preparedAt = 0;

// Hooks can run on any thread; only calls made on the thread that last ran the frame are captured.
bool onGameplayThread() { return host::currentThread() == gameplayThread.load(std::memory_order_relaxed); }

bool ofClass(Addr object, uint32_t classWord) { return object && host::read<uint32_t>(object) == classWord; }

// Subject and variant are narrowed to bytes. Every action is stamped with actionClock() when
// queued.
void queue(uint8_t type, uint32_t target, uint32_t subject, uint32_t variant, bool flag, float value1,
           float value2 = 0.0f) {
    Action a{};
    a.type = type;
    a.target = target;
    a.subject = uint8_t(subject);
    a.variant = uint8_t(variant);
    a.flag = flag ? 1 : 0;
    a.value1 = value1;
    a.value2 = value2;
    queuePendingAction(a, actionClock());
}

void queueNamed(Action a, const char* name) {
    // At most actionNameSize - 1 bytes are copied. Every caller passes a value-initialised Action,
    // so the name always keeps a zero terminator.
    std::memcpy(a.name, name, strnlen(name, actionNameSize - 1));
    queuePendingAction(a, actionClock());
}

// The hunter number of the local player's execution target, 0 when there is none or it is untracked.
uint32_t executedHunter(Addr player, Addr& target) {
    // The returned number is 1-based: callers index tracks[n - 1] with it.
    target = player ? host::read<uint32_t>(player + A::ped::executionTarget) : 0;
    return trackedHunterNumber(target);
}

// Reads a host text of at most 43 characters; false when longer or absent.
bool shortText(Addr at, char (&out)[actionNameSize]) {
    if (!at) return false;
    // One byte at a time: a short text may end just before memory that cannot be read.
    for (uint32_t i = 0; i < actionNameSize; ++i) {
        out[i] = host::read<char>(at + i);
        if (!out[i]) return true;
    }
    // All actionNameSize bytes were non-zero, so the text is too long to send.
    return false;
}

Addr headOf(Addr ped) {
    const Addr head = ped ? host::read<uint32_t>(ped + A::ped::head) : 0;
    // Only a pointer whose class word is headClass counts as a head; anything else reads as no
    // head.
    return ofClass(head, A::headClass) ? head : 0;
}

}  // namespace

// int __thiscall Hunter::takeDamage(float amount, int kind, Ped* attacker, int flag) at 0x521B70
uint32_t hunterDamage(Addr victim, float amount, int32_t kind, Addr attacker, int32_t flag) noexcept {
    // While approved damage is being applied, the host routine runs directly and nothing is
    // captured again.
    if (applyingApprovedDamage) return host::callThis(A::hunterTakeDamage, victim, amount, kind, attacker, flag);
    // Valid damage needs an attacker, a finite positive amount and a kind from 0 to 32.
    const bool valid = attacker && std::isfinite(amount) && amount > 0 && kind >= 0 && kind <= 32;
    const Addr player = localPlayerPed();
    // A replica of another player is never hurt locally. Friendly fire from the local player
    // becomes a type 8 action. On the simulating host, a tracked hunter's hit becomes a type 2
    // action. Every other hit is dropped with 0.
    if (victim && matchPlayerId) {
        if (Ghost* ghost = ghostOfReplica(victim)) {
            if (!coopPlayerId || !valid) return 0;
            if (attacker == player && friendlyFireEnabled) {
                queue(8, ghost->playerId, 0, uint32_t(kind), flag != 0, amount);
                return 1;
            }
            if (hostSimulation) {
                if (const uint32_t n = trackedHunterNumber(attacker)) {
                    queue(2, ghost->playerId, n, uint32_t(kind), flag != 0, amount);
                    return 1;
                }
            }
            return 0;
        }
    }
    const uint32_t h = coopPlayerId ? trackedHunterNumber(victim) : 0;
    const bool ours = attacker == player && (guestCoop || hostSimulation);
    // The local player's hit on a living, visible tracked hunter that is not its execution target
    // is queued as type 1 and reported as landed without calling the host routine.
    if (valid && ours && pedHealth(victim) > 0) {
        const Addr target = executionTargetOf(attacker);
        if (h && victim != target && !isHidden(victim)) {
            queue(1, 0, h, uint32_t(kind), flag != 0, amount);
            return 1;
        }
    }
    // On a guest, a hunter's hit on a tracked hunter is swallowed with 1, unless the victim is the
    // local player's execution target.
    if (guestCoop && attacker && attacker != player && h && ofClass(attacker, hunterClass)) {
        if (!player || victim != executionTargetOf(player)) return 1;
    }
    const uint32_t result = host::callThis(A::hunterTakeDamage, victim, amount, kind, attacker, flag);
    // On the simulating host, damage the host routine accepted marks the hunter as hurt until now
    // plus hurtSpan.
    if (result && h && hostSimulation) tracks[h - 1].hurtUntil = actionClock() + hurtSpan;
    return result;
}

// int __thiscall Player::takeDamage(float amount, int kind, Ped* attacker, int flag) at 0x599540
uint32_t playerDamage(Addr victim, float amount, int32_t kind, Addr attacker, int32_t flag) noexcept {
    if (attacker && matchPlayerId) {
        // Hits from any ghost's ped never reach the local player.
        for (const Ghost& g : ghosts) {
            if (g.ped == attacker) return 0;
        }
    }
    // On a guest, hunter damage to the player is dropped while no sequence is active.
    if (guestCoop && coopPlayerId && attacker && !host::read<uint32_t>(facts::sequenceActive) &&
        ofClass(attacker, hunterClass)) {
        return 0;
    }
    return host::callThis(A::playerTakeDamage, victim, amount, kind, attacker, flag);
}

// int __thiscall Effects::executionBlood(Ped* body, float angle1, float angle2, const char* name, int flag) at 0x5B9270
uint32_t executionBlood(Addr effects, Addr body, float angle1, float angle2, Addr name, int32_t flag) noexcept {
    // The host effect always runs first; capture only decides whether an action follows.
    const uint32_t result = host::callThis(A::executionEffect, effects, body, angle1, angle2, name, flag);
    if (flag != 0 || !name || !matchPlayerId || !onGameplayThread()) return result;
    const Addr player = localPlayerPed();
    Addr target = 0;
    const uint32_t n = executedHunter(player, target);
    char text[actionNameSize];
    if (!player || !n || (body != player && body != target) || !shortText(name, text)) return result;
    Action a{};
    // Blood on the executed hunter is queued as type 3, and blood on the player as type 4.
    a.type = body == target ? 3 : 4;
    a.subject = uint8_t(n);
    a.value1 = angle1;
    a.value2 = angle2;
    queueNamed(a, text);
    return result;
}

// int __cdecl spawnSpray(const float* position, const float* direction, int, float, float scale, float, float,
//                        uint32_t, uint32_t, uint32_t, uint32_t, float, int kind, int, uint32_t) at 0x5E6190
uint32_t captureBloodSpray(Addr position, Addr direction, int32_t a, float b, float scale, float c, float d, uint32_t e,
                           uint32_t f, uint32_t g, uint32_t h, float i, int32_t kind, int32_t j, uint32_t k) noexcept {
    const uint32_t result =
        host::callPlain(A::spawnParticles, position, direction, a, b, scale, c, d, e, f, g, h, i, kind, j, k);
    // Only spawn kinds 19 and 20 with a non-negative result are considered.
    if ((kind != 19 && kind != 20) || int32_t(result) < 0 || !position || !matchPlayerId) return result;
    const Addr player = localPlayerPed();
    Addr target = 0;
    const uint32_t n = executedHunter(player, target);
    Vec at;
    if (!player || !n || !framePosition(target, at)) return result;
    const Vec spray = host::read<Vec>(position);
    const float dx = spray.x - at.x, dy = spray.y - at.y, dz = spray.z - at.z;
    // The spray must lie within 3 units of the target's frame; the squared distance is compared
    // with 9. The negated form also rejects a NaN distance.
    if (!(dx * dx + dy * dy + dz * dz <= 9.0f)) return result;
    HunterTrack& track = tracks[n - 1];
    const uint64_t now = actionClock();
    // With a gap of 100, a spray at 1000 is sent, one at 1050 is skipped, and one at 1100 is sent.
    if (track.sprayAt && now < track.sprayAt + sprayGap) return result;
    track.sprayAt = now;
    Action act{};
    act.type = 13;
    act.subject = uint8_t(n);
    act.variant = uint8_t(kind);
    // The scale is clamped to the range 0.25 to 4, so 6.0 becomes 4.0; a non-finite scale sends 0.
    act.value1 = std::isfinite(scale) ? (scale < 0.25f ? 0.25f : scale > 4.0f ? 4.0f : scale) : 0.0f;
    act.position = spray;
    queuePendingAction(act, now);
    return result;
}

// int __thiscall Ped::severHead(const float* vector) at 0x4F7C50
uint32_t captureHeadSever(Addr ped, Addr vector) noexcept {
    const Addr player = localPlayerPed();
    Addr target = 0;
    const uint32_t n = player && matchPlayerId ? executedHunter(player, target) : 0;
    // Only severing the hunter the local player is executing is captured; any other ped goes
    // straight to the host.
    if (!n || ped != target) return host::callThis(A::severHead, ped, vector);
    Addr head = headOf(ped);
    // A missing head counts as already severed, so it never produces an action.
    const bool wasSevered = !head || host::read<uint32_t>(head + A::head::severed);
    const uint32_t result = host::callThis(A::severHead, ped, vector);
    head = headOf(ped);
    // An action is queued only when this call turned an attached head into a severed one. The
    // vector's first three floats become the position and the fourth becomes value2.
    if (!wasSevered && head && host::read<uint32_t>(head + A::head::severed) && vector) {
        float v[4];
        host::load(vector, v, sizeof(v));
        Action a{};
        a.type = 12;
        a.subject = uint8_t(n);
        a.value2 = v[3];
        a.position = Vec{v[0], v[1], v[2]};
        queuePendingAction(a, actionClock());
    }
    return result;
}

// int __thiscall Ped::burstHead(const float* vector, int mode, int part) at 0x503050
uint32_t captureHeadBurst(Addr ped, Addr vector, int32_t mode, int32_t part) noexcept {
    Addr head = headOf(ped);
    const bool intact =
        head && !host::read<uint32_t>(head + A::head::burst) && !host::read<uint32_t>(head + A::head::severed);
    // The effective mode takes the default word when negative, becomes 1 for 0 and 2 for 3 or
    // more, and keeps 1 and 2. For example, mode 5 becomes 2.
    const int32_t effective = mode < 0    ? int32_t(host::read<uint32_t>(A::defaultBurstMode))
                              : mode == 0 ? 1
                              : mode >= 3 ? 2
                                          : mode;
    const uint32_t result = host::callThis(A::burstHead, ped, vector, mode, part);
    head = headOf(ped);
    const Addr player = localPlayerPed();
    // The head must have been intact before the call and burst after it, with part from 0 to 2.
    // The default word's value is checked against 1 to 3 here.
    if (!head || !player || !matchPlayerId || !vector || !intact || part > 2 || part < 0 ||
        !host::read<uint32_t>(head + A::head::burst) || effective < 1 || effective > 3) {
        return result;
    }
    Addr target = 0;
    const uint32_t n = executedHunter(player, target);
    if (!n || ped != target) return result;
    float v[4];
    host::load(vector, v, sizeof(v));
    Action a{};
    a.type = 10;
    a.target = uint32_t(effective);
    a.subject = uint8_t(n);
    a.variant = uint8_t(part);
    a.value2 = v[3];
    a.position = Vec{v[0], v[1], v[2]};
    queuePendingAction(a, actionClock());
    return result;
}

// int __thiscall Execution::useProp(int value, void* bound) at 0x586440
uint32_t captureExecutionProp(Addr user, int32_t value, Addr bound) noexcept {
    const uint32_t result = host::callThis(0x586440, user, value, bound);
    const Addr player = localPlayerPed();
    if (!bound || value < 0 || !player || !matchPlayerId) return result;
    Addr target = 0;
    const uint32_t n = executedHunter(player, target);
    const Addr prop = n ? host::read<uint32_t>(target + A::ped::prop) : 0;
    // The target's prop must be of the prop class and bound to the object passed in.
    if (!ofClass(prop, A::propClass) || host::read<uint32_t>(prop + A::prop::bound) != bound) return result;
    char name[actionNameSize];
    // The prop's name must be short enough and lead back to this same prop through findEntity.
    if (!shortText(host::read<uint32_t>(prop + A::entity::name), name) || findEntity(name) != prop) return result;
    Action a{};
    a.type = 11;
    a.subject = uint8_t(n);
    queueNamed(a, name);
    return result;
}

// void __thiscall SoundBank::playPlayerSound(int emitter, int sound, float volume) at 0x4BDC40
uint32_t captureReplicaSound(Addr bank, int32_t emitter, int32_t sound, float volume) noexcept {
    const uint32_t result = host::callThis(A::playBankSound, bank, emitter, sound, volume);
    // Only the player sound bank is captured, outside sequences, with sound 0 to 98 and a
    // non-negative emitter.
    if (!onGameplayThread() || !coopPlayerId || host::read<uint32_t>(facts::sequenceActive) || sound > 98 ||
        bank != A::playerSoundBank || emitter < 0 || sound < 0) {
        return result;
    }
    const Addr player = localPlayerPed();
    if (!player) return result;
    uint32_t weapon = 0;
    const Addr item = heldItem(player, weapon);
    uint32_t variant = 0;
    // The player's own emitter gives variant 0. The held weapon's emitter gives variant 1. Any
    // other emitter is not captured.
    if (uint32_t(emitter) != host::read<uint32_t>(player + A::ped::emitter)) {
        if (!weapon || !item || uint32_t(emitter) != host::read<uint32_t>(item + A::item::emitter)) return result;
        variant = 1;
    }
    queue(6, weapon, uint32_t(sound), variant, false, volume);
    return result;
}

// int __thiscall NoiseSystem::report(uint32_t kind, void* source, int a, int b) at 0x429A10
uint32_t captureHunterNoise(Addr noise, uint32_t kind, Addr source, int32_t a, int32_t b) noexcept {
    // On a guest, noises whose source is the player, or the held item for kinds 5 to 32, are
    // queued instead of reported to the host's noise system.
    if (guestCoop && coopPlayerId && noise == A::noiseSystem && source && kind < 33 && onGameplayThread()) {
        if (const Addr player = localPlayerPed()) {
            uint32_t weapon = 0;
            const Addr item = heldItem(player, weapon);
            if (source == player || (kind >= 5 && item && source == item)) {
                // The variant packs the two flags: a=1, b=0 gives 1; a=0, b=3 gives 2; both
                // non-zero gives 3. The target is 0 when the player made the noise.
                queue(9, source == player ? 0 : weapon, kind, 2 * (b != 0) + (a != 0), false, 0.0f);
                return 0;
            }
        }
    }
    return host::callThis(A::reportNoise, noise, kind, source, a, b);
}

// int __thiscall SoundBank::prepare(const char* name, int style, int mode) at 0x4C7850
uint32_t prepareExecutionSound(Addr bank, Addr name, int32_t style, int32_t mode) noexcept {
    // Every prepare on the execution bank resets the remote execution audio before the host call.
    if (bank == A::executionSoundBank) resetRemoteExecutionAudio();
    const uint32_t result = host::callThis(A::loadExecutionSound, bank, name, style, mode);
    if (!matchPlayerId || bank != A::executionSoundBank || !name || style > 3 || mode > 2) return result;
    char text[actionNameSize];
    if (!shortText(name, text)) return result;
    // Only non-empty names made of ASCII letters, digits, '_' and '-' are kept. Any other name
    // clears the pending one.
    bool good = text[0] != 0;
    for (const char* c = text; *c && good; ++c) {
        good = (*c >= '0' && *c <= '9') || (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || *c == '_' ||
               *c == '-';
    }
    if (!good) {
        preparedSound[0] = 0;
        return result;
    }
    // The whole 44-byte buffer is copied, so the terminator found by shortText comes with it.
    std::memcpy(preparedSound, text, sizeof(preparedSound));
    preparedStyle = uint32_t(style);
    preparedMode = uint32_t(mode);
    preparedAt = actionClock();
    return result;
}

// int __thiscall SoundBank::playPrepared(int value, int mode) at 0x4C5A00
uint32_t playExecutionSound(Addr bank, int32_t value, int32_t mode) noexcept {
    const uint32_t result = host::callThis(A::startExecutionSound, bank, value, mode);
    const uint64_t now = actionClock();
    // A play is sent only with a pending name, a value of at most 3, the prepared mode, and within
    // the lifetime. For example, a sound prepared at 5000 and played at 14001 is too late.
    if (!matchPlayerId || bank != A::executionSoundBank || !preparedSound[0] || value > 3 ||
        uint32_t(mode) != preparedMode || now > preparedAt + preparedLifetime) {
        return result;
    }
    Addr target = 0;
    const uint32_t n = executedHunter(localPlayerPed(), target);
    // Without a tracked execution target, the name stays pending until it expires or the next
    // prepare replaces it.
    if (!n) return result;
    Action a{};
    a.type = 5;
    a.subject = uint8_t(n);
    a.variant = uint8_t(mode);
    a.value1 = float(value);
    a.value2 = float(preparedStyle);
    queueNamed(a, preparedSound);
    // Clearing the name means one prepare yields at most one action.
    preparedSound[0] = 0;
    return result;
}

}  // namespace mp
