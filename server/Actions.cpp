// Gameplay actions: each one checked against the claim, distance and timing rules, stamped with
// the server's receive time, and relayed for 1200 ms.
#include <cstring>

#include "protocol/Framing.h"
#include "protocol/Sequence.h"
#include "protocol/Validators.h"
#include "server/Actions.h"
#include "server/Handlers.h"
#include "server/Membership.h"
#include "server/Scene.h"
#include "server/Send.h"

namespace mp {
namespace {

// acceptable checks these types by name; other type values get only the generic checks, plus the
// claim checks when executionFollowUp lists them. Value 7 is both a death report and a follow-up.
enum ActionType : uint8_t {
    hunterDamage = 1,
    replicaDamageByHunter = 2,
    deathReport = 7,
    friendlyFireDamage = 8,
    replicaSound = 6,
    hunterNoise = 9,
};

// handleActions sets actionsResendUntil to now plus this after each accepted action, so the window
// restarts with every one.
constexpr uint64_t actionResendMs = 1200;
// Both windows count from the hunter's executionAt and include their end: with executionAt 5000, a
// follow-up passes up to now 6100 and a death report up to now 6600.
constexpr uint64_t followUpWindowMs = 1100;
constexpr uint64_t deathReportWindowMs = 1600;

// Effects of an execution in progress: allowed while the executing player is in a sequence.
bool executionFollowUp(uint8_t type) {
    switch (type) {
        case 3: case 4: case 5: case 7: case 10: case 11: case 12: case 13:
            return true;
        default:
            return false;
    }
}

// Squared reach of an attack with weapon: armed 110 units, bare hands 4.
float attackRangeSquared(uint16_t weapon) { return weapon != 0 ? 12100.0f : 16.0f; }

// A player who can be hurt: another present player, alive in the match map and not in a sequence.
const Peer* victim(const Peer& sender, uint32_t target) {
    const Peer* peer = peerById(target);
    if (peer == nullptr || peer == &sender || !playingPose(peer->pose))
        return nullptr;
    return peer;
}

// Every check must pass. Checks on the action alone come first, then who may send it, per-type
// reach, the subject's hunter and, for follow-ups, the execution claim.
bool acceptable(const Peer& sender, const RecentState& state, const Action& action, uint64_t now) {
    // The server alone sets receivedAt, so a client-stamped action is refused. An id the sender's
    // history turns down is also refused; handleActions remembers each accepted id.
    if (action.receivedAt != 0 || !validAction(action) || !sender.history.accepts(action.id))
        return false;
    const bool fromHost = sender.id == room.hostId;
    if (action.type == replicaDamageByHunter && !fromHost)
        return false;
    const bool followUp = executionFollowUp(action.type);
    // Apart from follow-ups, the sender must be in play and out of any sequence, judged by the
    // state the packet names.
    if (!followUp && (!playingPose(sender.pose) || state.inSequence))
        return false;

    switch (action.type) {
        case hunterDamage: {
            // Written as !(d <= r) so that a NaN distance fails as well.
            const HunterState* hunter = activeHunter(action.subject);
            if (hunter == nullptr ||
                !(squaredDistance(sender.pose.position, hunter->position) <= attackRangeSquared(sender.pose.weapon)))
                return false;
            break;
        }
        case replicaDamageByHunter: {
            const Peer* target = victim(sender, action.target);
            const HunterState* hunter = activeHunter(action.subject);
            // Reach runs from the hunter to the victim and uses the hunter's weapon, not the
            // host's.
            if (target == nullptr || hunter == nullptr ||
                !(squaredDistance(hunter->position, target->pose.position) <= attackRangeSquared(hunter->weapon)))
                return false;
            break;
        }
        case friendlyFireDamage: {
            const Peer* target = victim(sender, action.target);
            if (target == nullptr || !room.friendlyFire ||
                !(squaredDistance(sender.pose.position, target->pose.position) <=
                  attackRangeSquared(sender.pose.weapon)))
                return false;
            break;
        }
        default:
            break;
    }

    // Sound and noise types may carry any subject; any other type with a nonzero subject must name
    // a hunter.
    if (action.subject != 0 && action.type != replicaSound && action.type != hunterNoise &&
        !namedHunter(action.subject))
        return false;
    if (followUp) {
        // Only the player who holds the hunter's execution claim reports its effects, and only soon after.
        const uint32_t n = action.subject;
        // The subject is 1-based: subject 3 reads executionOwner[2], and 0 or anything above
        // maxHunters is refused.
        if (n < 1 || n > uint32_t(maxHunters) || scene.executionOwner[n - 1] != sender.id)
            return false;
        if (action.type == deathReport && fromHost)
            return false;
        const uint64_t window = action.type == deathReport ? deathReportWindowMs : followUpWindowMs;
        if (now > scene.executionAt[n - 1] + window)
            return false;
    }
    return true;
}

}  // namespace

// Works on a copy, so the self-echo filtering and the per-recipient token leave the stored packet
// untouched.
void sendAcceptedActions(platform::Socket socket, const Peer& source, const Peer& recipient) {
    ActionsPacket packet;
    std::memcpy(&packet, &source.actions, sizeof packet);
    if (&recipient == &source) {
        if (source.id != room.hostId)
            return;
        bool any = false;
        for (Action& action : packet.actions) {
            if (action.type == hunterDamage)
                any = true;
            else
                std::memset(&action, 0, sizeof action);
        }
        if (!any)
            return;
    }
    packet.token = recipient.token;
    sendToPlayer(socket, recipient.address, &packet, sizeof packet);
}

void handleActions(Socket socket, const ActionsPacket& packet, const SocketAddress& source, uint64_t now) {
    if (packet.mapRevision != room.mapRevision || packet.senderId != 0)
        return;
    Peer* peer = participant(packet.token, source, packet.stateSequence, nullptr, true);
    if (peer == nullptr)
        return;
    // recentStates is a ring: the state checked is the one the packet's stateSequence names,
    // modulo recentStateCount.
    const RecentState& state = peer->recentStates[packet.stateSequence % recentStateCount];

    ActionsPacket& stored = peer->actions;
    bool accepted = false;
    for (const Action& offered : packet.actions) {
        if (!acceptable(*peer, state, offered, now))
            continue;
        // Each accepted action shifts the window by one and drops the oldest, so the stored packet
        // keeps the latest accepted actions, newest last. stateSequence advances once per action.
        for (int i = 0; i + 1 < actionsPerPacket; ++i)
            stored.actions[i] = stored.actions[i + 1];
        Action& newest = stored.actions[actionsPerPacket - 1];
        newest = offered;
        newest.receivedAt = low32(now);
        peer->history.remember(offered.id);
        stored.stateSequence = advanceSequence(stored.stateSequence);
        peer->actionsResendUntil = now + actionResendMs;
        accepted = true;
    }
    stored.header.kind = kActionsDown;
    stored.senderId = peer->id;
    stored.mapRevision = room.mapRevision;
    if (!accepted)
        return;
    // The source itself is among the recipients; sendAcceptedActions decides whether it gets
    // anything.
    for (const Peer& recipient : peers)
        if (occupied(recipient) && (recipient.pose.active == 1 || recipient.pose.sequence != 0))
            sendAcceptedActions(socket, *peer, recipient);
}

}  // namespace mp
