#pragma once
// The server's command line: parsing, the combination rules and what the options imply.
#include <cstdint>

#include "platform/Net.h"

namespace mp {

struct ServerOptions {
    bool lan = false;
    bool online = false;
    bool relayRoom = false;
    bool tunnel = false;
    bool dedicated = false;  // also set by tunnel
    bool share = false;
    const char* addressText = nullptr;  // points into argv; null without "--address"
    bool hasOwner = false;
    uint32_t owner = 0;
    long port = 27920;  // 0 when the value did not parse
    const char* statusPath = nullptr;  // "--status": points into argv; null without it
    const char* webListen = nullptr;     // "--web [ADDRESS:]PORT", checked when the web side starts
    const char* webTokenFile = nullptr;  // "--web-token-file", only with "--web"
    bool agones = false;               // "--agones": keep the fleet's SDK sidecar informed
    uint32_t emptyTimeoutSeconds = 0;  // "--empty-timeout": 0 when not given
};

enum class OptionsResult : uint8_t {
    ok,
    unknownOption,  // unknown option, or an option missing its value
    badOwner,       // "--owner" value not a non-zero decimal process id
    usage,          // a combination rule or the port range failed
    help,           // "--help": print the help text and exit 0
};

// Whole-text decimal number up to limit; false on an empty text, any other character or overflow.
// Every number the room is given (options, ports from its environment) is read this way.
bool parseDecimal(const char* text, uint64_t limit, uint64_t& value);

// Reads argv[1..argc-1] into out; pure (prints nothing).
OptionsResult parseServerOptions(int argc, const char* const* argv, ServerOptions& out);

// "--online", "--relay-room" or "--tunnel".
bool internetRoom(const ServerOptions& options);
// 0 loopback, 1 LAN, 2 internet.
uint8_t roomModeOf(const ServerOptions& options);
// Network-order address the room socket binds to.
uint32_t bindAddressOf(const ServerOptions& options);
// The mode name of the banner.
const char* modeNameOf(const ServerOptions& options);

// The "--address" text as the advertised endpoint: a public IPv4 without a host code; without a
// ":" the listening port is advertised. False when the text does not qualify.
bool parseAdvertisedAddress(const char* text, uint16_t listenPort, platform::SocketAddress& out);

}  // namespace mp
