/*
 * Tests the credential helpers used to join a room. They cover HMAC-SHA256 tags cut to tagSize
 * bytes, and cookies that bind a nonce, a time bucket and the client's address and port. They also
 * cover host code proofs, the text forms of host codes and room addresses, and handing a room key
 * to a local process through a shared section. The expected tags are fixed values, so any change
 * to a construction's input layout breaks them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/Crypto.h"
#include "platform/Process.h"
#include "protocol/Credentials.h"
#include "protocol/Framing.h"

namespace mp {
namespace {

// Reads two hex digits per byte for tagSize bytes. The text must hold at least 2 × tagSize hex
// digits, or stoi throws.
Tag tagFromHex(const char* hex) {
    Tag tag{};
    for (int i = 0; i < tagSize; ++i) tag.bytes[i] = uint8_t(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
    return tag;
}

// Key bytes 0, 1, 2 and so on; it is non-zero and doubles as the expected result of the host code
// parsing tests.
Tag countingKey() {
    Tag key{};
    for (int i = 0; i < tagSize; ++i) key.bytes[i] = uint8_t(i);
    return key;
}

// The client endpoint that every cookie test uses; changing it changes the expected cookie value
// below.
const platform::SocketAddress client{platform::ipv4(192, 168, 1, 5), 27920};

TEST(Credentials, AuthBytesIsTruncatedHmacSha256) {
    // RFC 4231 test case 5, the 128-bit truncation case, through the platform's HMAC.
    uint8_t key[20];
    std::memset(key, 0x0c, sizeof key);
    uint8_t digest[32];
    // hmacSha256 reports success through its return value, and only the first 16 bytes of the
    // digest are compared.
    ASSERT_TRUE(platform::hmacSha256(key, sizeof key, "Test With Truncation", 20, digest));
    const Tag rfc = tagFromHex("a3b6167473100ee06e0c796c2955552b");
    EXPECT_EQ(std::memcmp(digest, rfc.bytes, 16), 0);

    // The same construction with a 16-byte room key (reference value from an independent HMAC).
    EXPECT_TRUE(equalTag(authBytes(countingKey(), "abc", 3), tagFromHex("d601cc177559b0248459787f7e804ed7")));
}

TEST(Credentials, TagHelpers) {
    Tag zero{};
    Tag one{};
    // A tag whose only non-zero byte is the last still counts as set, and a difference in the
    // first byte breaks equality, so both helpers cover the whole tag.
    one.bytes[15] = 1;
    EXPECT_FALSE(hasTag(zero));
    EXPECT_TRUE(hasTag(one));
    EXPECT_TRUE(equalTag(one, one));
    EXPECT_FALSE(equalTag(one, zero));
    Tag first = one;
    first.bytes[0] = 0x80;
    EXPECT_FALSE(equalTag(first, one));
}

TEST(Credentials, CookieInputLayout) {
    // Nonce and bucket little-endian, then the address and the port in network order.
    const Tag cookie = makeCookie(countingKey(), 0x0102030405060708ull, 123456, client);
    EXPECT_TRUE(equalTag(cookie, tagFromHex("6bf8c8c8dd99fd856487d61d3bc92c7c")));
    // Bucketing is by 8000 ms: 120000 and 123456 both fall in bucket 15, and 128000 falls in
    // bucket 16, so only the first pair gives the same cookie.
    EXPECT_TRUE(equalTag(makeCookie(countingKey(), 0x0102030405060708ull, 120000, client), cookie));
    EXPECT_FALSE(equalTag(makeCookie(countingKey(), 0x0102030405060708ull, 128000, client), cookie));
}

JoinProofPacket proofWith(uint64_t nonce, const Tag& cookie) {
    JoinProofPacket proof = makePacket<JoinProofPacket>(kJoinProof);
    proof.nonce = nonce;
    proof.cookie = cookie;
    return proof;
}

TEST(Credentials, CookieLivesForItsBucketAndTheNext) {
    const Tag key = countingKey();
    struct Case {
        uint64_t issued, checked;
        bool ok;
    };
    // A cookie passes when the checked bucket equals the issued bucket or the one after it. 15999
    // is bucket 1, so checks in bucket 2 (16000 to 23999) pass and 24000, in bucket 3, fails. A
    // check in an earlier bucket also fails, and issuing in bucket 0 gives no underflow.
    const Case cases[] = {
        {15999, 15999, true},   // last millisecond of bucket 1
        {15999, 16000, true},   // the whole next bucket as the previous one
        {15999, 23999, true},
        {15999, 24000, false},  // two buckets later
        {15999, 7999, false},   // from the future
        {0, 7999, true},
        {0, 8000, true},
        {0, 16000, false},
        {7999, 0, true},        // the first bucket has no previous one
    };
    for (const Case& c : cases) {
        // The same nonce, 42, goes into both the cookie and the proof packet, so only the times
        // differ between cases.
        const JoinProofPacket proof = proofWith(42, makeCookie(key, 42, c.issued, client));
        EXPECT_EQ(validateCookie(key, client, proof, c.checked), c.ok) << c.issued << " -> " << c.checked;
    }
}

TEST(Credentials, CookieIsBoundToNonceAddressAndKey) {
    const Tag key = countingKey();
    const JoinProofPacket proof = proofWith(42, makeCookie(key, 42, 50000, client));
    ASSERT_TRUE(validateCookie(key, client, proof, 50000));

    // Changing the port, the address, one key bit or the nonce each makes the cookie fail.
    EXPECT_FALSE(validateCookie(key, {client.ip, 27921}, proof, 50000));
    EXPECT_FALSE(validateCookie(key, {platform::ipv4(192, 168, 1, 6), 27920}, proof, 50000));
    Tag otherKey = key;
    otherKey.bytes[0] ^= 1;
    EXPECT_FALSE(validateCookie(otherKey, client, proof, 50000));
    JoinProofPacket otherNonce = proof;
    otherNonce.nonce = 43;
    EXPECT_FALSE(validateCookie(key, client, otherNonce, 50000));

    // A zero nonce or a zero cookie never passes, even when it would compute to match.
    EXPECT_FALSE(validateCookie(key, client, proofWith(0, makeCookie(key, 0, 50000, client)), 50000));
    EXPECT_FALSE(validateCookie(key, client, proofWith(42, Tag{}), 50000));
}

TEST(Credentials, HostCodeProof) {
    const Tag hostCode = tagFromHex("a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5");
    const Tag cookie = tagFromHex("6bf8c8c8dd99fd856487d61d3bc92c7c");
    // hostCodeProofMatches recomputes the proof from the packet's own nonce and cookie. A wrong
    // host code, a zero host code or a zero proof each fails.
    const Tag proof = hostCodeProof(hostCode, 0x0102030405060708ull, cookie);
    EXPECT_TRUE(equalTag(proof, tagFromHex("5d3dc920f6f61160588be707a61f9119")));

    JoinProofPacket packet = proofWith(0x0102030405060708ull, cookie);
    packet.proof = proof;
    EXPECT_TRUE(hostCodeProofMatches(hostCode, packet));
    Tag wrong = hostCode;
    wrong.bytes[7] ^= 0x10;
    EXPECT_FALSE(hostCodeProofMatches(wrong, packet));
    EXPECT_FALSE(hostCodeProofMatches(Tag{}, packet));
    packet.proof = Tag{};
    EXPECT_FALSE(hostCodeProofMatches(hostCode, packet));
}

TEST(Credentials, HostCodeText) {
    char text[hostCodeTextSize];
    // Writes 32 upper-case hex digits and a terminating zero into hostCodeTextSize characters.
    formatHostCode(countingKey(), text);
    EXPECT_STREQ(text, "000102030405060708090A0B0C0D0E0F");

    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"000102030405060708090A0B0C0D0E0F", true},
        {"000102030405060708090a0b0c0d0e0f", true},
        {"000102030405060708090A0B0C0D0E0", false},     // 31 digits
        {"000102030405060708090A0B0C0D0E0F0", false},   // 33 digits
        {"000102030405060708090A0B0C0D0E0G", false},
        {"00000000000000000000000000000000", false},    // zero key
        {"", false},
    };
    for (const Case& c : cases) {
        Tag code;
        // code is uninitialised, yet the test expects hasTag to be false after a failure, so
        // parseHostCode clears it when it refuses.
        EXPECT_EQ(parseHostCode(c.text, code), c.ok) << c.text;
        EXPECT_EQ(hasTag(code), c.ok) << c.text;
        if (c.ok) {
            EXPECT_TRUE(equalTag(code, countingKey()));
        }
    }
    Tag code;
    // The char16_t overload accepts mixed case as well; a null char pointer is refused.
    EXPECT_TRUE(parseHostCode(u"000102030405060708090a0B0c0D0e0F", code));
    EXPECT_TRUE(equalTag(code, countingKey()));
    EXPECT_FALSE(parseHostCode(static_cast<const char*>(nullptr), code));
}

TEST(Credentials, RoomAddressAccepts) {
    struct Case {
        const char16_t* text;
        uint32_t ip;
        uint16_t port;
        bool code;
    };
    // Port 27920 applies when none is given, leading zeros in the port are allowed, and the host
    // code after the slash is optional.
    const Case cases[] = {
        {u"192.168.1.5", platform::ipv4(192, 168, 1, 5), 27920, false},
        {u"192.168.1.5:27920", platform::ipv4(192, 168, 1, 5), 27920, false},
        {u"203.0.113.9:27920/000102030405060708090a0B0c0D0e0F", platform::ipv4(203, 0, 113, 9), 27920, true},
        {u"10.0.0.1/000102030405060708090A0B0C0D0E0F", platform::ipv4(10, 0, 0, 1), 27920, true},
        {u"1.2.3.4:1", platform::ipv4(1, 2, 3, 4), 1, false},
        {u"1.2.3.4:00080", platform::ipv4(1, 2, 3, 4), 80, false},
        {u"223.255.255.255:65535", platform::ipv4(223, 255, 255, 255), 65535, false},
        {u"127.0.0.1:27921", platform::loopbackIp, 27921, false},
    };
    for (const Case& c : cases) {
        platform::SocketAddress address;
        Tag code;
        ASSERT_TRUE(parseRoomAddress(c.text, address, code));
        EXPECT_EQ(address.ip, c.ip);
        EXPECT_EQ(address.port, c.port);
        EXPECT_EQ(hasTag(code), c.code);
        if (c.code) {
            EXPECT_TRUE(equalTag(code, countingKey()));
        }
    }
}

TEST(Credentials, RoomAddressRefusals) {
    // Each of these must be refused. They cover a missing or bad port, an empty, short, long or
    // non-hex host code, trailing or leading spaces, and a first octet of 0 or of 224 and above.
    // They also cover names instead of numbers, the wrong number of octets, an octet over 255,
    // overlong address text, and non-ASCII digits.
    const char16_t* cases[] = {
        u"",
        u":27920",
        u"/000102030405060708090A0B0C0D0E0F",
        u"1.2.3.4:0",
        u"1.2.3.4:65536",
        u"1.2.3.4:123456",
        u"1.2.3.4:",
        u"1.2.3.4:+80",
        u"1.2.3.4:80x",
        u"1.2.3.4/",
        u"1.2.3.4/000102030405060708090A0B0C0D0E0",      // 31 digits
        u"1.2.3.4/000102030405060708090A0B0C0D0E0F0",    // 33 digits
        u"1.2.3.4/000102030405060708090A0B0C0D0E0X",
        u"1.2.3.4/00000000000000000000000000000000",
        u"1.2.3.4:27920/000102030405060708090A0B0C0D0E0F ",
        u"1.2.3.4 ",
        u" 1.2.3.4",
        u"0.1.2.3",
        u"0.0.0.0",
        u"224.0.0.1",
        u"255.255.255.255",
        u"localhost",
        u"example.com:27920",
        u"1.2.3",
        u"1.2.3.4.5",
        u"1.2.3.256",
        u"192.168.100.1000",                              // 16 characters
        u"192.168.100.10001:80",
        u"\uFF11.2.3.4",                                  // a full-width digit
    };
    for (const char16_t* text : cases) {
        // Both outputs are filled first, so the checks below show that a refusal resets the
        // address and clears the code.
        platform::SocketAddress address{platform::ipv4(9, 9, 9, 9), 9};
        Tag code = countingKey();
        EXPECT_FALSE(parseRoomAddress(text, address, code)) << std::string(text, text + std::char_traits<char16_t>::length(text));
        EXPECT_EQ(address, platform::SocketAddress{});
        EXPECT_FALSE(hasTag(code));
    }
    platform::SocketAddress address;
    Tag code;
    EXPECT_FALSE(parseRoomAddress(nullptr, address, code));
}

TEST(Credentials, LocalRoomKeyHandOff) {
    // Keys are published and read under the owner's process id, and nothing can be read before the
    // key is published.
    const uint32_t owner = platform::currentProcessId();
    const Tag key = tagFromHex("00112233445566778899aabbccddeeff");
    Tag read;
    EXPECT_FALSE(readLocalRoomKey(owner, read));

    const platform::SharedSection section = publishLocalRoomKey(owner, key);
    ASSERT_NE(section, platform::noSharedSection);
    // While the first section is open, a second publish for the same owner fails and leaves the
    // first key readable.
    EXPECT_EQ(publishLocalRoomKey(owner, countingKey()), platform::noSharedSection);   // second publish fails
    ASSERT_TRUE(readLocalRoomKey(owner, read));
    EXPECT_TRUE(equalTag(read, key));   // and the first key is kept
    platform::closeSharedSection(section);
    // Once the section is closed the key can no longer be read, and the output is cleared on
    // failure.
    EXPECT_FALSE(readLocalRoomKey(owner, read));
    EXPECT_FALSE(hasTag(read));

    // A section holding a zero key does not count as a key.
    const platform::SharedSection zero = publishLocalRoomKey(owner, Tag{});
    ASSERT_NE(zero, platform::noSharedSection);
    EXPECT_FALSE(readLocalRoomKey(owner, read));
    platform::closeSharedSection(zero);
}

}  // namespace
}  // namespace mp
