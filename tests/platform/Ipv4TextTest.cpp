/*
 * Checks that parseIpv4 accepts only four dot-separated decimal parts of one to three digits, each
 * 0 to 255, with no signs, blanks, port, hex or single-number forms. It must behave the same for
 * char and char16_t text, and formatIpv4 writes the plain dotted form.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/Net.h"

namespace {

using mp::platform::ipv4;

TEST(Ipv4Text, ParsesOnlyStrictDottedDecimal) {
    const struct {
        const char* text;
        bool valid;
        uint32_t ip;
    } cases[] = {
        {"127.0.0.1", true, ipv4(127, 0, 0, 1)},
        {"0.0.0.0", true, 0},
        {"255.255.255.255", true, 0xFFFFFFFFu},
        {"192.168.1.5", true, ipv4(192, 168, 1, 5)},
        {"010.001.1.1", true, ipv4(10, 1, 1, 1)},
        {"", false, 0},
        {"1.2.3", false, 0},
        {"1.2.3.4.5", false, 0},
        {"1.2.3.256", false, 0},
        {"1.2.3.4.", false, 0},
        {".1.2.3", false, 0},
        {"1..2.3", false, 0},
        {"+1.2.3.4", false, 0},
        {"1.+2.3.4", false, 0},
        {"-1.2.3.4", false, 0},
        {"0001.2.3.4", false, 0},
        {" 1.2.3.4", false, 0},
        {"1.2.3.4 ", false, 0},
        {"1.2.3.4:80", false, 0},
        {"0x7f.0.0.1", false, 0},
        {"localhost", false, 0},
        {"2130706433", false, 0},
        {"1.2.3.a", false, 0},
    };
    for (const auto& c : cases) {
        // ip starts at 12345, so a case proves the parser stored either the address or 0, expected
        // on failure, rather than leaving the variable untouched.
        uint32_t ip = 12345;
        EXPECT_EQ(mp::platform::parseIpv4(c.text, ip), c.valid) << c.text;
        EXPECT_EQ(ip, c.ip) << c.text;

        // Widens each character to char16_t so the same table also checks the UTF-16 overload.
        std::u16string wide(c.text, c.text + std::char_traits<char>::length(c.text));
        ip = 12345;
        EXPECT_EQ(mp::platform::parseIpv4(wide.c_str(), ip), c.valid) << c.text;
        EXPECT_EQ(ip, c.ip) << c.text;
    }
    uint32_t ip = 1;
    EXPECT_FALSE(mp::platform::parseIpv4(static_cast<const char*>(nullptr), ip));
    // A null pointer fails, and so does a trailing non-ASCII character, which must not count as a
    // digit.
    EXPECT_FALSE(mp::platform::parseIpv4(u"1.2.3.4\u0661", ip));
}

TEST(Ipv4Text, FormatsDottedDecimal) {
    char text[16];
    mp::platform::formatIpv4(ipv4(255, 255, 255, 255), text);
    EXPECT_STREQ(text, "255.255.255.255");
    mp::platform::formatIpv4(ipv4(10, 0, 20, 3), text);
    EXPECT_STREQ(text, "10.0.20.3");
}

}  // namespace
