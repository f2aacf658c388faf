#pragma once
// The room as one game server of a fleet: the Agones sidecar kept informed of the room (ready, its
// players, its mode and match as labels, and its end), and the room's own end once it has stood
// empty for a while after a match. The host code is never told to the fleet.
#include <cstdint>

#include "connectivity/Address.h"
#include "server/ServerOptions.h"

namespace mp {

struct FleetSettings {
    bool agones = false;     // "--agones", or AGONES_SDK_HTTP_PORT set
    uint16_t sdkPort = 0;    // AGONES_SDK_HTTP_PORT, else the SDK's default
    uint64_t emptyTimeoutMs = 0;  // 0: the room never closes for being empty
    const char* modeLabel = "";   // the room mode as a label value: loopback, lan, internet, relay, tunnel
};

// From the options and the text of AGONES_SDK_HTTP_PORT (null or empty when unset); false when that
// text is not a port number.
bool fleetSettingsOf(const ServerOptions& options, const char* sdkPortText, FleetSettings& out);

// Once the room's socket is bound: starts talking to the sidecar (without waiting for it), with the
// room mode as a label.
void startFleet(const FleetSettings& settings);
// Each pass of the main loop: queues the joins, leaves and match changes since the last pass (what
// could not be queued is tried again next pass) and takes the address the sidecar reported: into
// advertised when given (an internet room then advertises it), else printed. True when the room
// should close because it has been empty for the timeout after a match (the line is printed).
bool watchFleet(uint64_t now, Endpoint* advertised);
// The room is closing: asks the fleet to shut the game server down, waiting at most waitMs.
void endFleet(uint32_t waitMs);

// The empty-room timeout on its own: true once the room, after a match has started, has had no
// player for timeoutMs.
struct EmptyRoomClock {
    uint64_t timeoutMs;
    bool hadMatch;
    bool empty;
    uint64_t emptySince;
};
bool emptyTooLong(EmptyRoomClock& clock, bool started, uint32_t players, uint64_t now);

}  // namespace mp
