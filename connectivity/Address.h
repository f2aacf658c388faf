#pragma once
#include <cstdint>

#include "platform/Net.h"

namespace mp {

// Where a room can be reached from the internet; shared by the direct path and the relay, and
// carried in World.
enum EndpointState : uint8_t {
    endpointNone = 0,             // LAN or loopback room
    endpointContactingRelay = 1,  // waiting for the public relay
    endpointDirect = 2,           // direct public address known
    endpointRelayAssigned = 3,    // public relay address assigned
    endpointNoPublicIPv4 = 4,     // no public IPv4 found
    endpointRelaySilent = 5,      // no response from the relay
    endpointRelayUnconfigured = 6,
};

struct Endpoint {
    uint32_t ip = 0;  // network byte order
    uint16_t port = 0;
    uint8_t state = endpointNone;
    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// Addresses outside every private, shared, loopback, link-local, documentation, benchmarking and
// multicast/reserved range. ip in network byte order.
bool isPublicIPv4(uint32_t ip);
// Loopback, or reachable without a gateway according to the system's route table.
bool isOnLinkIPv4(uint32_t ip);
// The local address the system would use towards the internet; 0 when unknown.
uint32_t preferredLocalIPv4();
// The public endpoint an internet room advertises. addressOption.ip == 0 means no "--address".
Endpoint directInternetEndpoint(uint16_t listenPort, const platform::SocketAddress& addressOption, bool tunnel);

}  // namespace mp
