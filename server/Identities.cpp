// Hunter identities: the host names each hunter once per map; names never change or repeat.
#include "protocol/Sequence.h"
#include "protocol/Strings.h"
#include "protocol/Validators.h"
#include "server/Handlers.h"
#include "server/Membership.h"
#include "server/Scene.h"

namespace mp {
namespace {

// An identity is named when its primary name is non-empty; unnamed entries are still open for the
// host to fill.
bool named(const HunterIdentity& identity) { return identity.primaryName[0] != '\0'; }

// The comparison ignores case and is bounded by identityNameSize, so names that differ only in
// case count as the same name.
bool sameName(const char* a, const char* b) { return sameTextIgnoringCase(a, b, identityNameSize); }

// Whether primary names another hunter than number n, stored or in this packet.
bool primaryTaken(const HunterIdentityPacket& packet, uint32_t n, const char* primary) {
    for (uint32_t m = 1; m <= uint32_t(maxHunters); ++m) {
        if (m == n)
            continue;
        // Hunter numbers start at 1. If identitiesPerGroup were 4, hunter 6 would map to group 1,
        // entry 1.
        const uint32_t group = (m - 1) / identitiesPerGroup, entry = (m - 1) % identitiesPerGroup;
        const HunterIdentity& stored = scene.hunterSpawns[group].entries[entry];
        if (named(stored) && sameName(stored.primaryName, primary))
            return true;
        // Checking the incoming packet as well catches two entries of the same packet sharing one
        // primary name, which the stored entries alone would not show.
        if (group == packet.group && named(packet.entries[entry]) &&
            sameName(packet.entries[entry].primaryName, primary))
            return true;
    }
    return false;
}

}  // namespace

void handleIdentities(const HunterIdentityPacket& packet, const SocketAddress& source) {
    // hostId must arrive as zero because the server fills it in from the sender.
    if (packet.mapRevision != room.mapRevision || packet.hostId != 0)
        return;
    Peer* peer = participant(packet.token, source, packet.stateSequence, nullptr, true);
    if (peer == nullptr || peer->id != room.hostId || packet.group >= identityGroups)
        return;
    HunterIdentityPacket& stored = scene.hunterSpawns[packet.group];
    // Once the current host has stored this group, an older or repeated sequence is ignored. After
    // a host change, stored.hostId differs, so the new host's first packet is taken whatever its
    // sequence.
    if (stored.hostId == room.hostId && !isNewer(packet.stateSequence, stored.stateSequence))
        return;
    for (int i = 0; i < identitiesPerGroup; ++i) {
        const HunterIdentity& offered = packet.entries[i];
        // n is the 1-based hunter number of entry i. For example, group 2, entry 0 with 4 entries
        // per group gives 2*4+0+1 = 9.
        const uint32_t n = uint32_t(packet.group) * identitiesPerGroup + uint32_t(i) + 1;
        if (!validHunterIdentity(offered))
            return;
        // Entries past the last hunter may be sent, but only unnamed.
        if (n > uint32_t(maxHunters) && named(offered))
            return;
        const HunterIdentity& known = stored.entries[i];
        // A name once given is fixed. A stored named entry must come back with the same primary
        // and secondary names (case aside), or the whole packet is refused.
        if (named(known) && !(sameName(known.primaryName, offered.primaryName) &&
                              sameName(known.secondaryName, offered.secondaryName)))
            return;
        if (named(offered) && primaryTaken(packet, n, offered.primaryName))
            return;
    }
    // Any failing entry returns before this point, so a group is replaced whole or not at all.
    stored = packet;
    stored.hostId = peer->id;
    stored.header.kind = kIdentitiesDown;
    scene.spawnsDirty[packet.group] = true;
}

}  // namespace mp
