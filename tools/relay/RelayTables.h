#pragma once
// The relay's fixed tables and the helpers its control and guest paths share (inside the core).
#include <cstdint>

#include "connectivity/RelayFrame.h"
#include "tools/relay/RateLimit.h"
#include "tools/relay/Relay.h"

namespace mp::relay {

struct Guest {
    bool used;
    platform::SocketAddress real;       // where the guest's datagrams come from
    platform::SocketAddress presented;  // the address the room server sees (a label for loopback guests)
    uint64_t lastSeen;
    RateBucket inbound;
};

struct Room {
    bool used;
    uint64_t linkId;
    platform::SocketAddress server;  // the control-socket source that registered the room
    platform::Socket socket;
    uint16_t port;
    uint64_t lastHeard;  // last authenticated frame from the server
    uint64_t sendCounter;
    ReplayWindow window;
    RateBucket fromServer, fromGuests, newGuests;
    Guest guests[guestsPerRoom];
};

struct RelayState {
    RelayOptions options;
    RelayIo io;
    RelayKey key;  // options.key, prepared
    platform::Socket control;
    Tag challengeKey;
    uint64_t challengeCounter;
    RateBucket unknownLinks;
    uint32_t portCursor;
    Room rooms[maxRooms];
};

extern RelayState relay;

// Builds a frame for room's link (next counter) and sends it to the room's server.
bool sendToServer(Room& room, uint8_t type, const void* payload, size_t length, const platform::SocketAddress& guest);
// The room slot holding linkId, or -1.
int findRoom(uint64_t linkId);
// Claims a free slot and a port for a new link; -1 when there is none.
int openRoom(uint64_t linkId, const platform::SocketAddress& server, uint64_t now);
// Closes the room's port and forgets it; why ("closed", "timed out") goes to the log.
void freeRoom(int index, const char* why);
// Sends the datagram of a type-7 frame to the guest presented as guest, if the room knows it.
void forwardToGuest(Room& room, const platform::SocketAddress& guest, const uint8_t* data, size_t length);

}  // namespace mp::relay
