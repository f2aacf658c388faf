/*
 * Exercises the shared-key section. createSharedKey publishes a 16-byte key under a name derived
 * from a process id, readSharedKey copies it back, and closeSharedSection removes it. The tests
 * inspect the backing file under /dev/shm directly to check its mode, size and removal. They also
 * plant files there by hand to see which sections readSharedKey refuses. Ids taken from high
 * ranges are offset by the low 16 bits of the test's own process id.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Process.h"
#include "platform/SharedKey.h"

namespace {

using namespace mp::platform;

// Where this system keeps named shared memory, to look at the objects from outside.
std::filesystem::path sectionFile(uint32_t processId) {
    // The name has to match the one createSharedKey uses; otherwise the mode, size and removal
    // checks look at a file that was never made.
    return std::filesystem::path("/dev/shm") / ("KORVA.Tunnel." + std::to_string(processId));
}

const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

TEST(SharedKey, PublishReadAndClose) {
    uint32_t id = currentProcessId();
    SharedSection section = createSharedKey(id, key);
    ASSERT_NE(section, noSharedSection);

    auto status = std::filesystem::status(sectionFile(id));
    // Owner read and write only, that is mode 0600.
    EXPECT_EQ(status.permissions(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::filesystem::file_size(sectionFile(id)), 16u);

    uint8_t read[16] = {};
    ASSERT_TRUE(readSharedKey(id, read));
    EXPECT_EQ(std::memcmp(read, key, 16), 0);

    // A second publish for the same process neither succeeds nor changes what is there.
    const uint8_t other[16] = {0xEE};
    EXPECT_EQ(createSharedKey(id, other), noSharedSection);
    ASSERT_TRUE(readSharedKey(id, read));
    EXPECT_EQ(std::memcmp(read, key, 16), 0);

    closeSharedSection(section);
    EXPECT_FALSE(std::filesystem::exists(sectionFile(id)));
    uint8_t after[16];
    std::memset(after, 0x77, sizeof after);
    EXPECT_FALSE(readSharedKey(id, after));
    // The buffer was filled with 0x77, so a first byte of 0 shows that a failed read zeroes its
    // output.
    EXPECT_EQ(after[0], 0);

    // Once closed, the id can publish again.
    section = createSharedKey(id, other);
    ASSERT_NE(section, noSharedSection);
    closeSharedSection(section);
}

TEST(SharedKey, SectionsOfSeveralIdsAreSeparate) {
    // Four ids per low-bits slot, below 0x80000000. For example, low bits 0x0010 give ids
    // 0x7FF00040 and 0x7FF00041.
    uint32_t base = 0x7FF00000u + (currentProcessId() & 0xFFFF) * 4;
    const uint8_t second[16] = {9, 9, 9};
    SharedSection a = createSharedKey(base, key);
    SharedSection b = createSharedKey(base + 1, second);
    ASSERT_NE(a, noSharedSection);
    ASSERT_NE(b, noSharedSection);
    closeSharedSection(a);
    uint8_t read[16];
    // Closing a removes only a's section; b stays readable until it is closed in turn.
    EXPECT_FALSE(readSharedKey(base, read));
    ASSERT_TRUE(readSharedKey(base + 1, read));
    EXPECT_EQ(std::memcmp(read, second, 16), 0);
    closeSharedSection(b);
    EXPECT_FALSE(readSharedKey(base + 1, read));
}

TEST(SharedKey, MissingSectionFailsToRead) {
    uint8_t read[16];
    EXPECT_FALSE(readSharedKey(0xFFFFFFF0u, read));
}

TEST(SharedKey, SectionOfWrongSizeOrOwnerIsRefused) {
    uint32_t id = 0x7FE00000u + (currentProcessId() & 0xFFFF);
    std::filesystem::path file = sectionFile(id);
    {
        std::ofstream out(file, std::ios::binary);
        // Five bytes instead of 16, so the read must fail on size alone even though the
        // permissions are right.
        out << "short";
    }
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    uint8_t read[16];
    EXPECT_FALSE(readSharedKey(id, read));
    {
        std::ofstream out(file, std::ios::binary);
        // The ofstream truncates and rewrites the existing file, which keeps its owner-only
        // permissions and now holds exactly 16 bytes.
        out.write(reinterpret_cast<const char*>(key), 16);
    }
    EXPECT_TRUE(readSharedKey(id, read));
    // Someone else's section with the right name and size is not believed.
    if (geteuid() == 0) {
        // Only root may change the owner. The uid and gid just need to differ from the test's own.
        ASSERT_EQ(chown(file.c_str(), 12345, 12345), 0);
        EXPECT_FALSE(readSharedKey(id, read));
    }
    std::filesystem::remove(file);
}

TEST(SharedKey, ClosingNothingIsHarmless) {
    closeSharedSection(noSharedSection);
    // A value that no createSharedKey call returned.
    closeSharedSection(SharedSection(123456));
}

}  // namespace
