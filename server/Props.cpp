// The shared prop, the swing doors and the tracked doors of the first map.
#include "protocol/Sequence.h"
#include "protocol/Validators.h"
#include "server/Handlers.h"
#include "server/Membership.h"
#include "server/Scene.h"

namespace mp {

void handleProps(const PropsPacket& packet, const SocketAddress& source, uint64_t now) {
    if (packet.mapRevision != room.mapRevision)
        return;
    Peer* peer = participant(packet.token, source, packet.sequence, nullptr, false);
    if (peer == nullptr || room.matchMap != 0)
        return;

    PropsPacket& props = scene.props;
    if (packet.propOwner == 0 && (packet.propState == 1 || packet.propState == 2) &&
        packet.propState != props.propState && packet.propRevision == props.propRevision) {
        props.propRevision = advanceSequence(props.propRevision);
        props.propOwner = peer->id;
        props.propState = packet.propState;
    }

    for (int k = 0; k < swingDoors; ++k) {
        const SwingState& reported = packet.swings[k];
        SwingState& agreed = props.swings[k];
        if (reported.owner != 0 || reported.revision != agreed.revision || !validSwing(reported))
            continue;
        // A door another player moved lately stays theirs for a moment, so two pushes do not fight.
        if (agreed.owner != 0 && agreed.owner != peer->id && now < scene.swingChangedAt[k] + 240)
            continue;
        agreed.rotation = reported.rotation;
        agreed.angularSpeed = reported.angularSpeed;
        agreed.owner = peer->id;
        agreed.revision = advanceSequence(agreed.revision);
        scene.swingChangedAt[k] = now;
    }
}

void applyDoorObservations(const Peer& sender, const StatePacket& packet) {
    const bool fromHost = sender.id == room.hostId;
    for (int i = 0; i < trackedDoors; ++i) {
        const DoorState& reported = packet.doors[i];
        DoorState& agreed = scene.sharedDoors[i];
        if (reported.state != 1 && reported.state != 2)
            continue;
        // Only the host seeds a door; others change a door they saw at its current revision.
        if (reported.state != agreed.state && reported.revision == agreed.revision &&
            (agreed.revision != 0 || fromHost)) {
            agreed.state = reported.state;
            agreed.revision = advanceSequence(agreed.revision);
        }
    }
}

}  // namespace mp
