// The level-exit gathering: players report standing at the exit, the host confirms whom it sees
// there, and once everyone has gathered the room commits to the next map.
#include "server/Rendezvous.h"

#include "server/Handlers.h"
#include "server/Membership.h"
#include "server/Scene.h"

namespace mp {
namespace {

constexpr uint64_t exitReportFreshMs = 500;
// A non-host player must have arrived this long before letSceneAdvance lets the host leave the
// map.
constexpr uint64_t arrivalSettleMs = 1500;
// After this long from the commit the host may advance whether or not the others arrived.
constexpr uint64_t giveUpMs = 20000;
// commitTime is set this far ahead of the commit, in the low 32 bits of the clock.
constexpr uint32_t commitLeadMs = 220;

// 0 means no report; with at 1000, now 1000 to 1500 is fresh and 1501 is not.
bool fresh(uint64_t at, uint64_t now) { return at != 0 && now < at + exitReportFreshMs + 1; }

// A slot counts only while the id recorded at the commit still matches its occupant, so a slot
// reused by a new player does not.
bool listed(int slot) { return scene.rendezvous.players[slot] != 0 && scene.rendezvous.players[slot] == peers[slot].id; }

}  // namespace

// 15 gives 16 and 16 gives 0.
uint8_t nextMapOf(uint8_t matchMap) { return matchMap >= 16 ? 0 : uint8_t(matchMap + 1); }

void recomputeRendezvous(uint64_t now) {
    RendezvousPacket& rendezvous = scene.rendezvous;
    rendezvous.nextMap = nextMapOf(room.matchMap);
    rendezvous.mapRevision = room.mapRevision;
    uint8_t gathered = 0, participants = 0;
    for (int i = 0; i < maxPlayers; ++i) {
        const Peer& peer = peers[i];
        rendezvous.players[i] = 0;
        // Dead players with an active pose are left out; a player without an active pose still
        // counts but cannot gather, since playingPose needs an active pose, so it holds the commit
        // back.
        if (!occupied(peer) || (peer.pose.active == 1 && !(peer.pose.health > 0.0f)))
            continue;
        rendezvous.players[i] = peer.id;
        ++participants;
        // Gathering needs the player's own report and the host's sighting, both within 500 ms,
        // plus a playable pose.
        if (fresh(peer.exitReportedAt, now) && playingPose(peer.pose) && fresh(peer.hostSeesAtExitAt, now))
            ++gathered;
    }
    rendezvous.gathered = gathered;
    rendezvous.participants = participants;
    // E.g. 3 gathered of 3 commits; an empty room never commits.
    if (participants > 0 && gathered == participants) {
        rendezvous.committed = 1;
        rendezvous.commitTime = low32(now) + commitLeadMs;
        scene.rendezvousStartedAt = now;
    }
}

bool letSceneAdvance(uint64_t now) {
    // With no commit yet (start time 0), or 20000 ms after it, nothing holds the host back.
    if (scene.rendezvousStartedAt == 0 || now >= scene.rendezvousStartedAt + giveUpMs)
        return true;
    for (int i = 0; i < maxPlayers; ++i) {
        const uint32_t id = scene.rendezvous.players[i];
        // The host and empty entries are skipped, and so are players who left since the commit.
        if (id == 0 || id == room.hostId)
            continue;
        const Peer* peer = peerById(id);
        if (peer == nullptr)
            continue;
        // Any listed player not yet arrived, arrived under 1500 ms ago or in a scripted sequence
        // holds the host back.
        if (peer->arrivedAt == 0 || now < peer->arrivedAt + arrivalSettleMs || peer->pose.sequence != 0)
            return false;
    }
    return true;
}

void handleRendezvousReport(const RendezvousReportPacket& packet, const SocketAddress& source, uint64_t now) {
    if (packet.mapRevision != room.mapRevision || packet.nextMap != nextMapOf(room.matchMap))
        return;
    Peer* peer = peerByToken(packet.token, source);
    if (peer == nullptr)
        return;
    const int slot = int(peer - peers);

    if (packet.arrived != 0) {
        // An arrival is accepted only after a commit, and its arrived value must equal the
        // committed value 1.
        if (!room.started || scene.rendezvous.committed != 1 || packet.arrived != scene.rendezvous.committed)
            return;
        // Only the first arrival is kept, for a player listed at the commit whose latest state
        // sequence the report names.
        if (listed(slot) && peer->stateSequence == packet.stateSequence && peer->arrivedAt == 0)
            peer->arrivedAt = now;
        return;
    }

    // Requires a started match and a recent active state outside a sequence; the check below also
    // requires it to be the latest state.
    if (participant(packet.token, source, packet.stateSequence, nullptr, false) == nullptr)
        return;
    if (packet.stateSequence != peer->stateSequence || packet.atExit > 1 || scene.rendezvous.committed != 0)
        return;
    // Any report other than atExit 1 with a playable pose clears the player's exit time.
    peer->exitReportedAt = packet.atExit == 1 && playingPose(peer->pose) ? now : 0;
    if (peer->id != room.hostId)
        return;
    for (int i = 0; i < maxPlayers; ++i) {
        Peer& seen = peers[i];
        // The host's report replaces every sighting: slots it lists with the matching id get now,
        // all others 0.
        seen.hostSeesAtExitAt = occupied(seen) && packet.players[i] == seen.id ? now : 0;
    }
}

}  // namespace mp
