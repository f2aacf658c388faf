/*
 * Builds the line that tells the operator where players reach the room: the public address and
 * port when an IPv4 address is known. Otherwise it gives a hint chosen first by tunnel mode and
 * then by the endpoint's state.
 */
#include "server/ConsoleText.h"

#include <cstdio>

namespace mp {

// snprintf returns the untruncated length, so the result is clamped: a 40-character line with
// capacity 20 returns 19. A negative return gives 0.
size_t endpointLine(const Endpoint& endpoint, bool tunnelRoom, char* out, size_t capacity) {
    if (capacity == 0)
        return 0;
    int written = 0;
    if (endpoint.ip != 0) {
        char dotted[16];
        platform::formatIpv4(endpoint.ip, dotted);
        written = std::snprintf(out, capacity, "Room address: %s:%u (%s)\n", dotted, unsigned(endpoint.port),
                                endpoint.state == endpointRelayAssigned ? "public relay" : "public address");
    } else {
        const char* text = "No public IPv4 detected. See Internet setup in the README.";
        if (tunnelRoom)
            text = "Share the public IPv4 address and port assigned by your UDP tunnel.";
        else if (endpoint.state == endpointContactingRelay)
            text = "Contacting the public relay";
        else if (endpoint.state == endpointRelayUnconfigured)
            text = "Configure the public relay in KORVA.ini";
        else if (endpoint.state == endpointRelaySilent)
            text = "No response from the public relay";
        written = std::snprintf(out, capacity, "%s\n", text);
    }
    if (written < 0)
        return 0;
    return size_t(written) < capacity ? size_t(written) : capacity - 1;
}

}  // namespace mp
