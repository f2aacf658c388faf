#pragma once
// The room's table of usable world objects: published by the host, used by guests.
#include <cstdint>

#include "platform/Net.h"
#include "protocol/Packets.h"

namespace mp {

class WorldStateAndSceneSync {
public:
    // A guest's use of an object near playerPosition: the batch index of the changed object, or -1.
    int interact(const PacketEntityInteract& packet, const Vec& playerPosition, uint64_t now);
    // Merges the host's batch into the table; true when any object changed.
    bool publish(const WorldObjectBatch& batch, uint64_t now);
    void reset();

    const WorldObject& object(int index) const { return objects_[index]; }
    uint64_t pendingUntil(int index) const { return pendingUntil_[index]; }
    // Number of 12-object batches in use.
    uint32_t batchCount() const { return batchCount_; }

private:
    WorldObject objects_[maxWorldObjects];
    uint64_t pendingUntil_[maxWorldObjects];
    uint32_t batchCount_ = 0;
};

// Sends batch at once, with a fresh world snapshot sequence, to every player in the match map.
void broadcastWorldObjects(platform::Socket socket, uint32_t batch);
// Fills out as the kind-26 packet of batch (without token) and advances the snapshot sequence.
void buildWorldObjectBatch(uint32_t batch, WorldObjectBatch& out);

}  // namespace mp
