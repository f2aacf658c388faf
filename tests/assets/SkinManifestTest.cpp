/*
 * Tests the skin manifest helpers: byte-wise equality and validity of a manifest, describeSkin,
 * which fills a manifest from in-memory model and texture bytes, and hashFile, which hashes a file
 * only when it has an exact expected size. hashFile can also consult a FileDigests table of
 * digests remembered per file stamp. sample() gives a known-good base that each case changes in
 * one way. The remembered-digest tests plant or read entries directly with stampFile,
 * rememberDigest and recallDigest around hashFile calls.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "TempFolder.h"
#include "skins/FileDigests.h"
#include "skins/Sha.h"
#include "skins/SkinManifest.h"

namespace {

using mp::SkinManifest;

// Expected hex digests, paired by the cases below with the bytes "abc", "a", "xyz" and one million
// 'a' characters, whichever way those bytes are hashed.
const std::string digestAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string digestA = "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb";
const std::string digestXyz = "3608bca1e44ea6c4d268eb6db02260269892c0b42b86bbf1e77a6fa16c3c9282";
const std::string digestMillionA = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";

// A manifest that passes validManifest. Its sizes are 100 and 200, inside the 1..32 MiB range the
// cases probe. Its model digest bytes run 1..32 and its texture digest bytes 0x80..0x9f, so no
// digest is all zero and zeroing any part makes it differ.
SkinManifest sample() {
    SkinManifest manifest{100, 200, {}, {}};
    for (int i = 0; i < 32; ++i) {
        manifest.modelDigest[i] = uint8_t(i + 1);
        manifest.textureDigest[i] = uint8_t(0x80 + i);
    }
    return manifest;
}

// Flipping the low bit of each byte in turn, across all of sizeof(SkinManifest) including any
// padding, requires == to compare every byte; a comparison that skipped one would let that flip
// pass as equal.
TEST(SkinManifest, EqualityCoversEveryByte) {
    for (size_t byte = 0; byte < sizeof(SkinManifest); ++byte) {
        SkinManifest a = sample(), b = sample();
        reinterpret_cast<uint8_t*>(&b)[byte] ^= 1;
        EXPECT_FALSE(a == b) << byte;
    }
    EXPECT_TRUE(sample() == sample());
}

TEST(SkinManifest, Validity) {
    struct Case {
        const char* name;
        void (*mutate)(SkinManifest&);
        bool valid;
    };
    // Sizes are accepted from 1 to 33554432 (32 MiB) inclusive. A digest is refused only when all
    // 32 bytes are zero: the last case zeroes bytes 0..30 of the texture digest, leaving byte 31
    // at 0x9f, and still passes.
    const Case cases[] = {
        {"sample", [](SkinManifest&) {}, true},
        {"model size 0", [](SkinManifest& m) { m.modelSize = 0; }, false},
        {"model size 1", [](SkinManifest& m) { m.modelSize = 1; }, true},
        {"model size 32 MiB", [](SkinManifest& m) { m.modelSize = 33554432; }, true},
        {"model size 32 MiB + 1", [](SkinManifest& m) { m.modelSize = 33554433; }, false},
        {"texture size 0", [](SkinManifest& m) { m.textureSize = 0; }, false},
        {"texture size 32 MiB + 1", [](SkinManifest& m) { m.textureSize = 33554433; }, false},
        {"model digest zero", [](SkinManifest& m) { std::memset(m.modelDigest, 0, 32); }, false},
        {"texture digest zero", [](SkinManifest& m) { std::memset(m.textureDigest, 0, 32); }, false},
        {"one digest byte set", [](SkinManifest& m) { std::memset(m.textureDigest, 0, 31); }, true},
    };
    for (const Case& c : cases) {
        SkinManifest manifest = sample();
        c.mutate(manifest);
        EXPECT_EQ(mp::validManifest(manifest), c.valid) << c.name;
    }
}

TEST(DescribeSkin, KnownDigests) {
    std::string million(1000000, 'a');
    SkinManifest manifest{};
    // The million-byte texture exercises hashing of a large buffer; sizes go in as unsigned, and
    // the manifest takes them back as modelSize 3 and textureSize 1000000.
    ASSERT_TRUE(mp::describeSkin("abc", 3, million.data(), unsigned(million.size()), manifest));
    EXPECT_EQ(manifest.modelSize, 3u);
    EXPECT_EQ(manifest.textureSize, 1000000u);
    EXPECT_EQ(hex(manifest.modelDigest, 32), digestAbc);
    EXPECT_EQ(hex(manifest.textureDigest, 32), digestMillionA);
}

TEST(DescribeSkin, RefusalsLeaveTheResultUntouched) {
    const char byte = 'a';
    struct Case {
        const char* name;
        const void* model;
        unsigned modelSize;
        const void* texture;
        unsigned textureSize;
    };
    // Each case breaks one input and then checks that the result still equals sample(), so
    // describeSkin may write its output only once every check has passed. The 33554433-byte cases
    // point at a single byte, so they pass only if the size is refused before anything is read.
    const Case cases[] = {
        {"empty texture", &byte, 1, &byte, 0},
        {"empty model", &byte, 0, &byte, 1},
        {"null model", nullptr, 1, &byte, 1},
        {"null texture", &byte, 1, nullptr, 1},
        // Refused on size alone, before a byte is read.
        {"model above 32 MiB", &byte, 33554433, &byte, 1},
        {"texture above 32 MiB", &byte, 1, &byte, 33554433},
    };
    for (const Case& c : cases) {
        SkinManifest manifest = sample();
        EXPECT_FALSE(mp::describeSkin(c.model, c.modelSize, c.texture, c.textureSize, manifest)) << c.name;
        EXPECT_TRUE(manifest == sample()) << c.name;
    }
}

// hashFile succeeds only when the file's length equals the given size exactly. A file one byte
// shorter or longer than stated, a missing path and a directory all fail, and the digest is
// compared only on success.
TEST(HashFile, ExactSizeOnly) {
    TempFolder folder;
    auto abc = folder.write("abc.bin", "abc");
    auto a = folder.write("a.bin", "a");
    auto million = folder.write("million.bin", std::string(1000000, 'a'));  // spans many read blocks
    std::filesystem::create_directories(folder.path / "folder");
    struct Case {
        std::filesystem::path path;
        uint64_t size;
        bool ok;
        std::string digest;
    };
    const Case cases[] = {
        {abc, 3, true, digestAbc},
        {a, 1, true, digestA},
        {million, 1000000, true, digestMillionA},
        {abc, 2, false, ""},  // the file is one byte longer than expected
        {abc, 4, false, ""},
        {folder.path / "missing.bin", 3, false, ""},
        {folder.path / "folder", 0, false, ""},
    };
    for (const Case& c : cases) {
        uint8_t digest[32] = {};
        EXPECT_EQ(mp::hashFile(c.path, c.size, digest), c.ok) << c.path;
        if (c.ok) {
            EXPECT_EQ(hex(digest, 32), c.digest) << c.path;
        }
    }
}

// A digest remembered for a file answers for that version of it only: a file rewritten with other
// bytes of the same size (its write time put back), or replaced by another file of the same size
// and write time, is read again, and its new digest is remembered instead.
TEST(HashFile, RememberedDigestsAnswerOnlyForTheVersionHashed) {
    namespace fs = std::filesystem;
    // Both changes keep f.bin at 3 bytes with its old write time, so a stamp built from size and
    // write time alone would still match. The test expects the new digest, so the stamp must tell
    // these versions apart by something more.
    struct Case {
        const char* what;
        void (*change)(const TempFolder&, const fs::path&);
    };
    const Case cases[] = {
        {"rewritten in place", [](const TempFolder& folder, const fs::path& file) {
             // The write time is saved before the rewrite and put back after it, so only the
             // contents change.
             const fs::file_time_type written = fs::last_write_time(file);
             folder.write("f.bin", "xyz");
             fs::last_write_time(file, written);
         }},
        {"replaced", [](const TempFolder& folder, const fs::path& file) {
             const fs::path other = folder.write("other.bin", "xyz");
             fs::last_write_time(other, fs::last_write_time(file));
             // rename swaps in a different file that carries the same size and write time as
             // f.bin.
             fs::rename(other, file);
         }},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        const fs::path file = folder.write("f.bin", "abc");
        mp::FileDigests known{};
        uint8_t digest[32] = {};
        ASSERT_TRUE(mp::hashFile(file, 3, digest, known));
        EXPECT_EQ(hex(digest, 32), digestAbc);
        EXPECT_FALSE(mp::hashFile(file, 4, digest, known)) << "the size is still checked";

        // What is remembered answers for the file as it is, without reading it.
        mp::KnownDigest marked{};
        // Plants a fake digest of all 0xee bytes under the file's current stamp; getting 64 'e'
        // characters back from hashFile shows that it answered from the table without reading the
        // file.
        ASSERT_TRUE(mp::stampFile(file, 3, marked.stamp));
        std::memset(marked.digest, 0xee, sizeof marked.digest);
        mp::rememberDigest(known, marked);
        ASSERT_TRUE(mp::hashFile(file, 3, digest, known));
        EXPECT_EQ(hex(digest, 32), std::string(64, 'e'));

        // The system's file times may move in steps of a few milliseconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        c.change(folder, file);
        // The planted entry must no longer match once the file has changed: hashFile reads the new
        // bytes, and recallDigest with a fresh stamp shows that the new digest was remembered.
        ASSERT_TRUE(mp::hashFile(file, 3, digest, known)) << c.what;
        EXPECT_EQ(hex(digest, 32), digestXyz) << c.what;
        mp::platform::FileStamp now{};
        ASSERT_TRUE(mp::stampFile(file, 3, now));
        EXPECT_TRUE(mp::recallDigest(known, now, digest)) << c.what;
        EXPECT_EQ(hex(digest, 32), digestXyz) << c.what;
    }
}

// A full table lets go of the digest unused the longest: files in use stay known while others come
// and go.
TEST(HashFile, FullTableForgetsTheDigestUnusedLongest) {
    // Entries differ only in the stamp's second field and digest[0], both set to index.
    mp::FileDigests known{};
    auto entry = [](uint64_t index) {
        mp::KnownDigest e{};
        e.stamp = {1, index, 100, 5, 5};
        e.digest[0] = uint8_t(index);
        return e;
    };
    uint8_t digest[32];
    // Inserts capacity + 8 entries and recalls entry 1 after each insert, so entry 1 is always the
    // most recently used. For example, with capacity N, the last 8 inserts each evict one entry,
    // and indexes 2..9, the oldest unused ones, are the ones that go.
    for (uint64_t index = 1; index <= mp::FileDigests::capacity + 8; ++index) {
        mp::rememberDigest(known, entry(index));
        EXPECT_TRUE(mp::recallDigest(known, entry(1).stamp, digest)) << index;
    }
    EXPECT_EQ(digest[0], 1);
    for (uint64_t index = 2; index <= 9; ++index) EXPECT_FALSE(mp::recallDigest(known, entry(index).stamp, digest)) << index;
    for (uint64_t index = 10; index <= mp::FileDigests::capacity + 8; ++index)
        EXPECT_TRUE(mp::recallDigest(known, entry(index).stamp, digest)) << index;
    // Another version of a file takes its old entry.
    mp::KnownDigest changed = entry(1);
    // changed differs from entry 1 only in written (5 to 6). Remembering it replaces entry 1's old
    // version instead of evicting another entry, so entry 10, the oldest survivor, stays known.
    changed.stamp.written = 6;
    mp::rememberDigest(known, changed);
    EXPECT_FALSE(mp::recallDigest(known, entry(1).stamp, digest));
    EXPECT_TRUE(mp::recallDigest(known, changed.stamp, digest));
    EXPECT_TRUE(mp::recallDigest(known, entry(10).stamp, digest));
}

}  // namespace
