/*
 * Checks how IPv4 addresses are classed and which endpoint a room advertises. The table tests
 * isPublicIPv4 just inside and just outside each reserved block, and isOnLinkIPv4 is checked for
 * loopback and for the machine's own preferred address. directInternetEndpoint takes a nonzero
 * address option over everything else, in tunnel mode or not. Without one, a tunnel room gets
 * endpointNoPublicIPv4 with address and port zeroed, while a direct room advertises
 * preferredLocalIPv4 only when that address is public.
 */
#include <gtest/gtest.h>

#include "connectivity/Address.h"

namespace {

using mp::platform::ipv4;

TEST(Address, PublicRangesAndTheirBoundaries) {
    const struct {
        uint32_t ip;
        bool isPublic;
    } cases[] = {
        {ipv4(0, 0, 0, 0), false},          {ipv4(0, 255, 255, 255), false},   {ipv4(1, 0, 0, 0), true},
        {ipv4(1, 1, 1, 1), true},           {ipv4(9, 255, 255, 255), true},    {ipv4(10, 0, 0, 0), false},
        {ipv4(10, 255, 255, 255), false},   {ipv4(11, 0, 0, 0), true},         {ipv4(100, 63, 255, 255), true},
        {ipv4(100, 64, 0, 0), false},       {ipv4(100, 127, 255, 255), false}, {ipv4(100, 128, 0, 0), true},
        {ipv4(126, 255, 255, 255), true},   {ipv4(127, 0, 0, 1), false},       {ipv4(127, 255, 255, 255), false},
        {ipv4(128, 0, 0, 0), true},         {ipv4(169, 253, 255, 255), true},  {ipv4(169, 254, 0, 0), false},
        {ipv4(169, 254, 255, 255), false},  {ipv4(169, 255, 0, 0), true},      {ipv4(172, 15, 255, 255), true},
        {ipv4(172, 16, 0, 1), false},       {ipv4(172, 31, 255, 255), false},  {ipv4(172, 32, 0, 0), true},
        {ipv4(192, 0, 0, 1), false},        {ipv4(192, 0, 1, 1), true},        {ipv4(192, 0, 2, 1), false},
        {ipv4(192, 0, 3, 1), true},         {ipv4(192, 88, 98, 255), true},    {ipv4(192, 88, 99, 0), false},
        {ipv4(192, 88, 99, 255), false},    {ipv4(192, 88, 100, 0), true},     {ipv4(192, 167, 255, 255), true},
        {ipv4(192, 168, 0, 0), false},      {ipv4(192, 168, 255, 255), false}, {ipv4(192, 169, 0, 0), true},
        {ipv4(198, 17, 255, 255), true},    {ipv4(198, 18, 0, 1), false},      {ipv4(198, 19, 255, 255), false},
        {ipv4(198, 20, 0, 0), true},        {ipv4(198, 51, 99, 255), true},    {ipv4(198, 51, 100, 0), false},
        {ipv4(198, 51, 100, 255), false},   {ipv4(198, 51, 101, 0), true},     {ipv4(203, 0, 112, 255), true},
        {ipv4(203, 0, 113, 0), false},      {ipv4(203, 0, 113, 255), false},   {ipv4(203, 0, 114, 0), true},
        {ipv4(223, 255, 255, 255), true},   {ipv4(224, 0, 0, 0), false},       {ipv4(239, 255, 255, 255), false},
        {ipv4(240, 0, 0, 1), false},        {ipv4(255, 255, 255, 255), false},
    };
    for (const auto& c : cases) {
        char text[16];
        mp::platform::formatIpv4(c.ip, text);
        // The formatted address names the failing case in the message.
        EXPECT_EQ(mp::isPublicIPv4(c.ip), c.isPublic) << text;
    }
}

TEST(Address, LoopbackIsOnLink) {
    EXPECT_TRUE(mp::isOnLinkIPv4(ipv4(127, 0, 0, 1)));
    EXPECT_TRUE(mp::isOnLinkIPv4(ipv4(127, 200, 3, 4)));
    // The machine's own address is reached without a gateway.
    if (uint32_t own = mp::preferredLocalIPv4()) {
        // Runs only when preferredLocalIPv4 gave a nonzero address, so a machine without a route
        // skips this check.
        EXPECT_TRUE(mp::isOnLinkIPv4(own));
    }
}

TEST(Address, AddressOptionWinsInEveryMode) {
    // The option's port 40000 replaces the room port 27920 in the result, so both the option's
    // address and its port are taken.
    const mp::platform::SocketAddress option{ipv4(203, 0, 113, 9), 40000};
    for (bool tunnel : {false, true})
        EXPECT_EQ(mp::directInternetEndpoint(27920, option, tunnel),
                  (mp::Endpoint{ipv4(203, 0, 113, 9), 40000, mp::endpointDirect}));
}

TEST(Address, TunnelRoomWithoutAddressHasNoPublicEndpoint) {
    EXPECT_EQ(mp::directInternetEndpoint(27920, {}, true), (mp::Endpoint{0, 0, mp::endpointNoPublicIPv4}));
    // A port alone is not an address.
    EXPECT_EQ(mp::directInternetEndpoint(27920, {0, 5000}, true), (mp::Endpoint{0, 0, mp::endpointNoPublicIPv4}));
}

TEST(Address, DirectRoomAdvertisesThePreferredAddressOnlyWhenPublic) {
    // Depends on this machine's routes; only the route lookup runs, no datagram leaves.
    uint32_t preferred = mp::preferredLocalIPv4();
    // When public, the expected endpoint carries this same port 27931; otherwise both address and
    // port come back as 0.
    mp::Endpoint endpoint = mp::directInternetEndpoint(27931, {}, false);
    if (mp::isPublicIPv4(preferred))
        EXPECT_EQ(endpoint, (mp::Endpoint{preferred, 27931, mp::endpointDirect}));
    else
        EXPECT_EQ(endpoint, (mp::Endpoint{0, 0, mp::endpointNoPublicIPv4}));
}

}  // namespace
