// The host's match start and its friendly-fire setting before the start.
#include <cstdio>

#include "protocol/Sequence.h"
#include "server/ConsoleText.h"
#include "server/Events.h"
#include "server/Handlers.h"
#include "server/Membership.h"

namespace mp {
namespace {

Peer* hostAt(uint64_t token, const SocketAddress& source) {
    Peer* host = hostPeer();
    if (host == nullptr || host->token != token || !(host->address == source))
        return nullptr;
    return host;
}

}  // namespace

void handleStart(const StartPacket& packet, const SocketAddress& source) {
    if (packet.token == 0 || room.hostId == 0 || room.started)
        return;
    if (packet.map >= mapCount || packet.storyMode > 1 || packet.friendlyFire > 1)
        return;
    // Story mode always begins at the first map.
    if (packet.storyMode == 1 && packet.map != 0)
        return;
    Peer* host = hostAt(packet.token, source);
    if (host == nullptr)
        return;
    room.started = true;
    room.matchMap = packet.map;
    room.storyMode = packet.storyMode == 1;
    room.friendlyFire = packet.friendlyFire == 1;
    room.hostPlayedMap = false;
    ++room.mapRevision;
    reportMatchStarted(*host, count());
}

void handleFriendlyFire(const FriendlyFirePacket& packet, const SocketAddress& source) {
    if (room.started || packet.friendlyFireSequence == 0 || packet.friendlyFire > 1)
        return;
    Peer* host = hostAt(packet.token, source);
    if (host == nullptr)
        return;
    if (host->friendlyFireSequence == 0 || isNewer(packet.friendlyFireSequence, host->friendlyFireSequence)) {
        host->friendlyFireSequence = packet.friendlyFireSequence;
        room.friendlyFire = packet.friendlyFire == 1;
    }
}

}  // namespace mp
