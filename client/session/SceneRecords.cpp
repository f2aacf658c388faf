/*
 * Resets the scene hand-off records so that each packet slot holds a freshly made packet of its
 * direction's kind. The two helpers assign a new packet over one slot or over each element of a
 * fixed array, so only the template type and kind decide each header.
 */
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
    // With hunterRigSlots at 0, readers treat no rig slot as filled since this clear.
    scene.hunterRigSlots = 0;
}

void clearOutgoingScene(OutgoingScene& scene) {
    // The memset also zeroes the counters, the sent markers and the plain worldObjects and
    // hunterIdentities arrays, which no helper below writes. The packet headers are then written
    // over the zeroes.
    std::memset(&scene, 0, sizeof scene);
    empty(scene.rendezvousReport, kRendezvousReport);
    empty(scene.interact, kInteract);
    empty(scene.props, kPropsUp);
    empty(scene.checkpoint, kCheckpoint);
    emptyAll(scene.hunters, kHuntersUp);
    emptyAll(scene.hunterRigs, kHunterRigUp);
    empty(scene.playerHunterRig, kHunterRigUp);
    empty(scene.actions, kActionsUp);
}

}  // namespace mp
