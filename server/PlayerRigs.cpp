// Players' skeletons, stored for relaying to the others at the next tick.
#include "protocol/Sequence.h"
#include "protocol/Validators.h"
#include "server/Handlers.h"
#include "server/Membership.h"

namespace mp {

void handleRig(const RigPacket& packet, const SocketAddress& source) {
    // senderId and arrivalTime are filled by the server on the stored copy, so an uploaded rig
    // must leave them 0.
    if (packet.mapRevision != room.mapRevision || packet.senderId != 0 || packet.arrivalTime != 0)
        return;
    uint32_t receivedAt = 0;
    Peer* peer = participant(packet.token, source, packet.stateSequence, &receivedAt, true);
    if (peer == nullptr || !validRig(packet.rig))
        return;
    // A stored rig (senderId set) is replaced only by one with a newer state sequence, so
    // reordered rigs cannot go back in time.
    if (peer->rig.senderId != 0 && !isNewer(packet.stateSequence, peer->rig.stateSequence))
        return;
    peer->rig = packet;
    peer->rig.senderId = peer->id;
    peer->rig.arrivalTime = receivedAt;
    // The stored copy is restamped as the downward kind, with the sender's id and its state's
    // arrival time, and rigFresh marks it for the next relay.
    peer->rig.header.kind = kRigDown;
    peer->rigFresh = true;
}

}  // namespace mp
