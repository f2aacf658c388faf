#pragma once
// Datagram counts for operators: what came in and went out, and what was dropped and why.
#include <cstdint>

#include "protocol/PacketKinds.h"
#include "protocol/Records.h"

namespace mp {

struct TrafficCounters {
    uint64_t datagramsIn;
    uint64_t bytesIn;
    uint64_t datagramsOut;
    uint64_t bytesOut;
    uint64_t malformed;      // not a datagram of the catalogue, or a kind only the server sends
    uint64_t rateLimited;    // searches, hellos and proofs over the join limit
    uint64_t unknownSender;  // a token and address that belong to no player
    uint64_t banned;         // searches, hellos and proofs from a banned address
};

// Datagrams and bytes each way since start.
struct DatagramTraffic {
    uint64_t datagramsIn;
    uint64_t bytesIn;
    uint64_t datagramsOut;
    uint64_t bytesOut;
};
// By packet kind (the index is the kind; unknown kinds are not counted).
extern DatagramTraffic trafficByKind[highestKind + 1];
// By slot of the player table, whoever held it (readers tell players apart by id). Handshakes are
// not counted here.
extern DatagramTraffic trafficBySlot[maxPlayers];

// Totals since start, and the difference over the last whole second.
extern TrafficCounters traffic;
extern TrafficCounters trafficLastSecond;

// Closes one second: trafficLastSecond becomes what the totals grew by since the previous call.
void rollTrafficSecond();
void resetTraffic();

}  // namespace mp
