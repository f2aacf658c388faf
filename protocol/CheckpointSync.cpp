/*
 * Keeps one checkpoint packet for the current map revision. It is either taken from a peer by
 * accept or built by observeNativeSave from a local save, and both paths replace the whole stored
 * packet. A sequence of 0 marks that nothing is stored, which the constructor and reset restore.
 */
#include "protocol/CheckpointSync.h"

#include "protocol/Framing.h"
#include "protocol/Sequence.h"
#include "protocol/Validators.h"

namespace mp {

CheckpointSync::CheckpointSync() { reset(); }

bool CheckpointSync::accept(const PacketCheckpointReached& packet, uint32_t mapRevision) {
    if (!validCheckpoint(packet, mapRevision)) return false;
    // A duplicate or older sequence is refused; only a newer one replaces the stored packet.
    if (hasCheckpoint() && !isNewer(packet.checkpointSequence, stored_.checkpointSequence)) return false;
    stored_ = packet;
    return true;
}

void CheckpointSync::observeNativeSave(uint32_t mapRevision, uint64_t checkpointId, const Vec& position,
                                       const Rotation& rotation) {
    if (mapRevision == 0 || checkpointId == 0) return;
    if (!withinPositionLimit(position) || !unitQuaternion(rotation)) return;
    // The next number is taken before the packet is rebuilt, because the rebuild zeroes the old
    // sequence.
    const uint32_t sequence = advanceSequence(stored_.checkpointSequence);
    stored_ = makePacket<PacketCheckpointReached>(kCheckpoint);
    stored_.mapRevision = mapRevision;
    stored_.checkpointSequence = sequence;
    stored_.checkpointId = checkpointId;
    stored_.position = position;
    stored_.rotation = rotation;
}

void CheckpointSync::reset() { stored_ = makePacket<PacketCheckpointReached>(kCheckpoint); }

}  // namespace mp
