/*
 * Classifies IPv4 addresses and picks the endpoint a directly reachable room advertises. Addresses
 * arrive in network byte order; toHostOrder rebuilds them most significant octet first so they can
 * be masked against the table of non-public ranges. directInternetEndpoint takes an explicit
 * address option as given, otherwise asks the system which local address it would use toward the
 * internet and advertises it only when it is public.
 */
#include "connectivity/Address.h"

namespace mp {

namespace {

struct Range {
    uint32_t first;  // host byte order
    uint8_t prefix;
};

constexpr uint32_t hostOrder(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | uint32_t(d);
}

constexpr Range nonPublicRanges[] = {
    {hostOrder(0, 0, 0, 0), 8},       // this network
    {hostOrder(10, 0, 0, 0), 8},      // private
    {hostOrder(100, 64, 0, 0), 10},   // carrier-grade NAT
    {hostOrder(127, 0, 0, 0), 8},     // loopback
    {hostOrder(169, 254, 0, 0), 16},  // link-local
    {hostOrder(172, 16, 0, 0), 12},   // private
    {hostOrder(192, 0, 0, 0), 24},    // protocol assignments
    {hostOrder(192, 0, 2, 0), 24},    // documentation
    {hostOrder(192, 88, 99, 0), 24},  // 6to4 relay
    {hostOrder(192, 168, 0, 0), 16},  // private
    {hostOrder(198, 18, 0, 0), 15},   // benchmarking
    {hostOrder(198, 51, 100, 0), 24}, // documentation
    {hostOrder(203, 0, 113, 0), 24},  // documentation
    {hostOrder(224, 0, 0, 0), 3},     // multicast, reserved, broadcast
};

constexpr bool inNonPublicRange(uint32_t address) {
    for (const Range& range : nonPublicRanges) {
        uint32_t mask = ~uint32_t(0) << (32 - range.prefix);
        if ((address & mask) == range.first)
            return true;
    }
    return false;
}

uint32_t toHostOrder(uint32_t ip) {
    return hostOrder(platform::octet(ip, 0), platform::octet(ip, 1), platform::octet(ip, 2), platform::octet(ip, 3));
}

// One fixed public address to aim the route lookup at; connecting a UDP socket sends nothing.
constexpr platform::SocketAddress internetProbe{platform::ipv4(1, 1, 1, 1), 9};
// Guarantees the probe address itself falls outside every listed range.
static_assert(!inNonPublicRange(hostOrder(1, 1, 1, 1)));

}  // namespace

bool isPublicIPv4(uint32_t ip) {
    return !inNonPublicRange(toHostOrder(ip));
}

bool isOnLinkIPv4(uint32_t ip) {
    // Any 127.x.x.x address counts as on-link without asking the route table.
    if (platform::octet(ip, 0) == 127)
        return true;
    return platform::onLinkRoute(ip);
}

uint32_t preferredLocalIPv4() {
    return platform::localAddressToward(internetProbe);
}

Endpoint directInternetEndpoint(uint16_t listenPort, const platform::SocketAddress& addressOption, bool tunnel) {
    // An explicit address is used with its own port and is not checked for being public.
    if (addressOption.ip != 0)
        return Endpoint{addressOption.ip, addressOption.port, endpointDirect};
    uint32_t candidate = tunnel ? 0 : preferredLocalIPv4();
    if (isPublicIPv4(candidate))
        return Endpoint{candidate, listenPort, endpointDirect};
    return Endpoint{0, 0, endpointNoPublicIPv4};
}

}  // namespace mp
