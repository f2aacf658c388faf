/*
 * Keeps the Agones sidecar in step with the room and decides when an empty room should close.
 * startFleet resets the shared state (the announced ids, the label values already told and the
 * empty clock) and starts the SDK thread. On each pass, watchFleet compares live peers and match
 * state with what was already queued, queues only the differences, and takes the reported address
 * once. A value is recorded as told only after queueAgonesRequest accepts it, so a full ring just
 * leaves the difference for the next pass.
 */
#include "server/fleet/Fleet.h"

#include <cstdio>
#include <cstring>

#include "server/ConsoleText.h"
#include "server/Membership.h"
#include "server/Room.h"
#include "server/fleet/AgonesSdk.h"

namespace mp {
namespace {

// Copied in startFleet; agones is cleared there when the thread cannot start, so watchFleet and
// endFleet then leave the sidecar alone.
FleetSettings settings;
EmptyRoomClock emptyClock{};
// The players the sidecar has been told of, by id (0: free).
uint32_t announced[maxPlayers];
// Label values the sidecar has been told; empty until then.
char matchLabel[32];
char mapLabel[32];

bool queueLabel(const char* key, const char* value) {
    // Zero-initialised so unused fields carry no stale bytes; snprintf cuts key and value to 31
    // characters and always terminates them.
    AgonesRequest request{};
    request.kind = AgonesRequestKind::label;
    std::snprintf(request.key, sizeof request.key, "%s", key);
    std::snprintf(request.value, sizeof request.value, "%s", value);
    return queueAgonesRequest(request);
}

bool queuePlayer(AgonesRequestKind kind, uint32_t id) {
    AgonesRequest request{};
    request.kind = kind;
    request.playerId = id;
    return queueAgonesRequest(request);
}

// A label the sidecar does not have yet; remembered only once queued, so a full ring is retried.
void updateLabel(const char* key, const char* value, char (&told)[32]) {
    // Example: matchLabel holds "waiting" and the match starts; strcmp differs, the label is
    // queued and only then copied. If the ring was full, told keeps "waiting" and the next pass
    // tries again.
    if (std::strcmp(told, value) != 0 && queueLabel(key, value))
        std::snprintf(told, sizeof told, "%s", value);
}

// Leaves go first, freeing the slots of peers that are gone, so new peers in the same pass can
// reuse those slots.
void tellPlayers() {
    for (uint32_t& id : announced) {
        if (id != 0 && peerById(id) == nullptr && queuePlayer(AgonesRequestKind::playerDisconnect, id))
            id = 0;
    }
    for (const Peer& peer : peers) {
        if (!occupied(peer))
            continue;
        bool known = false;
        uint32_t* free = nullptr;
        // One scan both checks whether the peer is already announced and finds the first free
        // slot; with no free slot the peer waits for a later pass.
        for (uint32_t& id : announced) {
            known = known || id == peer.id;
            if (id == 0 && free == nullptr)
                free = &id;
        }
        if (!known && free != nullptr && queuePlayer(AgonesRequestKind::playerConnect, peer.id))
            *free = peer.id;
    }
}

void takeAddress(Endpoint* advertised) {
    char host[64];
    uint16_t port = 0;
    // takeAgonesAddress is true only once, so the address is handled a single time.
    if (!takeAgonesAddress(host, port))
        return;
    // Players' games refuse every snapshot that advertises anything but a public IPv4 address, so a
    // cluster's private node address (or a host name) is only printed, never advertised.
    uint32_t ip = 0;
    if (advertised != nullptr && platform::parseIpv4(host, ip) && isPublicIPv4(ip)) {
        *advertised = Endpoint{ip, port, endpointDirect};  // the loop prints it as the room's address
        return;
    }
    std::printf(fleetAddressFormat, host, unsigned(port));
    std::fflush(stdout);
}

}  // namespace

// A timeout of 0 disables the clock. hadMatch latches at the first started match. Any player, or
// no match yet, clears empty, so the wait restarts. Example: timeoutMs 300000, empty from
// now=1000, true first at 301000.
bool emptyTooLong(EmptyRoomClock& clock, bool started, uint32_t players, uint64_t now) {
    if (clock.timeoutMs == 0)
        return false;
    clock.hadMatch = clock.hadMatch || started;
    if (players != 0 || !clock.hadMatch) {
        clock.empty = false;
        return false;
    }
    if (!clock.empty) {
        clock.empty = true;
        clock.emptySince = now;
    }
    return now - clock.emptySince >= clock.timeoutMs;
}

bool fleetSettingsOf(const ServerOptions& options, const char* sdkPortText, FleetSettings& out) {
    out = FleetSettings{};
    // Widened before multiplying so large second counts cannot overflow 32 bits.
    out.emptyTimeoutMs = uint64_t(options.emptyTimeoutSeconds) * 1000;
    out.sdkPort = agonesDefaultSdkPort;
    // Checked in this order: a relay room is labelled relay even if tunnel or online is also set.
    out.modeLabel = options.relayRoom ? "relay" : options.tunnel ? "tunnel" : options.online ? "internet"
                    : options.lan ? "lan" : "loopback";
    if (sdkPortText == nullptr || *sdkPortText == '\0') {
        out.agones = options.agones;
        return true;
    }
    // A set port text turns Agones on whatever options.agones says; 0 or anything above 65535 is
    // refused.
    uint64_t port = 0;
    if (!parseDecimal(sdkPortText, 65535, port) || port == 0)
        return false;
    out.agones = true;
    out.sdkPort = uint16_t(port);
    return true;
}

void startFleet(const FleetSettings& chosen) {
    settings = chosen;
    emptyClock = EmptyRoomClock{settings.emptyTimeoutMs, false, false, 0};
    std::memset(announced, 0, sizeof announced);
    matchLabel[0] = mapLabel[0] = '\0';
    if (!settings.agones)
        return;
    if (!startAgonesSdk(settings.sdkPort, roomCapacity)) {
        std::fputs(fleetThreadFailedText, stderr);
        settings.agones = false;
        return;
    }
    std::printf(fleetSdkFormat, unsigned(settings.sdkPort));
    std::fflush(stdout);
    // The mode never changes, so it is queued only here, while watchFleet re-checks the match and
    // map labels each pass.
    queueLabel("korva-mode", settings.modeLabel);
}

bool watchFleet(uint64_t now, Endpoint* advertised) {
    if (settings.agones) {
        tellPlayers();
        updateLabel("korva-match", room.started ? "running" : "waiting", matchLabel);
        char map[32];
        if (room.started)
            std::snprintf(map, sizeof map, "%u", unsigned(room.matchMap));
        else
            std::snprintf(map, sizeof map, "none");
        updateLabel("korva-map", map, mapLabel);
        takeAddress(advertised);
    }
    // The empty clock runs with or without Agones.
    if (!emptyTooLong(emptyClock, room.started, count(), now))
        return false;
    std::printf(emptyTimeoutFormat, unsigned(settings.emptyTimeoutMs / 1000));
    std::fflush(stdout);
    return true;
}

void endFleet(uint32_t waitMs) {
    if (settings.agones)
        shutdownAgonesSdk(waitMs);
}

}  // namespace mp
