/*
 * Checks the SHA-256 and HMAC-SHA-256 functions of platform/Crypto.h against fixed digests written
 * as hex, checks that the streaming Begin, Update and Finish sequence agrees with the one-shot
 * hash for many chunk sizes, and checks that a null streaming state is refused. Small helpers
 * build byte vectors from hex text, from one repeated byte or from a C string, so each case can
 * state its key and data in one line.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/Crypto.h"

namespace {

// Reads two characters per byte and stops when fewer than two remain, so an odd trailing digit is
// dropped: "0a1" gives {0x0a}.
std::vector<uint8_t> fromHex(const char* hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        bytes.push_back(uint8_t(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return bytes;
}

std::vector<uint8_t> repeated(uint8_t value, size_t count) { return std::vector<uint8_t>(count, value); }

std::vector<uint8_t> text(const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); }

// The name is streamed into each failure message, so a failing row can be told apart from the
// others in the loop.
struct HmacCase {
    const char* name;
    std::vector<uint8_t> key;
    std::vector<uint8_t> data;
    const char* expected;
};

TEST(Crypto, HmacSha256MatchesPublishedVectors) {
    // A 25-byte key holding the bytes 1 through 25 in order.
    std::vector<uint8_t> countingKey;
    for (uint8_t b = 1; b <= 25; ++b)
        countingKey.push_back(b);
    const HmacCase cases[] = {
        {"case 1", repeated(0x0b, 20), text("Hi There"),
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"case 2", text("Jefe"), text("what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"case 3", repeated(0xaa, 20), repeated(0xdd, 50),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"case 4", countingKey, repeated(0xcd, 50),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {"case 6", repeated(0xaa, 131), text("Test Using Larger Than Block-Size Key - Hash Key First"),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"case 7", repeated(0xaa, 131),
         text("This is a test using a larger than block-size key and a larger than block-size data. The key needs "
              "to be hashed before being used by the HMAC algorithm."),
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    // The digest is always 32 bytes, so out needs no length; each failure names its case.
    for (const HmacCase& c : cases) {
        uint8_t out[32];
        ASSERT_TRUE(mp::platform::hmacSha256(c.key.data(), c.key.size(), c.data.data(), c.data.size(), out)) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(out, out + 32), fromHex(c.expected)) << c.name;
    }
}

TEST(Crypto, Sha256OneShot) {
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    };
    for (const auto& c : cases) {
        uint8_t out[32];
        ASSERT_TRUE(mp::platform::sha256(c.input, std::strlen(c.input), out)) << c.input;
        EXPECT_EQ(std::vector<uint8_t>(out, out + 32), fromHex(c.expected)) << c.input;
    }
    uint8_t out[32];
    // A null pointer with length zero must hash the same as the empty string in cases[1].
    ASSERT_TRUE(mp::platform::sha256(nullptr, 0, out));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 32), fromHex(cases[1].expected));
}

TEST(Crypto, StreamingEqualsOneShotForAnySplit) {
    // A fixed pattern with no single-byte period. For example, i=1 gives 131, and i=128 gives
    // 128*131+1 = 16769, which is 129 as a byte.
    std::vector<uint8_t> data(100000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 131 + (i >> 7));
    uint8_t whole[32];
    ASSERT_TRUE(mp::platform::sha256(data.data(), data.size(), whole));

    // The sizes straddle the 64-byte block of SHA-256 (63, 64, 65), plus single bytes and the
    // whole buffer. 100000 is not a multiple of most of them, so the last chunk is short: 4096
    // gives 24 full chunks and a 1696-byte tail.
    const size_t chunkSizes[] = {1, 63, 64, 65, 4096, 16384, data.size()};
    for (size_t chunk : chunkSizes) {
        mp::platform::Sha256State* state = mp::platform::sha256Begin();
        ASSERT_NE(state, nullptr);
        // An empty update before any data must not change the result.
        ASSERT_TRUE(mp::platform::sha256Update(state, data.data(), 0));
        for (size_t at = 0; at < data.size(); at += chunk) {
            // min trims the last chunk so it never reads past the end of data.
            size_t length = std::min(chunk, data.size() - at);
            ASSERT_TRUE(mp::platform::sha256Update(state, data.data() + at, length));
        }
        uint8_t streamed[32];
        ASSERT_TRUE(mp::platform::sha256Finish(state, streamed));
        // memcmp over all 32 bytes, and the chunk size is printed, so a mismatch shows which split
        // broke.
        EXPECT_EQ(0, std::memcmp(whole, streamed, 32)) << "chunk " << chunk;
    }
}

TEST(Crypto, StreamingWithoutStateFails) {
    uint8_t out[32];
    // out is prefilled with 0x55 so the final check proves Finish cleared it to zeros, rather than
    // leaving it untouched.
    std::memset(out, 0x55, sizeof out);
    EXPECT_FALSE(mp::platform::sha256Update(nullptr, "x", 1));
    EXPECT_FALSE(mp::platform::sha256Finish(nullptr, out));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 32), std::vector<uint8_t>(32, 0));
}

}  // namespace
