// Room address and host-code text from arbitrary UTF-16 units.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Net.h"
#include "protocol/Credentials.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mp;
    char16_t text[64] = {};
    // At most 63 units are copied, so text[63] stays 0 and the text is terminated; 201 bytes give
    // 100 units, cut to 63, and an odd last byte is dropped.
    const size_t units = size / 2 < 63 ? size / 2 : 63;
    std::memcpy(text, data, units * 2);

    platform::SocketAddress address;
    Tag code;
    if (parseRoomAddress(text, address, code)) {
        const uint8_t first = platform::octet(address.ip, 0);
        // An accepted address has a first octet from 1 to 223 and a non-zero port.
        require(first != 0 && first < 224 && address.port != 0);
        // The accepted address prints back to a text that parses to the same result.
        char ip[16];
        platform::formatIpv4(address.ip, ip);
        char hex[hostCodeTextSize];
        formatHostCode(code, hex);
        char narrow[80];
        const int length = hasTag(code) ? std::snprintf(narrow, sizeof narrow, "%s:%u/%s", ip, unsigned(address.port), hex)
                                        : std::snprintf(narrow, sizeof narrow, "%s:%u", ip, unsigned(address.port));
        char16_t again[80] = {};
        // The printed text is ASCII, widened unit by unit; the zeroed rest of again terminates it.
        for (int i = 0; i < length; ++i) again[i] = char16_t(narrow[i]);
        platform::SocketAddress address2;
        Tag code2;
        require(parseRoomAddress(again, address2, code2));
        require(address2 == address && equalTag(code, code2));
    } else {
        // A refusal must leave the address and the code empty.
        require(address == platform::SocketAddress{} && !hasTag(code));
    }

    if (parseHostCode(text, code)) {
        char hex[hostCodeTextSize];
        formatHostCode(code, hex);
        Tag again;
        // A code accepted from text must format to hex that parses back to the same code.
        require(parseHostCode(hex, again) && equalTag(again, code));
    } else {
        require(!hasTag(code));
    }
    return 0;
}
