#pragma once
// One agreed checkpoint: the newest valid PacketCheckpointReached of the current map revision.
#include <cstdint>

#include "protocol/Packets.h"

namespace mp {

class CheckpointSync {
public:
    CheckpointSync();

    // Takes packet when it is valid for mapRevision and, if a checkpoint is stored, newer than it.
    bool accept(const PacketCheckpointReached& packet, uint32_t mapRevision);
    // Records a checkpoint the local game saved, numbered after the stored one; impossible
    // positions or rotations, or a missing revision or id, are not recorded.
    void observeNativeSave(uint32_t mapRevision, uint64_t checkpointId, const Vec& position, const Rotation& rotation);
    // Back to an empty packet: valid header of kind 30, all else zero.
    void reset();

    bool hasCheckpoint() const { return stored_.checkpointSequence != 0; }
    const PacketCheckpointReached& packet() const { return stored_; }

private:
    PacketCheckpointReached stored_;
};

}  // namespace mp
