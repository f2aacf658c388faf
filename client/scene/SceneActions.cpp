// Replays the room's actions on this machine, each once: damage, kills and noises at once (those
// aimed at hunters only where the hunters run), effects on bodies when the playback clock reaches
// the moment the server received them.
#include <cmath>
#include <cstring>

#include "client/facts/ActionFacts.h"
#include "client/facts/SceneFacts.h"
#include "client/scene/Actions.h"
#include "client/scene/HostPeds.h"
#include "client/scene/Mode.h"
#include "client/scene/SceneFrame.h"
#include "client/scene/SceneSteps.h"
#include "host/Call.h"
#include "protocol/ActionHistory.h"
#include "protocol/Validators.h"

namespace mp {

// Called by resetSceneActions along with clearing each slot's history.
void forgetPendingActions();

namespace {

namespace A = actionFacts;

// Per player slot: the sender it belongs to and the action ids already handled for it.
struct Consumed {
    uint32_t sender;
    ActionHistory history;
};
Consumed consumed[maxPlayers];

// At most one execution sound waits at a time, keyed by sender and action id. A deadline of 0
// means none is pending.
struct RemoteAudio {
    uint32_t sender;
    uint32_t id;
    uint64_t deadline;
};
RemoteAudio remoteAudio;

constexpr uint32_t staleAfter = 1101;      // server ms after which an action is given up
constexpr uint32_t weaponGrace = 260;      // server ms a replica may lack the weapon of a sound
// Minimum gap, in units of `now`, between blood bursts from hunterEffect on one hunter.
constexpr uint64_t bloodSpacing = 105;
// How long a loaded execution sound may take to become ready before its action is dropped.
constexpr uint64_t audioWait = 650;
// Per-replica cooldown between reported noises; noises inside it are dropped, not delayed.
constexpr uint64_t noiseSpacing = 65;
// Squared so it compares with distance2 without a square root: 1225.
constexpr float hearingRange2 = 35.0f * 35.0f;

// mark records the id as handled; hold leaves it to be retried next frame.
enum class Outcome { mark, hold };

// A wrap-safe comparison of 32-bit times: a = 5 and b = 0xFFFFFFFB differ by 10, so a counts as
// after b.
bool after(uint32_t a, uint32_t b) { return int32_t(a - b) > 0; }

// Host lookups made once per frame however many actions need them.
struct Lookups {
    host::Addr hunters[maxHunters];
    bool hunterKnown[maxHunters];
};

// Built once per packet. The sender's replica is looked up lazily, at most once, and hunters are
// shared across packets through lookups.
struct Context {
    const World& world;
    const ActionsPacket& packet;
    uint32_t ownId;
    uint64_t now;
    host::Addr player;
    Lookups& lookups;
    Ghost* sender;
    bool senderKnown;

