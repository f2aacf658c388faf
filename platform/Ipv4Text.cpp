#include <cstdio>

#include "platform/Net.h"

namespace mp::platform {

namespace {

// Strict dotted decimal: exactly four parts of 1 to 3 digits, each 0..255, nothing before, between
// or after them. Leading zeros within three digits are read as decimal.
template <typename Char>
bool parseDotted(const Char* text, uint32_t& ip) {
    ip = 0;
    if (text == nullptr)
        return false;
    uint8_t parts[4];
    const Char* at = text;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (*at != Char('.'))
                return false;
            ++at;
        }
        unsigned value = 0;
        int digits = 0;
        while (*at >= Char('0') && *at <= Char('9')) {
            if (++digits > 3)
                return false;
            value = value * 10 + unsigned(*at - Char('0'));
            ++at;
        }
        if (digits == 0 || value > 255)
            return false;
        parts[part] = uint8_t(value);
    }
    if (*at != Char(0))
        return false;
    ip = ipv4(parts[0], parts[1], parts[2], parts[3]);
    return true;
}

}  // namespace

void formatIpv4(uint32_t ip, char out[16]) {
    std::snprintf(out, 16, "%u.%u.%u.%u", octet(ip, 0), octet(ip, 1), octet(ip, 2), octet(ip, 3));
}

bool parseIpv4(const char16_t* text, uint32_t& ip) { return parseDotted(text, ip); }

bool parseIpv4(const char* text, uint32_t& ip) { return parseDotted(text, ip); }

}  // namespace mp::platform
