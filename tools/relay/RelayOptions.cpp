/*
 * Parses and checks KRVRelay's command line into RelayOptions, and supplies the address arithmetic
 * that maps guest slots to labels in the guest range. parseRelayOptions resets out, collects each
 * option's raw text through readNamedOptions, then checks the fields in a fixed order and returns
 * refused with a problem text at the first failure. --listen, a key (from --key, --key-file or
 * KRVRELAY_KEY) and --advertise and --ports are required; --rooms and --guest-range fall back to
 * the defaults in RelayOptions. The room count is capped by the port range before the guest range
 * is checked, because the range must hold one label per guest slot of every room.
 */
#include "tools/relay/RelayOptions.h"

#include <cstdio>
#include <cstring>

#include "connectivity/Address.h"
#include "connectivity/RelayFrame.h"
#include "protocol/Credentials.h"

namespace mp::relay {

const char* const relayUsageText =
    "Usage: KRVRelay --listen IPv4:port (--key HEX32 | --key-file PATH) --advertise IPv4 --ports LOW-HIGH\n"
    "                [--guest-range IPv4/prefix] [--rooms N]\n"
    "  --listen       control address and port for room servers; room ports bind the same address\n"
    "  --key          the 16-byte relay key as 32 hexadecimal digits (also read from --key-file, or\n"
    "                 from the environment variable KRVRELAY_KEY, so it need not show in a process list)\n"
    "  --advertise    the public IPv4 address that rooms are told to advertise\n"
    "  --ports        the range of UDP ports given to rooms, one per room\n"
    "  --guest-range  private range under which loopback guests are presented (default 10.99.0.0/16)\n"
    "  --rooms        most rooms at once (default 64, at most 256)\n";

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits only, 1..limit, up to the end of the text or the stop character.
bool parseNumber(const char* text, char stop, uint32_t limit, uint32_t& value, const char** end = nullptr) {
    // value is checked after every digit, so it never exceeds limit × 10 + 9 and cannot overflow;
    // "65536" fails on its last digit.
    value = 0;
    const char* at = text;
    while (isDigit(*at)) {
        value = value * 10 + uint32_t(*at - '0');
        if (value > limit)
            return false;
        ++at;
    }
    // Rejects no digits, zero and anything after the digits other than stop: with stop '\0', "80x"
    // fails.
    if (at == text || value == 0 || *at != stop)
        return false;
    // With stop '-', end is left on the dash so the caller can parse the number after it.
    if (end != nullptr)
        *end = at;
    return true;
}

// "A.B.C.D" followed by the separator, into ip; rest points after the separator.
bool splitAddress(const char* text, char separator, uint32_t& ip, const char*& rest) {
    // 15 is the length of the longest dotted quad; a longer host part is refused before copying.
    const char* mark = std::strchr(text, separator);
    if (mark == nullptr || mark - text > 15)
        return false;
    // Zeroed and one byte longer than any copied host, so host stays terminated for parseIpv4.
    char host[16] = {};
    std::memcpy(host, text, size_t(mark - text));
    rest = mark + 1;
    return platform::parseIpv4(host, ip);
}

// The key file holds the 32 digits, optionally followed by white space.
bool readKeyFile(const char* path, Tag& key) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    char text[80] = {};
    // At most 79 bytes are read, so text[length] below stays inside the buffer.
    const size_t got = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    size_t length = got;
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' ' ||
                          text[length - 1] == '\t'))
        --length;
    text[length] = 0;
    // After trailing white space is trimmed the text must be exactly 2 × tagSize characters; the
    // buffer is then zeroed so the key digits are not left on the stack.
    const bool ok = length == 2 * tagSize && parseHostCode(text, key);
    std::memset(text, 0, sizeof text);
    return ok;
}

}  // namespace

// The first octet goes to the top byte, so ordinary addition and shifts work on addresses.
uint32_t hostOrder(uint32_t ip) {
    return uint32_t(platform::octet(ip, 0)) << 24 | uint32_t(platform::octet(ip, 1)) << 16 |
           uint32_t(platform::octet(ip, 2)) << 8 | platform::octet(ip, 3);
}

uint32_t networkOrder(uint32_t value) {
    return platform::ipv4(uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value));
}

uint32_t guestLabel(const RelayOptions& options, uint32_t slot) {
    return networkOrder(hostOrder(options.guestRange) + slot + 1);
}

