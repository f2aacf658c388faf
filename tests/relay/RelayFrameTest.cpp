/*
 * Exercises the relay frame codec, its tag checks, the guest address rule and the replay window
 * through their public functions. A helper builds whole frames with a known payload pattern. The
 * tests then read bytes at fixed offsets, or corrupt single bytes and lengths, and expect
 * readRelayFrame to refuse shape faults while relayTagMatches refuses the rest. The layout pinned
 * down is a 30-byte little-endian header, the payload, then a 16-byte tag over every byte before
 * it, so each frame is the payload length plus 46.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "connectivity/RelayFrame.h"
#include "protocol/Credentials.h"

namespace {

using mp::platform::ipv4;
using mp::platform::SocketAddress;

// otherKey differs from key only in its first byte, so a tag made with one must fail under the
// other.
constexpr mp::Tag key{{0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F}};
constexpr mp::Tag otherKey{
    {0x11, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F}};

// Payload byte i is i*7 truncated to 8 bits. The output buffer is relayMaxFrame plus 64 so its
// size never causes a refusal. A refusal returns length 0, which the resize turns into an empty
// vector.
std::vector<uint8_t> frame(const mp::Tag& k, uint8_t type, uint64_t linkId, uint64_t counter, SocketAddress guest,
                           size_t payloadLength) {
    std::vector<uint8_t> payload(payloadLength);
    for (size_t i = 0; i < payloadLength; ++i)
        payload[i] = uint8_t(i * 7);
    std::vector<uint8_t> out(mp::relayMaxFrame + 64);
    const size_t length =
        mp::buildRelayFrame(k, type, linkId, counter, guest, payload.data(), payload.size(), out.data(), out.size());
    out.resize(length);
    return out;
}

TEST(RelayFrame, LayoutIsLittleEndianAndPacked) {
    const auto bytes =
        frame(key, mp::relayFromGuest, 0x0102030405060708ull, 0x1112131415161718ull, {ipv4(198, 51, 99, 7), 0xABCD}, 3);
    // 3 payload bytes plus 30 header bytes plus 16 tag bytes.
    ASSERT_EQ(bytes.size(), 3u + 46u);
    // Magic, version 1, type, 16-bit payload length, then link id and counter least significant
    // byte first, the guest octets in written order and port 0xABCD stored as CD AB.
    const uint8_t expected[30] = {'K',  'V',  'R',  'L',  1,    6,    3,    0,    0x08, 0x07,
                                  0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x18, 0x17, 0x16, 0x15,
                                  0x14, 0x13, 0x12, 0x11, 198,  51,   99,   7,    0xCD, 0xAB};
    EXPECT_EQ(std::memcmp(bytes.data(), expected, sizeof expected), 0);
    // The payload starts at offset 30; under the i*7 pattern its three bytes are 0, 7 and 14.
    EXPECT_EQ(bytes[30], 0);
    EXPECT_EQ(bytes[31], 7);
    EXPECT_EQ(bytes[32], 14);
    // The tag covers everything before it.
    const mp::Tag tag = mp::authBytes(key, bytes.data(), 33);
    EXPECT_EQ(std::memcmp(bytes.data() + 33, tag.bytes, 16), 0);
}

TEST(RelayFrame, PayloadBound) {
    // 1200 is the largest payload accepted, giving 1200 + 46 = 1246 bytes; one byte more yields an
    // empty frame.
    EXPECT_EQ(frame(key, mp::relayToGuest, 1, 1, {}, 1200).size(), 1246u);
    EXPECT_TRUE(frame(key, mp::relayToGuest, 1, 1, {}, 1201).empty());
    // Too small an output buffer is refused, not overrun.
    uint8_t small[60];
    uint8_t payload[16] = {};
    // A 16-byte payload needs 62 bytes and is refused in 60; a 14-byte payload needs exactly 60
    // and fits.
    EXPECT_EQ(mp::buildRelayFrame(key, 1, 1, 1, {}, payload, 16, small, sizeof small), 0u);
    EXPECT_EQ(mp::buildRelayFrame(key, 1, 1, 1, {}, payload, 14, small, sizeof small), 60u);
}

TEST(RelayFrame, ShapeAndTagChecks) {
    const auto good = frame(key, mp::relayFromGuest, 42, 9, {ipv4(1, 2, 3, 4), 5000}, 100);
    mp::RelayFrameView view;
    ASSERT_TRUE(mp::readRelayFrame(good.data(), good.size(), view));
    EXPECT_EQ(view.header.linkId, 42u);
    EXPECT_EQ(view.length, 100u);
    EXPECT_EQ(view.payload, good.data() + 30);
    EXPECT_TRUE(mp::relayTagMatches(key, good.data(), good.size()));
    EXPECT_TRUE((mp::relayGuest(view.header) == SocketAddress{ipv4(1, 2, 3, 4), 5000}));

    // Each case edits one byte or the length of a copy of good; tagOk is checked only when
    // readRelayFrame accepts the shape.
    struct Case {
        const char* name;
        size_t offset;  // byte to change (SIZE_MAX: none)
        uint8_t value;
        long lengthChange;
        bool shapeOk;
        bool tagOk;
    };
    // Offset 3 is the last magic byte, 6 the low length byte, 8 and 16 the low bytes of link id
    // and counter, 27 the last guest octet, and 60 lies inside the 100-byte payload. Only magic,
    // version and length faults break the shape; other header edits break just the tag.
    const Case cases[] = {
        {"magic", 3, 'X', 0, false, false},
        {"version 2", 4, 2, 0, false, false},
        {"version 0", 4, 0, 0, false, false},
        {"length field larger", 6, 101, 0, false, false},
        {"length field smaller", 6, 99, 0, false, false},
        {"one byte short", SIZE_MAX, 0, -1, false, false},
        {"one byte extra", SIZE_MAX, 0, 1, false, false},
        {"type changed", 5, 7, 0, true, false},
        {"link id changed", 8, 43, 0, true, false},
        {"counter changed", 16, 10, 0, true, false},
        {"guest changed", 27, 5, 0, true, false},
        {"payload changed", 60, 0xFF, 0, true, false},
        {"tag changed", good.size() - 1, uint8_t(good.back() ^ 1), 0, true, false},
    };
    for (const Case& c : cases) {
        auto bytes = good;
        if (c.offset != SIZE_MAX)
            bytes[c.offset] = c.value;
        // A change of -1 drops the last tag byte, +1 appends a zero byte.
        bytes.resize(size_t(long(bytes.size()) + c.lengthChange));
        EXPECT_EQ(mp::readRelayFrame(bytes.data(), bytes.size(), view), c.shapeOk) << c.name;
        if (c.shapeOk) {
            EXPECT_EQ(mp::relayTagMatches(key, bytes.data(), bytes.size()), c.tagOk) << c.name;
        }
    }

    // Another key's tag, and an all-zero tag, never match.
    const auto foreign = frame(otherKey, mp::relayFromGuest, 42, 9, {ipv4(1, 2, 3, 4), 5000}, 100);
    // The foreign frame has a valid shape, so only the tag check can refuse it.
    EXPECT_TRUE(mp::readRelayFrame(foreign.data(), foreign.size(), view));
    EXPECT_FALSE(mp::relayTagMatches(key, foreign.data(), foreign.size()));
    auto zeroTag = good;
    std::memset(zeroTag.data() + zeroTag.size() - 16, 0, 16);
    EXPECT_FALSE(mp::relayTagMatches(key, zeroTag.data(), zeroTag.size()));

    // Below the smallest frame and above the largest.
    EXPECT_FALSE(mp::readRelayFrame(good.data(), 45, view));
    // Size 1247 and length field 1201 agree with each other, so only the 1200-byte payload bound
    // can refuse this frame.
    std::vector<uint8_t> huge(1247, 0);
    std::memcpy(huge.data(), good.data(), 6);
    huge[6] = uint8_t(1201 & 0xFF);
    huge[7] = uint8_t(1201 >> 8);
    EXPECT_FALSE(mp::readRelayFrame(huge.data(), huge.size(), view));
}

TEST(RelayFrame, PreparedKeyGivesTheSameTags) {
    mp::RelayKey prepared;
    mp::setRelayKey(prepared, key);
    ASSERT_NE(prepared.prepared, nullptr);
    std::vector<uint8_t> data(1300);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 13 + 1);
    // Lengths cover empty input, the header size, the largest frame of 1246 and beyond it.
    for (size_t length :
         {size_t(0), size_t(1), size_t(30), size_t(55), size_t(56), size_t(64), size_t(1246), size_t(1300)}) {
        const mp::Tag expected = mp::authBytes(key, data.data(), length);
        const mp::Tag fast = mp::relayTag(prepared, data.data(), length);
        EXPECT_TRUE(mp::equalTag(fast, expected)) << length;
    }
    // Frames built either way check either way.
    const auto slow = frame(key, mp::relayToGuest, 3, 4, {ipv4(1, 2, 3, 4), 5}, 700);
    std::vector<uint8_t> quick(slow.size());
    std::vector<uint8_t> payload(700);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = uint8_t(i * 7);
    // Building with the prepared key must give the same bytes as building with the raw key.
    ASSERT_EQ(mp::buildRelayFrame(prepared, mp::relayToGuest, 3, 4, {ipv4(1, 2, 3, 4), 5}, payload.data(), 700,
                                  quick.data(), quick.size()),
              slow.size());
    EXPECT_EQ(quick, slow);
    EXPECT_TRUE(mp::relayTagMatches(prepared, slow.data(), slow.size()));
    // Clearing drops the prepared state and erases the stored key.
    mp::clearRelayKey(prepared);
    EXPECT_EQ(prepared.prepared, nullptr);
    EXPECT_FALSE(mp::hasTag(prepared.value));
}

TEST(RelayFrame, GuestAddressRule) {
    // In these cases the allowed guests have a first octet from 1 to 223 other than 127 and a
    // nonzero port; private ranges are allowed.
    const struct {
        SocketAddress guest;
        bool allowed;
    } cases[] = {
        {{ipv4(1, 0, 0, 0), 1}, true},
        {{ipv4(223, 255, 255, 255), 65535}, true},
        {{ipv4(10, 99, 0, 1), 4000}, true},
        {{ipv4(192, 168, 1, 5), 4000}, true},
        {{ipv4(0, 255, 255, 255), 4000}, false},
        {{ipv4(127, 0, 0, 1), 4000}, false},
        {{ipv4(127, 255, 0, 9), 4000}, false},
        {{ipv4(224, 0, 0, 0), 4000}, false},
        {{ipv4(255, 255, 255, 255), 4000}, false},
        {{ipv4(1, 2, 3, 4), 0}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mp::relayGuestAddressAllowed(c.guest), c.allowed) << c.guest.ip;
}

// Counter 0 is never accepted and each counter at most once. With newest accepted counter n,
// counters n-63 through n stay open; a larger counter moves the window so older ones fall out. The
// UINT64_MAX steps show the top of the range works without wraparound.
TEST(ReplayWindow, AcceptsEachCounterOnceWithin64) {
    mp::ReplayWindow window;
    const struct {
        uint64_t counter;
        bool accepted;
    } steps[] = {
        {0, false},  // never a valid counter
        {1, true},
        {1, false},  // a repeat
        {5, true},
        {3, true},
        {3, false},
        {2, true},
        {4, true},
        {5, false},
        {100, true},
        {37, true},   // 63 behind the newest, not seen yet
        {36, false},  // 64 behind
        {37, false},
        {99, true},
        {100, false},
        {164, true},  // 64 ahead: the whole window moves on
        {100, false},
        {101, true},
        {163, true},
        {163, false},
        {UINT64_MAX, true},
        {UINT64_MAX, false},
        {UINT64_MAX - 63, true},
        {UINT64_MAX - 64, false},
    };
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_EQ(mp::acceptCounter(window, steps[i].counter), steps[i].accepted)
            << "step " << i << " counter " << steps[i].counter;
}

}  // namespace
