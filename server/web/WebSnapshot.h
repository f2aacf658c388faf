#pragma once
// What the web side shows of the room. The main loop fills a snapshot of its own and publishes it
// by copy under a lock it only ever tries (a busy lock waits for the next pass, the loop never
// does); the web threads copy the published one out under the same lock.
#include <cstddef>
#include <cstdint>

#include "protocol/PacketKinds.h"
#include "protocol/Packets.h"
#include "protocol/Records.h"
#include "server/Bans.h"
#include "server/Events.h"
#include "server/StatusReport.h"
#include "server/TickHealth.h"
#include "server/Traffic.h"

namespace mp {

constexpr int webHistorySeconds = 600;  // the charts' ten minutes
constexpr int webTrailPoints = 40;      // one every half second
constexpr int webEventLines = 40;
constexpr size_t webEventLineSize = 128;
constexpr size_t webAddressLineSize = 160;
constexpr uint64_t webPublishPeriodMs = 250;
constexpr uint64_t webTrailPeriodMs = 500;

struct WebPlayer {
    uint32_t id;
    char name[playerNameSize];
    char address[24];
    bool host;
    uint8_t map;
    uint64_t sinceStateMs;
    // The last whole second.
    uint32_t datagramsIn;
    uint32_t bytesIn;
    uint32_t datagramsOut;
    uint32_t bytesOut;
    float x, y, z;
    int trailCount;  // oldest first; the last point is the newest
    float trailX[webTrailPoints];
    float trailZ[webTrailPoints];
};

// One second of the room.
struct WebSample {
    uint64_t second;  // since the room started
    uint32_t players;
    uint32_t worldRate;  // World datagrams sent in that second
    uint32_t tickRate;
    uint64_t bytesIn;
    uint64_t bytesOut;
};

struct WebEvent {
    uint64_t number;  // counts every event line since start, so a reader can tell new ones
    uint64_t atMs;    // since the room started
    char line[webEventLineSize];
};

struct SkinCounts {
    bool sharing;
    uint64_t transfers;
    uint64_t bytes;
};

struct WebSnapshot {
    uint64_t publication;
    uint64_t uptimeMs;
    // The room.
    char mode[32];
    char addressLine[webAddressLineSize];
    uint16_t port;
    bool started;
    bool storyMode;
    uint8_t map;
    uint32_t mapRevision;
    uint32_t hostId;
    uint32_t capacity;
    uint32_t tickRate;  // ticks in the last whole second
    // Players, chat and events.
    int playerCount;
    WebPlayer players[maxPlayers];
    ChatLine chat[chatLines];  // as the room keeps it: oldest first, unused lines empty
    int eventCount;            // oldest first
    WebEvent events[webEventLines];
    // The charts: oldest first.
    int sampleCount;
    WebSample samples[webHistorySeconds];
    // Counters for the metrics.
    TickCounts ticks;
    TrafficCounters traffic;
    DatagramTraffic byKind[highestKind + 1];
    EventCounts eventCounts;
    SkinCounts skins;
    uint32_t bans;
    uint32_t banned[maxBans];  // network order, in the order they were banned
    // The status file's document.
    size_t statusLength;
    char status[statusJsonCapacity];
};

// The page shows where players reach the room as the console does (never the host code); a tunnel
// room words it differently. Set once at start.
void setWebTunnelRoom(bool tunnel);
// Also keeps the line (trimmed of its newline) for the page; main loop only.
void recordWebEvent(const char* line, uint64_t now);
// Samples the room when due (every webPublishPeriodMs; trails every webTrailPeriodMs, the charts
// once a second) and publishes when a sample is waiting. Main loop only; allocates nothing.
void publishWebSnapshot(uint64_t now);
// The last published snapshot; false before the first.
bool copyWebSnapshot(WebSnapshot& out);
// Back to a fresh room (tests).
void resetWebSnapshot();

}  // namespace mp
