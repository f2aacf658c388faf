/*
 * Smoke tests for the millisecond clock, the random source, the debug sink and the executable
 * folder. The debug test depends on setDebugSink returning the sink it replaces: it expects the
 * default nullptr at the start and puts it back at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Paths.h"
#include "platform/Random.h"

namespace {

using namespace mp::platform;

TEST(Clock, AdvancesAcrossASleep) {
    uint64_t before = tickCount();
    sleepMs(20);
    uint64_t after = tickCount();
    // Passing this check means tickCount counts at least one unit per millisecond slept.
    EXPECT_GE(after, before + 20);
}

TEST(Random, FillsEveryLength) {
    for (size_t length : {size_t(0), size_t(1), size_t(16), size_t(300), size_t(100000)}) {
        std::vector<uint8_t> a(length, 0), b(length, 0);
        ASSERT_TRUE(randomBytes(a.data(), a.size()));
        ASSERT_TRUE(randomBytes(b.data(), b.size()));
        // Below 16 bytes, two equal or all-zero results can happen by chance, so only longer
        // buffers are compared. Length 0 only has to report success.
        if (length >= 16) {
            EXPECT_NE(a, b) << length;
            EXPECT_NE(a, std::vector<uint8_t>(length, 0)) << length;
        }
    }
}

std::string captured;
void capture(const char* text) { captured += text; }

TEST(Debug, SinkCanBeReplacedAndRestored) {
    captured.clear();
    EXPECT_EQ(setDebugSink(capture), nullptr);
    debugOutput("one ");
    // A null text must be ignored, not appended and not a crash.
    debugOutput(nullptr);
    debugOutput("two\n");
    EXPECT_EQ(captured, "one two\n");
    EXPECT_EQ(setDebugSink(nullptr), capture);
    debugOutput("to stderr\n");
    EXPECT_EQ(captured, "one two\n");
}

TEST(Paths, ExecutableFolderHoldsThisProgram) {
    std::filesystem::path folder = executableFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(folder.is_absolute());
    // The test binary is expected to be named platform_tests.
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "platform_tests"));
}

}  // namespace