OptionsResult parseRelayOptions(int argc, const char* const* argv, const char* envKey, RelayOptions& out,
                                const char*& problem) {
    // Reset first so options that are not given keep the defaults of RelayOptions.
    out = RelayOptions{};
    problem = nullptr;
    const char* listenText = nullptr;
    const char* keyText = nullptr;
    const char* keyFile = nullptr;
    const char* advertiseText = nullptr;
    const char* portsText = nullptr;
    const char* rangeText = nullptr;
    const char* roomsText = nullptr;

    const platform::NamedOption options[] = {
        {"--listen", &listenText},       {"--key", &keyText},     {"--key-file", &keyFile},
        {"--advertise", &advertiseText}, {"--ports", &portsText}, {"--guest-range", &rangeText},
        {"--rooms", &roomsText},
    };
    platform::OptionFault fault;
    const OptionsResult read = platform::readNamedOptions(argc, argv, options, fault);
    // Help returns with problem still null; only a refusal here gets a message.
    if (read == OptionsResult::refused) problem = "unknown, repeated or incomplete option";
    if (read != OptionsResult::ok) return read;

    uint32_t number = 0;
    const char* rest = nullptr;
    // rest is used only after splitAddress succeeded, thanks to the short-circuit.
    if (listenText == nullptr || !splitAddress(listenText, ':', out.listen.ip, rest) ||
        !parseNumber(rest, '\0', 65535, number)) {
        problem = "--listen needs IPv4:port";
        return OptionsResult::refused;
    }
    out.listen.port = uint16_t(number);

    if (keyText != nullptr && keyFile != nullptr) {
        problem = "give the key once: --key or --key-file";
        return OptionsResult::refused;
    }
    // Precedence is --key, then --key-file, then the environment; giving both options is refused
    // above, and the environment is read only when neither is given.
    const bool keyRead = keyText != nullptr   ? parseHostCode(keyText, out.key)
                         : keyFile != nullptr ? readKeyFile(keyFile, out.key)
                         : envKey != nullptr  ? parseHostCode(envKey, out.key)
                                              : false;
    if (!keyRead) {
        problem = "the relay key must be 32 hexadecimal digits, not all zero (--key, --key-file or KRVRELAY_KEY)";
        return OptionsResult::refused;
    }

    if (advertiseText == nullptr || !platform::parseIpv4(advertiseText, out.advertise) ||
        !isPublicIPv4(out.advertise)) {
        problem = "--advertise needs a public IPv4 address";
        return OptionsResult::refused;
    }

    uint32_t first = 0, last = 0;
    const char* dash = nullptr;
    // dash + 1 is reached only after the first parse succeeded and set dash to the '-'.
    if (portsText == nullptr || !parseNumber(portsText, '-', 65535, first, &dash) ||
        !parseNumber(dash + 1, '\0', 65535, last) || last < first) {
        problem = "--ports needs LOW-HIGH with 1 <= LOW <= HIGH <= 65535";
        return OptionsResult::refused;
    }
    out.firstPort = uint16_t(first);
    out.lastPort = uint16_t(last);

    if (roomsText != nullptr) {
        if (!parseNumber(roomsText, '\0', maxRooms, number)) {
            problem = "--rooms needs a number from 1 to 256";
            return OptionsResult::refused;
        }
        out.rooms = int(number);
    }
    // The room count is capped to the port count: ports 40000-40009 give 10 ports, so the default
    // 64 rooms becomes 10.
    const uint32_t portCount = last - first + 1;
    if (uint32_t(out.rooms) > portCount)
        out.rooms = int(portCount);

    if (rangeText != nullptr) {
        uint32_t prefix = 0;
        if (!splitAddress(rangeText, '/', out.guestRange, rest) || !parseNumber(rest, '\0', 30, prefix) || prefix < 8) {
            problem = "--guest-range needs IPv4/prefix with a prefix from 8 to 30";
            return OptionsResult::refused;
        }
        out.guestPrefix = uint8_t(prefix);
    }
    // Prefix 8 to 30 keeps the shift between 2 and 24, so rangeSize is at least 4.
    const uint32_t rangeSize = uint32_t(1) << (32u - out.guestPrefix);
    const uint32_t slots = uint32_t(out.rooms) * guestsPerRoom;
    // The base must have its host bits zero, and slots + 2 leaves room for the network and
    // broadcast addresses: 64 rooms × 16 guests = 1024 slots, which fits a /16 of 65536 but not a
    // /22 of 1024.
    bool rangeFits = (hostOrder(out.guestRange) & (rangeSize - 1)) == 0 && slots + 2 <= rangeSize;
    // Every guest slot has its own label, which the room server must take as a guest address and
    // which must not pass for anyone's real public address.
    for (uint32_t slot = 0; rangeFits && slot < slots; ++slot) {
        // Each label is checked one by one, so a range that passes the size test can still be
        // refused for a label the room server would not take or that counts as public.
        const uint32_t label = guestLabel(out, slot);
        rangeFits = relayGuestAddressAllowed({label, 1}) && !isPublicIPv4(label);
    }
    if (!rangeFits) {
        problem = "--guest-range must be an aligned private range with an address for every guest slot";
        return OptionsResult::refused;
    }
    return OptionsResult::ok;
}

}  // namespace mp::relay
