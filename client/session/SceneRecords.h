#pragma once
// The hand-off records between the session and scene synchronization: what the room sent (filled
// only by the session) and what the game thread wants sent (filled by the game thread, stamped
// and sent by the session).
#include <cstdint>

#include "protocol/Packets.h"

namespace mp {

// The latest accepted copy of every scene packet the room relays.
struct IncomingScene {
    RendezvousPacket rendezvous;
    PropsPacket props;
    PacketCheckpointReached checkpoint;            // the room's agreed checkpoint
    WorldObjectBatch worldObjects[worldObjectBatches];    // by batch index
    HunterIdentityPacket hunterIdentities[identityGroups];  // by group
    HuntersPacket hunters[hunterGroups];           // by group
    HunterRigPacket hunterRigs[maxHunters];        // the host's hunters, by hunter number - 1
    HunterRigPacket playerHunterRigs[maxPlayers];  // hunters a player animates, by World slot
    ActionsPacket actions[maxPlayers];             // by World slot of the sender
    // One past the highest slot of hunterRigs ever filled since the scene was cleared: the host's
    // hunters are numbered from 1, so most of the 128 slots stay empty and need no copying.
    uint32_t hunterRigSlots;
};

// Scene data the game thread queued. The session stamps token, state sequence and map revision
// into each packet as it sends it; the "sent" fields tell the game thread what went out.
struct OutgoingScene {
    RendezvousReportPacket rendezvousReport;
    PacketEntityInteract interact;        // sent while its object revision is non-zero (guests)
    uint32_t interactSent;                // state sequence that last carried it, 0 = never
    PropsPacket props;
    PacketCheckpointReached checkpoint;   // host only
    WorldObject worldObjects[maxWorldObjects];   // host only
    uint32_t worldObjectCount;
    HunterIdentity hunterIdentities[maxHunters]; // host only
    uint32_t hunterIdentityCount;
    HuntersPacket hunters[hunterGroups];  // host only
    uint32_t hunterCount;
    HunterRigPacket hunterRigs[maxPlayers];      // host's animation captures, sent when hunter != 0
    uint32_t hunterRigSent[maxPlayers];   // state sequence that last carried each, 0 = never
    HunterRigPacket playerHunterRig;      // the hunter the local player animates, sent when hunter != 0
    bool playerHunterRigSent;
    ActionsPacket actions;                // sent while its first slot is in use
    uint32_t actionsSent;                 // newest action id sent, 0 = none
};

// Every packet with its header filled (client-to-server kinds for the outgoing scene) and every
// other byte zero.
void clearIncomingScene(IncomingScene& scene);
void clearOutgoingScene(OutgoingScene& scene);

}  // namespace mp
