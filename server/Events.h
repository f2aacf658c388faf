#pragma once
// The room's event lines for its operator: who joined and left (and why), the host and the match.
// Player addresses are shown; keys, tokens and host codes never are.
#include <cstdint>

#include "server/Room.h"

namespace mp {

enum class LeaveReason : uint8_t { leavePacket, timedOut, kicked, banned };
enum class MatchEndReason : uint8_t { hostLeft, roomEmpty };

// Where event lines go: stdout (flushed) unless a test or fuzzer replaces it; null restores stdout.
// Returns the previous sink.
using EventSink = void (*)(const char* line);
EventSink setEventSink(EventSink sink);

// What the event lines told since start, counted for the room's metrics.
struct EventCounts {
    uint64_t joins;
    uint64_t leaves;  // every reason, kicks and bans included
    uint64_t kicks;
    uint64_t bans;
    uint64_t hostChanges;
    uint64_t matchesStarted;
};
extern EventCounts eventCounts;

void reportJoined(const Peer& peer);
void reportLeft(const Peer& peer, LeaveReason reason);
// hostId 0: the room has no host now.
void reportHost(uint32_t hostId);
void reportMatchStarted(const Peer& host, uint32_t players);
void reportMatchEnded(MatchEndReason reason);
void reportMatchMap(uint8_t map);

// "A.B.C.D:PORT" of a player.
void formatPeerAddress(const platform::SocketAddress& address, char out[24]);

}  // namespace mp
