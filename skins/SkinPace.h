#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/Net.h"

// The bound on a client's whole skin exchange. Each send and receive has its own time limit, but a
// room that lets one byte through just inside it would hold the plug-in's single transfer for as
// long as it liked, and nobody's skin would be fetched after it. So the exchange also has to keep
// up an average rate: after an allowance for its start it must have moved floorBytesPerSecond for
// every further second. Bytes moved early are credit for a slow patch later; a transfer that falls
// further behind than the allowance ends, and the worker tries it again later.
namespace mp {

struct SkinPace {
    uint32_t floorBytesPerSecond;
    uint32_t allowanceMs;
};

// A fair room stays well above 4 KiB/s: a host on a 1 Mbit/s home upload with four players, its
// snapshots already taking three quarters of that, still gives each of three guests fetching at
// once about 10 KB/s, so the largest pair (2 x 32 MiB) arrives in under two hours; at the floor it
// would take four and a half. 30 s cover the start of a connection over a slow line. A floor of 0
// bounds nothing but each call.
constexpr SkinPace clientSkinPace{4096, 30000};

// The pace client exchanges start with from now on; returns the previous one. The plug-in never
// changes it; tests shrink it to see both sides of the bound in a second.
SkinPace setClientSkinPace(SkinPace pace);
SkinPace currentClientSkinPace();

// One client exchange measured against its pace.
struct PacedSocket {
    platform::Socket socket;
    SkinPace pace;
    uint64_t start;      // tick of the exchange's first byte
    uint64_t moved = 0;  // bytes sent and received so far
    uint32_t limitMs = 0;  // the send and receive limits last set on the socket; 0: not yet set
};

// An exchange on socket that starts at now, under the current client pace.
PacedSocket pacedSocket(platform::Socket socket, uint64_t now);
// The tick by which the exchange must have moved its next byte.
uint64_t paceDeadline(const PacedSocket& link);

// Exactly length bytes, in pieces of at most skinSharePiece, each call limited to the per-operation
// limit or to what is left until the pace deadline, whichever is sooner.
bool pacedSend(PacedSocket& link, const void* data, size_t length);
bool pacedReceive(PacedSocket& link, void* buffer, size_t length);

}  // namespace mp
