#pragma once
// The room a benchmark's game plays in, as its session would have it from the room: eight players
// walking near the start and the host's hunters with their names, states and rigs.
#include <cstdint>

#include "client/session/SceneRecords.h"
#include "protocol/Packets.h"

namespace mp::roomfixture {

// A rig of every bone, turned by the sender's id.
Rig fullRig(uint32_t sender);

// Players 1 to 8 ("PlayerN") on map, each with a full rig; the rigs carry rigRevision as their map
// revision (0: none).
void fillPlayers(World& world, RigPacket (&rigs)[maxPlayers], uint8_t map, uint32_t rigRevision);

// The host's (player 1) hunters: guardA to guardC, then extraNN, with their states, and eight hunter
// rigs; every packet carries revision as its map revision (0: none).
void fillHunters(IncomingScene& scene, uint32_t hunters, uint32_t revision);

}  // namespace mp::roomfixture
