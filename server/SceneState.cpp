/*
 * Holds the one scene record and clears it. resetScene empties everything tied to the current map,
 * including each player's per-map fields, and resetWholeScene also clears the stored host hunter
 * rigs, swing-door change times and world snapshot sequence before calling resetScene. The lookups
 * split a hunter number 1 to maxHunters into a group packet and an entry inside it.
 */
#include <cstring>

#include "protocol/Framing.h"
#include "server/Handlers.h"
#include "server/Room.h"
#include "server/Scene.h"

namespace mp {

Scene scene;

void resetScene() {
    // Embedded packets are rebuilt with makePacket rather than zeroed so each keeps its header
    // kind.
    scene.rendezvous = makePacket<RendezvousPacket>(kRendezvous);
    scene.rendezvousStartedAt = 0;
    std::memset(scene.sharedDoors, 0, sizeof scene.sharedDoors);
    scene.props = makePacket<PropsPacket>(kPropsUp);
    scene.worldObjects.reset();
    scene.checkpointState.reset();
    scene.worldObjectCursor = 0;
    std::memset(scene.worldObjectSequence, 0, sizeof scene.worldObjectSequence);
    for (HunterIdentityPacket& group : scene.hunterSpawns)
        group = makePacket<HunterIdentityPacket>(kIdentitiesUp);
    std::memset(scene.spawnsDirty, 0, sizeof scene.spawnsDirty);
    for (HuntersPacket& group : scene.hunters)
        group = makePacket<HuntersPacket>(kHuntersUp);
    std::memset(scene.huntersDirty, 0, sizeof scene.huntersDirty);
    std::memset(scene.hunterRigDirty, 0, sizeof scene.hunterRigDirty);
    std::memset(scene.executionOwner, 0, sizeof scene.executionOwner);
    std::memset(scene.executionAt, 0, sizeof scene.executionAt);
    dropWaitingClaims();
    // Clearing recentStates makes participant refuse scene packets bound to states from before the
    // reset, and zeroed exit and arrival times restart the gathering.
    for (Peer& peer : peers) {
        peer.exitReportedAt = 0;
        peer.hostSeesAtExitAt = 0;
        peer.arrivedAt = 0;
        std::memset(peer.recentStates, 0, sizeof peer.recentStates);
        std::memset(&peer.pose, 0, sizeof peer.pose);
        peer.rigFresh = false;
        peer.hunterRigFresh = false;
        peer.actionsResendUntil = 0;
        peer.history.clear();
        peer.rig = makePacket<RigPacket>(kRigUp);
        peer.hunterRig = makePacket<HunterRigPacket>(kHunterRigUp);
        peer.actions = makePacket<ActionsPacket>(kActionsUp);
    }
}

void resetWholeScene() {
    for (HunterRigPacket& rig : scene.hunterRigs)
        rig = makePacket<HunterRigPacket>(kHunterRigUp);
    std::memset(scene.swingChangedAt, 0, sizeof scene.swingChangedAt);
    scene.worldSnapshotSequence = 0;
    resetScene();
}

const HunterState* storedHunter(uint32_t n) {
    if (n < 1 || n > uint32_t(maxHunters))
        return nullptr;
    // n - 1 is split into group and entry: n 1 is entry 0 of group 0, n huntersPerGroup + 1 is
    // entry 0 of group 1.
    return &scene.hunters[(n - 1) / huntersPerGroup].hunters[(n - 1) % huntersPerGroup];
}

const HunterState* activeHunter(uint32_t n) {
    if (n < 1 || n > uint32_t(maxHunters))
        return nullptr;
    const HuntersPacket& group = scene.hunters[(n - 1) / huntersPerGroup];
    // Only a group sent by the current host for the current map revision counts; with no host
    // nothing is active.
    if (room.hostId == 0 || group.senderId != room.hostId || group.mapRevision != room.mapRevision)
        return nullptr;
    const HunterState& hunter = group.hunters[(n - 1) % huntersPerGroup];
    // The negated comparison also rejects NaN health.
    if (hunter.state != 1 || !(hunter.health > 0.0f))
        return nullptr;
    return &hunter;
}

bool namedHunter(uint32_t n) {
    if (n < 1 || n > uint32_t(maxHunters))
        return false;
    const HunterIdentity& identity =
        scene.hunterSpawns[(n - 1) / identitiesPerGroup].entries[(n - 1) % identitiesPerGroup];
    return identity.primaryName[0] != '\0';
}

}  // namespace mp
