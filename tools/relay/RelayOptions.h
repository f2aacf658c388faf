#pragma once
// KRVRelay's command line: where it listens, its key, the address it advertises, its room ports
// and the private range under which it presents loopback guests.
#include <cstdint>

#include "platform/Net.h"
#include "platform/Options.h"
#include "protocol/Tag.h"

namespace mp::relay {

constexpr int maxRooms = 256;
constexpr int guestsPerRoom = 16;
constexpr int defaultRooms = 64;

struct RelayOptions {
    platform::SocketAddress listen{};  // control address and port; rooms bind the same address
    Tag key{};
    uint32_t advertise = 0;  // network byte order, public
    uint16_t firstPort = 0, lastPort = 0;
    uint32_t guestRange = platform::ipv4(10, 99, 0, 0);  // network byte order, host bits zero
    uint8_t guestPrefix = 16;
    int rooms = defaultRooms;  // at most one per port of the range
};

using platform::OptionsResult;

// envKey is the value of KRVRELAY_KEY (null when unset); it is used only when neither "--key" nor
// "--key-file" is given. On refusal, problem names what was wrong (never the key itself).
OptionsResult parseRelayOptions(int argc, const char* const* argv, const char* envKey, RelayOptions& out,
                                const char*& problem);

extern const char* const relayUsageText;

// ip (network order) as a plain number and back, for address arithmetic.
uint32_t hostOrder(uint32_t ip);
uint32_t networkOrder(uint32_t value);
// The address under which guest slot (room × guestsPerRoom + guest) is presented: the range's
// base plus slot + 1, so neither the network nor the broadcast address is ever used.
uint32_t guestLabel(const RelayOptions& options, uint32_t slot);

}  // namespace mp::relay
