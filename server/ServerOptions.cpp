/*
 * Turns command-line arguments into ServerOptions and derives the room's mode number, bind address
 * and mode name from the parsed flags. parseServerOptions starts from defaults, applies options
 * left to right, stops at the first bad one, then checks the combinations. parseDecimal checks
 * each numeric value against its limit after every digit. parseAdvertisedAddress accepts the
 * --address text only as a public IPv4 room address, taking the listen port when none is written.
 */
#include "server/ServerOptions.h"

#include <cstring>

#include "connectivity/Address.h"
#include "platform/Text.h"
#include "protocol/Credentials.h"

namespace mp {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool parseDecimal(const char* text, uint64_t limit, uint64_t& value) {
    value = 0;
    // Digits only, with no sign or spaces, and empty text fails; e.g. "65536" with limit 65535
    // fails at its last digit and "007" gives 7.
    if (*text == '\0')
        return false;
    for (const char* c = text; *c; ++c) {
        if (!isDigit(*c))
            return false;
        value = value * 10 + uint64_t(*c - '0');
        if (value > limit)
            return false;
    }
    return true;
}

// Any of online, relay room or tunnel makes an internet room.
bool internetRoom(const ServerOptions& options) { return options.online || options.relayRoom || options.tunnel; }

uint8_t roomModeOf(const ServerOptions& options) {
    if (internetRoom(options))
        return 2;
    return options.lan ? 1 : 0;
}

uint32_t bindAddressOf(const ServerOptions& options) {
    // Tunnel and relay rooms bind loopback although they count as internet rooms, and this is
    // checked first, so --online --tunnel still binds loopback.
    if (options.tunnel || options.relayRoom)
        return platform::loopbackIp;
    if (options.lan || options.online)
        return platform::anyIp;
    return platform::loopbackIp;
}

const char* modeNameOf(const ServerOptions& options) {
    // Checked in order, relay outranks tunnel, online and LAN.
    if (options.relayRoom)
        return "Public relay";
    if (options.tunnel)
        return "UDP tunnel";
    if (options.online)
        return "Internet";
    if (options.lan)
        return "LAN";
    return "Loopback";
}

OptionsResult parseServerOptions(int argc, const char* const* argv, ServerOptions& out) {
    out = ServerOptions{};
    for (int i = 1; i < argc; ++i) {
        const char* option = argv[i];
        // A value option without a following argument falls through to unknownOption.
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(option, "--help") == 0) {
            return OptionsResult::help;
        } else if (std::strcmp(option, "--lan") == 0) {
            out.lan = true;
        } else if (std::strcmp(option, "--online") == 0) {
            out.online = true;
        } else if (std::strcmp(option, "--relay-room") == 0) {
            out.relayRoom = true;
        } else if (std::strcmp(option, "--tunnel") == 0) {
            out.tunnel = true;
        } else if (std::strcmp(option, "--dedicated") == 0) {
            out.dedicated = true;
        } else if (std::strcmp(option, "--no-port-map") == 0) {
        } else if (std::strcmp(option, "--share") == 0) {
            out.share = true;
        } else if (std::strcmp(option, "--address") == 0 && hasValue) {
            out.addressText = argv[++i];
        } else if (std::strcmp(option, "--owner") == 0 && hasValue) {
            // A process id is 32 bits: a larger value must not wrap onto some other process.
            uint64_t owner = 0;
            // E.g. 4294967296 exceeds the limit and 0 is refused, both as badOwner.
            if (!parseDecimal(argv[++i], 0xFFFFFFFFu, owner) || owner == 0)
                return OptionsResult::badOwner;
            out.hasOwner = true;
            out.owner = uint32_t(owner);
        } else if (std::strcmp(option, "--status") == 0 && hasValue) {
            out.statusPath = argv[++i];
        } else if (std::strcmp(option, "--web") == 0 && hasValue) {
            out.webListen = argv[++i];
        } else if (std::strcmp(option, "--web-token-file") == 0 && hasValue) {
            out.webTokenFile = argv[++i];
        } else if (std::strcmp(option, "--agones") == 0) {
            out.agones = true;
        } else if (std::strcmp(option, "--empty-timeout") == 0 && hasValue) {
            // A day at most; 0 or anything else that does not parse is refused with the usage.
            uint64_t seconds = 0;
            if (!parseDecimal(argv[++i], 86400, seconds) || seconds == 0)
                return OptionsResult::usage;
            out.emptyTimeoutSeconds = uint32_t(seconds);
        } else if (std::strcmp(option, "--port") == 0 && hasValue) {
            uint64_t port = 0;
            // An unparsable or out-of-range port becomes 0, which the range check after the loop
            // refuses as usage.
            out.port = parseDecimal(argv[++i], 65535, port) ? long(port) : 0;
        } else {
            return OptionsResult::unknownOption;
        }
    }
    // A tunnel is always dedicated, so the checks below see that flag; e.g. --relay-room --tunnel
    // is refused by the relay check.
    if (out.tunnel)
        out.dedicated = true;

    const bool internet = internetRoom(out);
    const bool hasAddress = out.addressText != nullptr;
    if (out.port < 1 || out.port > 65535)
        return OptionsResult::usage;
    // LAN cannot be combined with any internet mode.
    if (out.lan && internet)
        return OptionsResult::usage;
    // Sharing needs LAN or plain online; e.g. --online --tunnel --share is refused.
    if (out.share && !(out.lan || (out.online && !out.tunnel && !out.relayRoom)))
        return OptionsResult::usage;
    // Dedicated mode and --address are allowed only in internet rooms.
    if (!internet && (out.dedicated || hasAddress))
        return OptionsResult::usage;
    if (out.relayRoom && (out.dedicated || hasAddress))
        return OptionsResult::usage;
    // A web token file needs --web.
    if (out.webTokenFile != nullptr && out.webListen == nullptr)
        return OptionsResult::usage;
    return OptionsResult::ok;
}

bool parseAdvertisedAddress(const char* text, uint16_t listenPort, platform::SocketAddress& out) {
    // Cleared first so every failure leaves an empty address.
    out = platform::SocketAddress{};
    if (text == nullptr)
        return false;
    // The text is converted into a fixed 33-unit UTF-16 buffer before parsing.
    char16_t wide[33];
    size_t written = 0;
    if (!platform::utf8ToUtf16(text, std::strlen(text), wide, sizeof wide / sizeof wide[0], written))
        return false;
    platform::SocketAddress address;
    Tag code;
    // Room codes, where a tag is present, and non-public addresses are refused.
    if (!parseRoomAddress(wide, address, code) || hasTag(code) || !isPublicIPv4(address.ip))
        return false;
    // No colon means no port was written, so the listen port is used.
    if (std::strchr(text, ':') == nullptr)
        address.port = listenPort;
    out = address;
    return true;
}

}  // namespace mp
