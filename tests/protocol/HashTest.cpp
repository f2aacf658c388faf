/*
 * Checks the byte hashes against fixed vectors, then shows how the name and skeleton hashes differ
 * from them. The folded name hashes must equal the plain hashes for lower-case text. They fold
 * only ASCII letters and stop at a NUL or at the given limit. The skeleton hash takes one multiply
 * step per 16-bit bone id rather than one per byte.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "protocol/Hash.h"

namespace mp {
namespace {

TEST(Hash, PublishedVectors) {
    struct Case {
        const char* text;
        uint32_t h32;
        uint64_t h64;
    };
    const Case cases[] = {
        {"", 0x811c9dc5u, 0xcbf29ce484222325ull},
        {"a", 0xe40c292cu, 0xaf63dc4c8601ec8cull},
        {"foobar", 0xbf9cf968u, 0x85944171f73967e8ull},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fnv1a32(c.text, std::strlen(c.text)), c.h32) << c.text;
        EXPECT_EQ(fnv1a64(c.text, std::strlen(c.text)), c.h64) << c.text;
        // With a limit of 64, each short literal is read up to its NUL, so the folded hash of
        // all-lower-case text equals the plain hash of its bytes.
        EXPECT_EQ(foldedNameHash64(c.text, 64), c.h64) << c.text;
        EXPECT_EQ(foldedNameHash32(c.text, 64), c.h32) << c.text;
    }
}

TEST(Hash, NameHashIgnoresAsciiCaseOnly) {
    EXPECT_EQ(foldedNameHash64("FooBar", 64), 0x85944171f73967e8ull);
    EXPECT_EQ(foldedNameHash64("Door_Gate(2)", 64), foldedNameHash64("dOOR_gATE(2)", 64));
    EXPECT_NE(foldedNameHash64("[", 64), foldedNameHash64("{", 64));
    EXPECT_NE(foldedNameHash64("\xC3\x89", 64), foldedNameHash64("\xC3\xA9", 64));
    // Stops at the NUL or at the array's end.
    const char unterminated[6] = {'f', 'o', 'o', 'b', 'a', 'r'};
    EXPECT_EQ(foldedNameHash64(unterminated, 6), 0x85944171f73967e8ull);
    EXPECT_EQ(foldedNameHash64("foobarbaz", 6), 0x85944171f73967e8ull);
}

TEST(Hash, SkeletonHashStepsOverZeroExtendedIds) {
    // One step per bone over the 16-bit id widened to 32 bits, not over its bytes.
    const int16_t ids[] = {0, 1000, -2};
    uint32_t expected = 2166136261u;
    // The starting value 2166136261 is 0x811c9dc5, the 32-bit hash of empty text above. The id -2
    // zero-extends to 0xFFFE rather than sign-extending to 0xFFFFFFFE.
    for (uint32_t widened : {0u, 1000u, 0xFFFEu}) expected = (expected ^ widened) * 16777619u;
    EXPECT_EQ(skeletonHash(ids, 3), expected);
    EXPECT_NE(skeletonHash(ids, 3), fnv1a32(ids, sizeof ids));

    const int16_t reordered[] = {1000, 0, -2};
    EXPECT_NE(skeletonHash(reordered, 3), skeletonHash(ids, 3));
    // skeletonHashFinish turns 0 into 1 and leaves 5 as it is.
    EXPECT_EQ(skeletonHashFinish(0), 1u);
    EXPECT_EQ(skeletonHashFinish(5), 5u);
}

}  // namespace
}  // namespace mp
