#pragma once
// The Agones SDK sidecar's REST interface (http://127.0.0.1:PORT, JSON bodies), spoken from a thread
// of its own. The room's loop only queues requests into a fixed ring and reads back what the
// sidecar said; it never waits for the sidecar, never takes a lock and never allocates, so a slow,
// failing or absent sidecar cannot delay a tick.
//
// The thread, on its own: POST /ready until the sidecar takes it (with back-off), GET /gameserver
// until it answers with the address players use, PUT /alpha/player/capacity, and POST /health every
// 2 s but only while the room's tick runs on time (a ping from a stuck room would hide it). Queued
// requests go out in order; one that fails (no answer, or 5xx) is tried again with back-off,
// holding back those behind it; one the sidecar refuses (4xx: player tracking off, say) is dropped.
#include <cstddef>
#include <cstdint>

namespace mp {

constexpr uint16_t agonesDefaultSdkPort = 9358;
constexpr uint64_t agonesHealthPeriodMs = 2000;
constexpr uint32_t agonesQueueCapacity = 64;
// Every request gives up after this long without an answer.
constexpr uint32_t agonesRequestTimeoutMs = 1000;

enum class AgonesRequestKind : uint8_t { playerConnect, playerDisconnect, label };

struct AgonesRequest {
    AgonesRequestKind kind;
    uint32_t playerId;  // connect, disconnect
    char key[32];       // label: letters, digits and '-' only
    char value[32];     // label: letters, digits, '-', '_' and '.' only
};

// Starts the thread for the sidecar on port; it announces a room of capacity players. False when
// the thread cannot be started (the room then runs without the fleet).
bool startAgonesSdk(uint16_t port, uint32_t capacity);
// Queues one request; false when the ring is full (nothing is queued: try again later).
bool queueAgonesRequest(const AgonesRequest& request);
// The address and port players use, as the sidecar reported it ("A.B.C.D" or a host name, cut to
// 63 bytes and to printable characters), once: true the first time it is there.
bool takeAgonesAddress(char (&host)[64], uint16_t& port);
// The room closes: POST /shutdown, tried until it is answered or waitMs pass; then the thread ends.
// Waits at most waitMs (the loop has stopped by then).
void shutdownAgonesSdk(uint32_t waitMs);

// What the sidecar's GameServer document says about the address players use: status.address and
// the port named "room" in status.ports (else the first). False for anything else; never throws.
bool parseGameServerAddress(const char* json, size_t length, char (&host)[64], uint16_t& port);

}  // namespace mp
