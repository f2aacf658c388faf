/*
 * Builds little-endian rtnetlink route replies byte by byte and checks routeReplyVerdict against
 * them. header writes the 16-byte message header with a zero length, route appends the 12-byte
 * route body and two attributes, and tests may append more attributes. done then patches the real
 * total into the first four bytes, so it must run after the last append. The expected verdicts are
 * 1 for an on-link answer, 0 for one that is not on-link or cannot be used, and -1 for a reply to
 * another sequence or port.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/posix/RouteReply.h"

namespace {

// rtnetlink numbers, spelled out so the fixtures are independent of the system headers.
constexpr uint16_t newRoute = 24, errorMessage = 2;
constexpr uint8_t inet = 2, inet6 = 10;
constexpr uint8_t unicast = 1, local = 2, broadcast = 3, unreachable = 7;
constexpr uint16_t attrDestination = 1, attrOutput = 4, attrGateway = 5, attrSource = 7, attrTable = 15,
                   attrMultipath = 9;
constexpr uint32_t sequence = 1, ourPort = 4242;

// Values are split by shifts rather than copied, so the bytes are little-endian on any host.
struct Message {
    std::vector<uint8_t> bytes;

    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v) { bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8)}); }
    void u32(uint32_t v) { bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
    // Each attribute is a fixed 8 bytes (length 8, type, 32-bit value), which keeps every
    // attribute on a 4-byte boundary without padding.
    void attribute(uint16_t type, uint32_t value) {
        u16(8);
        u16(type);
        u32(value);
    }
    // Writes the total length into the header.
    Message& done() {
        uint32_t length = uint32_t(bytes.size());
        // Worked example: a bare route(unicast) is 16 header bytes + 12 body bytes + 2 × 8
        // attribute bytes = 44, so bytes 0 to 3 become 44, 0, 0, 0.
        for (int i = 0; i < 4; ++i)
            bytes[size_t(i)] = uint8_t(length >> (8 * i));
        return *this;
    }
};

Message header(uint16_t type, uint32_t seq = sequence, uint32_t pid = ourPort) {
    Message m;
    // Length placeholder, overwritten by done.
    m.u32(0);
    m.u16(type);
    m.u16(0);
    m.u32(seq);
    m.u32(pid);
    return m;
}

Message route(uint8_t routeType, uint8_t family = inet) {
    Message m = header(newRoute);
    m.u8(family);
    m.u8(32);  // destination length
    m.u8(0);
    m.u8(0);
    m.u8(254);  // main table
    m.u8(0);
    m.u8(0);
    m.u8(routeType);
    m.u32(0);
    m.attribute(attrTable, 254);
    m.attribute(attrDestination, 0x0102A8C0);
    return m;
}

TEST(RouteReply, Verdicts) {
    Message localRoute = route(local);
    Message broadcastRoute = route(broadcast);
    Message direct = route(unicast);
    direct.attribute(attrOutput, 2);
    direct.attribute(attrSource, 0x0202A8C0);
    Message viaGateway = route(unicast);
    viaGateway.attribute(attrOutput, 2);
    viaGateway.attribute(attrGateway, 0x0102A8C0);
    Message multipath = route(unicast);
    multipath.attribute(attrMultipath, 0);
    Message noRoute = route(unreachable);
    Message otherFamily = route(unicast, inet6);
    Message failure = header(errorMessage);
    // An error reply carries a signed 32-bit code right after the header; the table expects any
    // such answer to give 0.
    failure.u32(uint32_t(-101));
    Message otherQuery = route(unicast);
    // Byte 8 is the low byte of the sequence field (bytes 8 to 11), so this reply answers sequence
    // 2 instead of 1.
    otherQuery.bytes[8] = 2;
    Message otherSocket = route(unicast);
    // Byte 12 is the low byte of the port field (bytes 12 to 15), so the reply is addressed to a
    // port other than 4242.
    otherSocket.bytes[12] = 7;
    Message kernelPort = route(unicast);
    // A port field of 0 is expected to be accepted like our own port, giving verdict 1.
    for (int i = 12; i < 16; ++i)
        kernelPort.bytes[size_t(i)] = 0;

    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        int verdict;
    } cases[] = {
        {"local route", localRoute.done().bytes, 1},
        {"broadcast route", broadcastRoute.done().bytes, 1},
        {"unicast without gateway", direct.done().bytes, 1},
        {"unicast via gateway", viaGateway.done().bytes, 0},
        {"multipath", multipath.done().bytes, 0},
        {"unreachable", noRoute.done().bytes, 0},
        {"not IPv4", otherFamily.done().bytes, 0},
        {"error answer", failure.done().bytes, 0},
        {"other sequence", otherQuery.done().bytes, -1},
        {"other port", otherSocket.done().bytes, -1},
        {"port 0", kernelPort.done().bytes, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mp::platform::routeReplyVerdict(c.bytes.data(), c.bytes.size(), sequence, ourPort), c.verdict)
            << c.what;
}

TEST(RouteReply, MalformedMessagesAreNotOnLink) {
    Message direct = route(unicast);
    direct.done();
    const std::vector<uint8_t>& good = direct.bytes;

    // Every truncation of a valid on-link answer.
    for (size_t length = 0; length < good.size(); ++length)
        EXPECT_EQ(mp::platform::routeReplyVerdict(good.data(), length, sequence, ourPort), 0) << length;

    std::vector<uint8_t> lengthTooSmall = good;
    // A length of 8 claims less than the 16-byte header itself.
    lengthTooSmall[0] = 8;
    std::vector<uint8_t> headerOnly = good;
    // A length of 16 covers only the header and leaves no room for the route body.
    headerOnly[0] = 16;
    std::vector<uint8_t> attributeTooLong = good;
    attributeTooLong[28] = 200;  // first attribute's length
    std::vector<uint8_t> attributeTooShort = good;
    // Byte 28 sits right after the 16 + 12 bytes of header and body. A length of 2 is below the
    // 4-byte attribute header, just as 200 runs past the 44-byte message.
    attributeTooShort[28] = 2;
    for (const auto* bytes : {&lengthTooSmall, &headerOnly, &attributeTooLong, &attributeTooShort})
        EXPECT_EQ(mp::platform::routeReplyVerdict(bytes->data(), bytes->size(), sequence, ourPort), 0);
}

}  // namespace
