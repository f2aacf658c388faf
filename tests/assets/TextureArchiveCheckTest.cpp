/*
 * Tests ValidateTextureArchive on archives built by buildTexture and then altered in one field at
 * a time. The results seen are 0 for a refused archive, 1 for a regular archive, 3 for one with
 * the back-link defect that buildTexture can produce, and 2 for a compressed container whose
 * header passes. Each table case builds afresh from its spec, applies its mutation and compares
 * the result, so each case breaks a single rule.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "archives/ArchiveChecks.h"
#include "support/ArchiveBuilder.h"

namespace {

using namespace mp::test;
using namespace mp::test::field;
using krvassets::ValidateTextureArchive;

int check(const std::vector<uint8_t>& bytes) { return ValidateTextureArchive(bytes.data(), bytes.size()); }

struct TextureCase {
    const char* name;
    TextureSpec spec;
    std::function<void(TextureArchive&)> mutate;
    int expected;
};

// Exchanges the values of two relocation entries and leaves the count and table alone, so only
// their order changes.
void swapRelocations(TextureArchive& t, uint32_t a, uint32_t b) {
    uint32_t first = t.get(t.relocation(a));
    t.put(t.relocation(a), t.get(t.relocation(b)));
    t.put(t.relocation(b), first);
}

// Relocation entries must be strictly ascending, non-zero, and no higher than dataEnd - 4, so that
// a 4-byte field fits below the data end. The value of each listed field must be below dataEnd:
// dataEnd - 1 passes, dataEnd fails. Names sit in 32-byte fields and need 1..31 characters, a NUL,
// and no byte 0x1F or 0x7F. Width and height must lie in 1..8192. Images need at least 128 bytes,
// an offset of at least 44, DDS magic, and an end at or before dataEnd; the value 0xFFFFFFF0 tests
// that the offset-plus-size sum does not wrap.
TEST(TextureArchiveCheck, RulesOneAtATime) {
    TextureSpec defect;
    defect.backLinkDefect = true;
    TextureSpec three;
    three.textures = 3;
    auto none = [](TextureArchive&) {};
    // Header fields are 32-bit values at fixed offsets. Offset 4 holds the version, 8 the file
    // size, 12 and 16 a data end that must appear identically in both and be at least 44, 20 the
    // relocation count, 32 the texture count (1..4096), 36 the first node and 40 the last node. 44
    // is the lowest offset any node or image may take. The texture count must match the number of
    // nodes reached by walking next links.
    const TextureCase cases[] = {
        {"valid archive", {}, none, 1},
        {"valid single texture", {.textures = 1}, none, 1},
        {"back-link defect", defect, none, 3},
        {"defect with three nodes", {.textures = 3, .backLinkDefect = true}, none, 3},
        // Header.
        {"version 2", {}, [](auto& t) { t.put(4, 2); }, 0},
        {"file size field off by one", {}, [](auto& t) { t.put(8, t.get(8) + 1); }, 0},
        {"data end below 44", {}, [](auto& t) { t.put(12, 40); t.put(16, 40); }, 0},
        {"repeated data end differs", {}, [](auto& t) { t.put(16, t.get(16) - 4); }, 0},
        {"no relocations", {}, [](auto& t) { t.put(20, 0); }, 0},
        {"relocation table past the file", {}, [](auto& t) { t.put(20, t.get(20) + 1); }, 0},
        {"relocation count above the cap", {}, [](auto& t) { t.put(20, 16777217); }, 0},
        {"data end beyond the file", {}, [](auto& t) { t.put(12, t.get(8) + 4); t.put(16, t.get(8) + 4); }, 0},
        // Relocation table: the list itself is sound in every one of these.
        {"relocations not ascending", {}, [](auto& t) { swapRelocations(t, 2, 3); }, 0},
        {"relocation repeated", {}, [](auto& t) { t.put(t.relocation(3), t.get(t.relocation(2))); }, 0},
        {"relocation at offset 0", {}, [](auto& t) { t.put(t.relocation(0), 0); }, 0},
        {"relocation above data end - 4", {.extraRelocations = 1},
         [](auto& t) { t.put(t.relocation(t.relocationCount() - 1), t.dataEnd - 3); }, 0},
        {"relocation at data end - 4", {.extraRelocations = 1},
         [](auto& t) { t.put(t.relocation(t.relocationCount() - 1), t.dataEnd - 4); }, 1},
        {"listed field refers to data end", {.extraRelocations = 1},
         [](auto& t) { t.put(t.dataEnd - 4, t.dataEnd); }, 0},
        {"listed field refers just below data end", {.extraRelocations = 1},
         [](auto& t) { t.put(t.dataEnd - 4, t.dataEnd - 1); }, 1},
        // Count and list.
        {"texture count 0", {}, [](auto& t) { t.put(32, 0); }, 0},
        {"texture count 4097", {}, [](auto& t) { t.put(32, 4097); }, 0},
        {"count above the nodes", {}, [](auto& t) { t.put(32, 3); }, 0},
        {"nodes beyond the count", {}, [](auto& t) { t.put(32, 1); }, 0},
        {"first node below 44", {}, [](auto& t) { t.put(36, 40); }, 0},
        {"first node too close to data end", {}, [](auto& t) { t.put(36, t.dataEnd - 111); }, 0},
        {"head's last node is not the last", {}, [](auto& t) { t.put(40, t.nodes[0]); }, 0},
        {"last next is not the head", {}, [](auto& t) { t.put(t.nodes[1] + nodeNext, 44); }, 0},
        {"next below 44 stops early", three, [](auto& t) { t.put(t.nodes[1] + nodeNext, 43); }, 0},
        {"wrong back link", three, [](auto& t) { t.put(t.nodes[2] + nodePrevious, t.nodes[0]); }, 0},
        {"first back link not the head", {}, [](auto& t) { t.put(t.nodes[0] + nodePrevious, 40); }, 0},
        // Names.
        {"empty name", {}, [](auto& t) { t.putText(t.nodes[1] + nodeName, "", 32); }, 0},
        {"31-character name", {}, [](auto& t) { t.putText(t.nodes[1] + nodeName, std::string(31, 'n').c_str(), 32); }, 1},
        {"32-character name without NUL", {}, [](auto& t) { t.putText(t.nodes[1] + nodeName, std::string(32, 'n').c_str(), 32); }, 0},
        {"control byte in name", {}, [](auto& t) { t.bytes[t.nodes[0] + nodeName + 2] = 0x1F; }, 0},
        {"DEL in name", {}, [](auto& t) { t.bytes[t.nodes[0] + nodeName + 2] = 0x7F; }, 0},
        // Images.
        {"width 8192", {.width = 8192}, none, 1},
        {"width 8193", {.width = 8193}, none, 0},
        {"width 0", {.width = 0}, none, 0},
        {"height 8192", {.height = 8192}, none, 1},
        {"height 8193", {.height = 8193}, none, 0},
        {"height 0", {.height = 0}, none, 0},
        {"image of 127 bytes", {}, [](auto& t) { t.put(t.nodes[0] + nodeImageSize, 127); }, 0},
        {"image past data end", {.padding = 64}, [](auto& t) { t.put(t.nodes[1] + nodeImageSize, t.dataEnd - t.images[1] + 1); }, 0},
        {"image up to data end", {.padding = 64}, [](auto& t) { t.put(t.nodes[1] + nodeImageSize, t.dataEnd - t.images[1]); }, 1},
        {"image size wraps around", {}, [](auto& t) { t.put(t.nodes[1] + nodeImageSize, 0xFFFFFFF0u); }, 0},
        {"image offset below 44", {}, [](auto& t) { t.put(t.nodes[0] + nodeImage, 40); }, 0},
        {"image without DDS magic", {}, [](auto& t) { t.bytes[t.images[1] + 3] = 'X'; }, 0},
        // The defect is recognised only in the regular layout.
        {"defect on the first node", defect, [](auto& t) { t.put(t.nodes[0] + nodePrevious, t.nodes[0]); }, 0},
        {"defect on a first node 128 bytes past the head", {.backLinkDefect = true, .gap = 120},
         [](auto& t) { t.put(t.nodes[0] + nodePrevious, t.nodes[0]); }, 0},
        {"defect with an extra relocation", {.backLinkDefect = true, .extraRelocations = 1}, none, 0},
        {"extra relocation without defect", {.extraRelocations = 1}, none, 1},
        {"defect with an odd relocation entry", defect, [](auto& t) { t.put(t.relocation(7), t.nodes[1] + 100); }, 0},
        {"regular archive with the same entry", {}, [](auto& t) { t.put(t.relocation(7), t.nodes[1] + 100); }, 1},
        {"defect with a different first entry", defect, [](auto& t) { t.put(t.relocation(0), 32); }, 0},
        {"regular archive with the same first entry", {}, [](auto& t) { t.put(t.relocation(0), 32); }, 1},
        {"defect with nodes 132 apart", defect, [](auto& t) {
             // Move the second node 4 bytes up (it has room: nodes take 112 of their 128 bytes).
             uint32_t from = t.nodes[1], to = from + 4;
             // Moves the node's 112 used bytes into its 16 spare ones. Every reference to it is
             // then updated (the first node's next, the header's last node, and relocation entries
             // 5..7, shifted by 4 as well), so the 132-byte spacing is the only change.
             std::memmove(&t.bytes[to], &t.bytes[from], 112);
             // Keeps the defect's form: the moved node's back link points to itself, as in the
             // first-node defect case above.
             t.put(to + nodePrevious, to);
             t.put(t.nodes[0] + nodeNext, to);
             t.put(40, to);
             for (uint32_t i = 5; i < 8; ++i) t.put(t.relocation(i), t.get(t.relocation(i)) + 4);
         }, 0},
    };
    for (const TextureCase& c : cases) {
        TextureArchive texture = buildTexture(c.spec);
        c.mutate(texture);
        EXPECT_EQ(check(texture.bytes), c.expected) << c.name;
    }
}

TEST(TextureArchiveCheck, CountsAtTheirLimits) {
    // 4096 textures is accepted both with and without the defect, and 4097 is refused.
    EXPECT_EQ(check(buildTexture({.textures = 4096}).bytes), 1);
    EXPECT_EQ(check(buildTexture({.textures = 4096, .backLinkDefect = true}).bytes), 3);
    TextureArchive tooMany = buildTexture({.textures = 4097});
    EXPECT_EQ(check(tooMany.bytes), 0);
}

// Every prefix shorter than the whole archive, from 0 bytes up, must be refused, as must a null
// pointer with a non-zero size.
TEST(TextureArchiveCheck, TruncationsAndNullNeverPass) {
    EXPECT_EQ(ValidateTextureArchive(nullptr, 100), 0);
    TextureArchive texture = buildTexture();
    EXPECT_EQ(ValidateTextureArchive(texture.bytes.data(), 3), 0);
    for (size_t size = 0; size < texture.bytes.size(); ++size) {
        std::vector<uint8_t> cut(texture.bytes.begin(), texture.bytes.begin() + size);
        EXPECT_EQ(check(cut), 0) << size;
    }
}

// zlib's header check: CMF * 256 + FLG is a multiple of 31.
uint8_t flagsFor(uint8_t cmf, uint8_t flagBits) {
    // Tries the five check bits from 0 upward over the given flag bits and returns the first FLG
    // that makes CMF*256+FLG divisible by 31. For 0x78 with 0x80: 30720 + 128 = 30848 leaves
    // remainder 3, so check 28 gives 0x9C, and 30876 = 31 * 996.
    for (int check = 0; check < 32; ++check)
        if ((cmf * 256 + (flagBits | check)) % 31 == 0) return uint8_t(flagBits | check);
    return flagBits;
}

// Only the first 10 bytes are judged: filling the rest with 0xFF still passes, and 14 bytes is the
// shortest accepted. The expanded size is a native 4-byte value at offset 4 and must lie in
// 44..67108864 (64 MiB). CMF at byte 8 must have method 8 and a window code of at most 7: 0x78
// passes, while 0x88 and 0x77 fail. FLG at byte 9 must not set the preset-dictionary bit 0x20, and
// CMF*256+FLG must be a multiple of 31.
TEST(TextureArchiveCheck, CompressedContainerHeader) {
    std::vector<uint8_t> valid = compressTexture(buildTexture().bytes);
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> mutate;
        int expected;
    };
    auto expanded = [](uint32_t value) {
        return [value](std::vector<uint8_t>& c) { std::memcpy(&c[4], &value, 4); };
    };
    const Case cases[] = {
        {"as compressed", [](auto&) {}, 2},
        {"deflate data is not examined", [](auto& c) { std::fill(c.begin() + 10, c.end(), 0xFF); }, 2},
        {"smallest container", [](auto& c) { c.resize(14); }, 2},
        {"13 bytes", [](auto& c) { c.resize(13); }, 0},
        {"expanded 44", expanded(44), 2},
        {"expanded 43", expanded(43), 0},
        {"expanded 64 MiB", expanded(67108864), 2},
        {"expanded above 64 MiB", expanded(67108865), 0},
        {"window code 7", [](auto& c) { c[8] = 0x78; c[9] = flagsFor(0x78, 0x80); }, 2},
        {"window code 8", [](auto& c) { c[8] = 0x88; c[9] = flagsFor(0x88, 0x80); }, 0},
        {"method 7", [](auto& c) { c[8] = 0x77; c[9] = flagsFor(0x77, 0x80); }, 0},
        {"preset dictionary", [](auto& c) { c[9] = flagsFor(0x78, 0xA0); }, 0},
        {"header not a multiple of 31", [](auto& c) { c[9] ^= 1; }, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> container = valid;
        c.mutate(container);
        EXPECT_EQ(check(container), c.expected) << c.name;
    }
}

}  // namespace
