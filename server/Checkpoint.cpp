// The checkpoint the room agrees on, reported by the host's game.
#include "server/Handlers.h"
#include "server/Membership.h"
#include "server/Scene.h"

namespace mp {

void handleCheckpoint(const PacketCheckpointReached& packet, const SocketAddress& source) {
    if (!room.started)
        return;
    Peer* host = hostPeer();
    if (host == nullptr || host->token != packet.token || !(host->address == source))
        return;
    if (host->pose.active != 1 || host->pose.map != room.matchMap)
        return;
    scene.checkpointState.accept(packet, room.mapRevision);
}

}  // namespace mp
