#pragma once
#include <cstdint>

#include "host/Host.h"
#include "platform/Net.h"
#include "protocol/Records.h"

// What replicas and hunters hand to the scene actions and take from the avatar models; their
// owners fill these.
namespace mp {

// An action offered to the room for 1200 ms (a hunter's death this machine saw while driving it).
void queuePendingAction(const Action& action, uint64_t now);

// The avatar model a replica wears: shared through the room, or the player's own skin file.
host::Addr replicaClump(const char* skin, bool roomSharing, uint64_t token, uint32_t playerId, uint32_t skinRevision,
                        const platform::SocketAddress& server);

}  // namespace mp
