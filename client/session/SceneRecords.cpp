#include "client/session/SceneRecords.h"

#include <cstring>

#include "protocol/Framing.h"

namespace mp {
namespace {

template <class P>
void empty(P& packet, uint16_t kind) {
    packet = makePacket<P>(kind);
}

template <class P, size_t N>
void emptyAll(P (&packets)[N], uint16_t kind) {
    for (P& packet : packets) empty(packet, kind);
}

// The header of an already zeroed packet, as makePacket fills it.
template <class P>
void stamp(P& packet, uint16_t kind) {
    if (packetLength(kind) != sizeof(P)) return;
    std::memcpy(packet.header.magic, packetMagic, sizeof packetMagic);
    packet.header.version = protocolVersion;
    packet.header.kind = kind;
}

template <class P, size_t N>
void stampAll(P (&packets)[N], uint16_t kind) {
    for (P& packet : packets) stamp(packet, kind);
}

}  // namespace

void clearIncomingScene(IncomingScene& scene) {
    empty(scene.rendezvous, kRendezvous);
    empty(scene.props, kPropsDown);
    empty(scene.checkpoint, kCheckpoint);
    emptyAll(scene.worldObjects, kWorldObjectsDown);
    emptyAll(scene.hunterIdentities, kIdentitiesDown);
    emptyAll(scene.hunters, kHuntersDown);
    emptyAll(scene.hunterRigs, kHunterRigDown);
    emptyAll(scene.playerHunterRigs, kHunterRigDown);
    emptyAll(scene.actions, kActionsDown);
    scene.hunterRigSlots = 0;
}

void clearOutgoingScene(OutgoingScene& scene) {
    // One pass of zeros, then only the headers: the outgoing scene is large and cleared every frame.
    std::memset(&scene, 0, sizeof scene);
    stamp(scene.rendezvousReport, kRendezvousReport);
    stamp(scene.interact, kInteract);
    stamp(scene.props, kPropsUp);
    stamp(scene.checkpoint, kCheckpoint);
    stampAll(scene.hunters, kHuntersUp);
    stampAll(scene.hunterRigs, kHunterRigUp);
    stamp(scene.playerHunterRig, kHunterRigUp);
    stamp(scene.actions, kActionsUp);
}

}  // namespace mp