    Ghost* replicaOfSender() {
        if (!senderKnown) {
            sender = replica(packet.senderId);
            senderKnown = true;
        }
        return sender;
    }
    host::Addr hunter(uint32_t index) {
        // Out-of-range indexes, including the wrapped value from subject 0, yield no hunter.
        if (index >= uint32_t(maxHunters)) return 0;
        if (!lookups.hunterKnown[index]) {
            lookups.hunters[index] = namedHunter(index);
            lookups.hunterKnown[index] = true;
        }
        return lookups.hunters[index];
    }
};

float distance2(const Vec& a, const Vec& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

bool ofClass(host::Addr object, uint32_t classWord) { return object && host::read<uint32_t>(object) == classWord; }

// The action's name as a terminated text; false when empty.
bool nameOf(const Action& a, char (&out)[actionNameSize]) {
    // Names are fixed-size and may lack a terminator, so the last byte is forced to 0.
    std::memcpy(out, a.name, actionNameSize);
    out[actionNameSize - 1] = 0;
    return out[0] != 0;
}

bool modelLoaded(const char* model) {
    const host::Addr info = host::callPlain(sceneFacts::findModelInfo, host::local(model));
    return info && host::read<uint32_t>(info + A::modelInfo::clump);
}

// A suspended replica counts as absent, which makes callers hold.
Ghost* liveReplica(Context& c) {
    Ghost* ghost = c.replicaOfSender();
    return ghost && !ghost->suspended ? ghost : nullptr;
}

// Without host simulation the action is marked unapplied. The attacker is the local player for its
// own actions, otherwise the sender's replica.
Outcome damageHunter(const Action& a, Context& c, host::Addr hunter, HunterTrack& track) {
    if (!hostSimulation) return Outcome::mark;
    host::Addr attacker = 0;
    if (c.packet.senderId == c.ownId) {
        attacker = c.player;
    } else if (Ghost* ghost = c.replicaOfSender()) {
        attacker = ghost->ped;
    }
    if (!attacker) return Outcome::hold;
    // Sets applyingApprovedDamage for the damage call and restores the previous value on every
    // exit.
    struct Approved {
        bool saved = applyingApprovedDamage;
        Approved() { applyingApprovedDamage = true; }
        ~Approved() { applyingApprovedDamage = saved; }
    } approved;
    // Damage applies only when both sides live and the execution window has passed. Otherwise the
    // action is still marked, so it is dropped.
    if (pedHealth(hunter) > 0 && pedHealth(attacker) > 0 && c.now >= track.executionWindow &&
        host::callThis(A::hunterTakeDamage, hunter, a.value1, int32_t(a.variant), attacker, int32_t(a.flag))) {
        track.hurtUntil = c.now + hurtSpan;
    }
    return Outcome::mark;
}

void hurtLocalPlayer(const Action& a, Context& c, host::Addr attacker) {
    host::callThis(A::playerTakeDamage, c.player, a.value1, int32_t(a.variant), attacker, int32_t(a.flag));
}

Outcome effect(const Action& a, host::Addr body) {
    char name[actionNameSize];
    const host::Addr library = host::read<uint32_t>(A::effectLibrary);
    // An unknown effect name or missing library drops the action.
    if (!library || !nameOf(a, name) || !host::callThis(A::findEffect, library, host::local(name))) return Outcome::mark;
    const host::Addr manager = host::callPlain(A::effectManager);
    if (manager) host::callThis(A::executionEffect, manager, body, a.value1, a.value2, host::local(name), int32_t(0));
    return Outcome::mark;
}

Outcome hunterEffect(const Action& a, Context& c, host::Addr hunter, HunterTrack& track) {
    // Blood is spaced per hunter by bloodSpacing; the effect itself plays regardless.
    if (c.now >= track.bloodAt + bloodSpacing && host::callThis(A::prepareBodyPoint, hunter, int32_t(1001))) {
        const host::Addr point = host::callThis(A::bodyPoint, hunter);
        if (point && playBloodAround(hunter, host::read<Vec>(point), 19, 1.0f)) track.bloodAt = c.now;
    }
    return effect(a, hunter);
}

Outcome executionSound(const Action& a, Context& c) {
    // Holds while the local player is busy with a sound wait or an execution of its own.
    if (host::read<uint8_t>(c.player + A::ped::soundWaitA) || host::read<uint8_t>(c.player + A::ped::soundWaitB) ||
        executionTargetOf(c.player)) {
        return Outcome::hold;
    }
    Ghost* ghost = liveReplica(c);
    if (!ghost) return Outcome::hold;
    Vec mine, theirs;
    // Out of hearing range, the sound is dropped.
    if (!framePosition(c.player, mine) || !framePosition(ghost->ped, theirs) || distance2(mine, theirs) > hearingRange2) {
        return Outcome::mark;
    }
    const int32_t value = int32_t(a.value1);
    const int32_t mode = int32_t(a.variant);
    // Second pass for the action that started the load: it plays once ready, waits until the
    // deadline, then gives up.
    if (remoteAudio.sender == c.packet.senderId && remoteAudio.id == a.id && remoteAudio.deadline) {
        if (executionAudioReady(value, mode)) {
            host::callThis(A::startExecutionSound, A::executionSoundBank, value, mode);
            remoteAudio = {};
            return Outcome::mark;
        }
        if (c.now < remoteAudio.deadline) return Outcome::hold;
        remoteAudio = {};
        return Outcome::mark;
    }
    // Another action's sound is still loading, so this one waits its turn.
    if (remoteAudio.deadline && c.now < remoteAudio.deadline) return Outcome::hold;
    char name[actionNameSize];
    if (!nameOf(a, name)) return Outcome::mark;
    host::callThis(A::loadExecutionSound, A::executionSoundBank, host::local(name), int32_t(a.value2), mode);
    // Starts the load and holds; the next frames take the branch above.
    remoteAudio = RemoteAudio{c.packet.senderId, a.id, c.now + audioWait};
    return Outcome::hold;
}

// The source of a replica's sound or noise: its ped, or the item it holds when the action names a
// weapon. Null (and wait) while the replica lacks that weapon; stale then marks.
Outcome soundSource(const Action& a, Context& c, const Ghost& ghost, bool item, host::Addr& source) {
    // The returned outcome matters only when source comes back null; with a source set, callers go
    // on to play.
    source = ghost.ped;
    if (!item) return Outcome::hold;
    uint32_t type = 0;
    const host::Addr held = heldItem(ghost.ped, type);
    if (held && type == a.target) {
        source = held;
        return Outcome::hold;
    }
    source = 0;
    // With receivedAt 1000 and serverTime 1260, 260 ≥ 260, so the action is dropped instead of
    // waiting longer.
    return int32_t(c.world.serverTime - a.receivedAt) >= int32_t(weaponGrace) ? Outcome::mark : Outcome::hold;
}

bool usableEmitter(host::Addr source, uint32_t& emitter) {
    emitter = host::read<uint32_t>(source + A::ped::emitter);
    // An emitter index counts only if it is in range and its table entry points back to this
    // source.
    return emitter < A::emitterCount && host::read<uint32_t>(A::emitterTable + A::emitterStride * emitter) == source;
}

Outcome playerSound(const Action& a, Context& c) {
    Ghost* ghost = liveReplica(c);
    if (!ghost) return Outcome::hold;
    host::Addr source = 0;
    const Outcome waiting = soundSource(a, c, *ghost, a.variant == 1, source);
    if (!source) return waiting;
    uint32_t emitter = 0;
    if (!usableEmitter(source, emitter)) {
        // Registers the source once and checks again; a second failure drops the sound.
        host::callPlain(A::registerEmitter, source);
        if (!usableEmitter(source, emitter)) return Outcome::mark;
    }
    const int32_t index = a.subject == 20 && a.variant == 0 ? 17 : int32_t(a.subject);
    host::callThis(A::playBankSound, A::playerSoundBank, int32_t(emitter), index, a.value1);
    return Outcome::mark;
}

Outcome noise(const Action& a, Context& c) {
    if (!hostSimulation) return Outcome::mark;
    Ghost* ghost = c.replicaOfSender();
    // A replica not yet able to make noises holds the action.
    if (!ghost || ghost->dead || ghost->suspended || !ghost->aiRegistered) return Outcome::hold;
    if (c.now < ghost->actionCooldown) return Outcome::mark;
    host::Addr source = 0;
    const Outcome waiting = soundSource(a, c, *ghost, a.target != 0, source);
    if (!source) return waiting;
    if (!frameOf(source)) return Outcome::mark;
    ghost->actionCooldown = c.now + noiseSpacing;
    // Bits 0 and 1 of variant are passed as two separate flags.
    host::callThis(A::reportNoise, A::noiseSystem, uint32_t(a.subject), source, int32_t(a.variant & 1),
                   int32_t((a.variant >> 1) & 1));
    return Outcome::mark;
}

host::Addr headOf(host::Addr hunter) {
    const host::Addr head = host::read<uint32_t>(hunter + A::ped::head);
    return ofClass(head, A::headClass) ? head : 0;
}

bool headGone(host::Addr head) {
    return host::read<uint32_t>(head + A::head::burst) || host::read<uint32_t>(head + A::head::severed);
}

Outcome headBurst(const Action& a, host::Addr hunter) {
    const host::Addr head = headOf(hunter);
    if (!head || !frameOf(hunter)) return Outcome::hold;
    if (headGone(head)) return Outcome::mark;
    static const char* const models[3] = {"Explode_Head", "Explode_Head2", "Explode_Head3"};
    // target 1–3 picks one of the three models; an out-of-range target or an unloaded model holds.
    if (a.target < 1 || a.target > 3 || !modelLoaded(models[a.target - 1])) return Outcome::hold;
    const float vector[4] = {a.position.x, a.position.y, a.position.z, a.value2};
    // Swaps the host's default burst mode to the target for this one call and restores it on every
    // exit.
    struct BurstMode {
        uint32_t saved = host::read<uint32_t>(A::defaultBurstMode);
        explicit BurstMode(uint32_t mode) { host::write<uint32_t>(A::defaultBurstMode, mode); }
        ~BurstMode() { host::write<uint32_t>(A::defaultBurstMode, saved); }
    } mode(a.target);
    host::callThis(A::burstHead, hunter, host::local(vector, sizeof(vector)), int32_t(-1), int32_t(a.variant));
    return Outcome::mark;
}

Outcome headSever(const Action& a, host::Addr hunter) {
    const host::Addr head = headOf(hunter);
    // Holds until the head model is loaded and both frames exist.
    if (!head || !frameOf(head) || !frameOf(hunter) || !modelLoaded("Severed_Head_(CT)")) return Outcome::hold;
    if (headGone(head)) return Outcome::mark;
    const float vector[4] = {a.position.x, a.position.y, a.position.z, a.value2};
    host::callThis(A::severHead, hunter, host::local(vector, sizeof(vector)));
    return Outcome::mark;
}

Outcome executionProp(const Action& a, host::Addr hunter) {
    char name[actionNameSize];
    if (!nameOf(a, name)) return Outcome::mark;
    const host::Addr prop = findEntity(name);
    if (!ofClass(prop, A::propClass)) return Outcome::hold;
    const host::Addr bound = host::read<uint32_t>(prop + A::prop::bound);
    const host::Addr text = host::read<uint32_t>(prop + A::prop::text);
    Vec at, there;
    // The prop must have a bound object and a non-empty text, and lie within 8 units (64 squared)
    // of the hunter.
    if (!bound || !framePosition(bound, at) || !framePosition(hunter, there) || !text || !host::read<uint8_t>(text) ||
        distance2(at, there) > 64.0f) {
        return Outcome::hold;
    }
    const host::Addr table = host::read<uint32_t>(bound);
    // The use function is taken from the bound object's table at useSlot, with 4-byte entries.
    const host::Addr use = table ? host::read<uint32_t>(table + 4 * A::prop::useSlot) : 0;
    if (!use) return Outcome::hold;
    host::callThis(use, bound, text, int32_t(0), int32_t(1), int32_t(1));
    return Outcome::mark;
}

Outcome replay(const Action& a, Context& c) {
    // Types 1, 2, 7, 8 and 9 replay at once. The others wait until playbackTick reaches the time
    // the server received them.
    const bool bodyBound = a.type != 1 && a.type != 2 && a.type != 7 && a.type != 8 && a.type != 9;
    if (bodyBound && after(a.receivedAt, playbackTick)) return Outcome::hold;
    if (a.type == 6) return playerSound(a, c);
    if (a.type == 9) return noise(a, c);
    if (a.type == 8) {
        // Friendly damage lands only on the local player, and only in co-op with the player alive.
        if (a.target == c.ownId && friendlyFireEnabled && coopPlayerId && pedHealth(c.player) > 0) {
            Ghost* ghost = liveReplica(c);
            if (!ghost) return Outcome::hold;
            hurtLocalPlayer(a, c, ghost->ped);
        }
        return Outcome::mark;
    }
    // Types outside 1..13 are dropped.
    if (a.type < 1 || a.type > 13) return Outcome::mark;
    // subject is 1-based; 0 wraps to 0xFFFFFFFF, which hunter() rejects.
    const uint32_t index = uint32_t(a.subject) - 1;
    const host::Addr hunter = c.hunter(index);
    // Types 4 and 5 do not need the hunter; the others wait for it unless host simulation is off.
    if (!hunter && a.type != 4 && a.type != 5) {
        if ((a.type == 1 || a.type == 7 || a.type == 9) && !hostSimulation) return Outcome::mark;
        return Outcome::hold;
    }
    switch (a.type) {
        case 1: return damageHunter(a, c, hunter, tracks[index]);
        case 2:
            // Hunter damage on the local player is honored only from the room host.
            if (a.target == c.ownId && c.packet.senderId == c.world.hostId && coopPlayerId && pedHealth(c.player) > 0) {
                hurtLocalPlayer(a, c, hunter);
            }
            return Outcome::mark;
        case 3: return hunterEffect(a, c, hunter, tracks[index]);
        case 4: {
            Ghost* ghost = liveReplica(c);
            return ghost ? effect(a, ghost->ped) : Outcome::hold;
        }
        case 5: return executionSound(a, c);
        case 7:
            if (!hostSimulation) return Outcome::mark;
            // Kills the hunter unless it is the local player's own execution target.
            if (executionTargetOf(c.player) != hunter && pedHealth(hunter) > 0.0001f) setPedHealth(hunter, -1.0f);
            return Outcome::mark;
        case 10: return headBurst(a, hunter);
        case 11: return executionProp(a, hunter);
        case 12: return headSever(a, hunter);
        case 13:
            if (playBloodAround(hunter, a.position, a.variant, a.value1)) tracks[index].bloodAt = c.now;
            return Outcome::mark;
        default: return Outcome::mark;
    }
}

}  // namespace

void resetSceneActions() {
    forgetPendingActions();
    for (Consumed& c : consumed) c = Consumed{};
}

void resetRemoteExecutionAudio() { remoteAudio = {}; }

// Replays each slot's packet once per frame and records every action that is applied, dropped or
// stale, so it is never replayed.
void applySceneActions(const World& world, const IncomingScene& scene, uint32_t ownId, uint64_t now) {
    const host::Addr player = localPlayerPed();
    if (!player || !matchPlayerId) return;
    Lookups lookups;
    // Only the known flags need clearing; hunter addresses are filled on first use.
    std::memset(lookups.hunterKnown, 0, sizeof(lookups.hunterKnown));
    for (uint32_t slot = 0; slot < uint32_t(maxPlayers); ++slot) {
        const ActionsPacket& packet = scene.actions[slot];
        // A packet counts only if its sender is the player currently in that slot.
        if (!packet.senderId || packet.senderId != world.players[slot].playerId) continue;
        Consumed& seen = consumed[slot];
        // A new sender in the slot starts with an empty history, so old ids cannot block the new
        // sender's actions.
        if (seen.sender != packet.senderId) seen = Consumed{packet.senderId, ActionHistory{}};
        Context context{world, packet, ownId, now, player, lookups, nullptr, false};
        for (const Action& a : packet.actions) {
            // Id 0 and ids already handled are skipped.
            if (!a.id || !seen.history.accepts(a.id)) continue;
            // Actions stamped after the current server time wait for a later frame.
            if (after(a.receivedAt, world.serverTime)) continue;
            // The session zeroes what fails the action rules; an action that slipped through is
            // taken without touching the game.
            if (!validAction(a) || int32_t(world.serverTime - a.receivedAt) >= int32_t(staleAfter) ||
                replay(a, context) == Outcome::mark) {
                // Invalid, stale and finished actions are all remembered; held ones are retried
                // until they finish or go stale.
                seen.history.remember(a.id);
            }
        }
    }
}

}  // namespace mp
