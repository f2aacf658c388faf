// KORVA.log on its own: lines handed over, written by whoever flushes, moved aside at 1 MiB with
// never more than two files, a queue that loses lines rather than waiting, and a folder that cannot
// be written, which costs its lines and one message on the debugger output and nothing else.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/shell/PlayerLog.h"
#include "platform/Clock.h"
#include "platform/Debug.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> debugLines;
void captureDebug(const char* text) { debugLines.emplace_back(text); }

std::vector<std::string> fileLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The text of a stamped line: "YYYY-MM-DD HH:MM:SS.mmm text".
std::string textOf(const std::string& line) { return line.size() > 24 ? line.substr(24) : ""; }

class PlayerLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/korva-log-test-XXXXXX";
        folder = mkdtemp(name);
        mp::resetPlayerLog();
        debugLines.clear();
        mp::platform::setDebugSink(captureDebug);
    }
    void TearDown() override {
        mp::resetPlayerLog();
        mp::platform::setDebugSink(nullptr);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    fs::path folder;
};

TEST_F(PlayerLogTest, LinesAreStampedWithTheLocalTimeToTheMillisecondAndKeptInOrder) {
    mp::logLine("before the folder is known");
    mp::setLogFolder(folder);
    mp::logLinef("status %s", "Connected");
    mp::logLine("a line\nwith a line end inside\r\n");
    mp::logLine("a room name with \x1b[2J control \x7f bytes");
    mp::flushPlayerLog();
    const std::vector<std::string> lines = fileLines(folder / "KORVA.log");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(textOf(lines[0]), "before the folder is known");
    EXPECT_EQ(textOf(lines[1]), "status Connected");
    EXPECT_EQ(textOf(lines[2]), "a line with a line end inside");
    EXPECT_EQ(textOf(lines[3]), "a room name with ?[2J control ? bytes");
    int year, month, day, hour, minute, second, ms;
    char text[64];
    ASSERT_EQ(std::sscanf(lines[0].c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%3d %63s", &year, &month, &day, &hour, &minute, &second,
                          &ms, text),
              8)
        << lines[0];
    EXPECT_GE(year, 2024);
    // A later start appends to the same file.
    mp::logLine("second start");
    mp::flushPlayerLog();
    EXPECT_EQ(fileLines(folder / "KORVA.log").size(), 5u);
}

// Filled past 1 MiB twice: KORVA.log.1 holds the lines just before KORVA.log's first, neither file
// passes the limit, and no third file appears.
TEST_F(PlayerLogTest, AtOneMebibyteTheLogBecomesTheSecondFileAndTwoFilesAtMostRemain) {
    mp::setLogFolder(folder);
    const std::string filler(180, 'x');
    const int total = 2 * int(mp::logLimitBytes / 200) + 500;
    for (int i = 0; i < total; ++i) {
        mp::logLinef("line %06d %s", i, filler.c_str());
        if (i % 100 == 99) mp::flushPlayerLog();
    }
    mp::flushPlayerLog();
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"KORVA.log", "KORVA.log.1"}));
    EXPECT_LE(fs::file_size(folder / "KORVA.log"), mp::logLimitBytes);
    EXPECT_LE(fs::file_size(folder / "KORVA.log.1"), mp::logLimitBytes);
    EXPECT_GT(fs::file_size(folder / "KORVA.log.1"), mp::logLimitBytes - 16384);

    const std::vector<std::string> current = fileLines(folder / "KORVA.log");
    const std::vector<std::string> previous = fileLines(folder / "KORVA.log.1");
    ASSERT_FALSE(current.empty());
    ASSERT_FALSE(previous.empty());
    int last = -1, first = -1, before = -1;
    std::sscanf(textOf(current.back()).c_str(), "line %d", &last);
    std::sscanf(textOf(current.front()).c_str(), "line %d", &first);
    std::sscanf(textOf(previous.back()).c_str(), "line %d", &before);
    EXPECT_EQ(last, total - 1);
    EXPECT_EQ(before + 1, first) << "nothing lost between the two files";
}

// Where KORVA.log.1 cannot be replaced (a folder holding a file stands there), the log is not
// written on past the limit: it stays bounded and the debugger output says so once.
TEST_F(PlayerLogTest, ALogThatCannotBeMovedAsideStaysWithinTheLimit) {
    fs::create_directories(folder / "KORVA.log.1");
    std::ofstream(folder / "KORVA.log.1" / "kept") << "x";
    mp::setLogFolder(folder);
    const std::string filler(180, 'x');
    for (int i = 0; i < int(mp::logLimitBytes / 200) + 500; ++i) {
        mp::logLinef("line %06d %s", i, filler.c_str());
        if (i % 100 == 99) mp::flushPlayerLog();
    }
    mp::flushPlayerLog();
    EXPECT_LE(fs::file_size(folder / "KORVA.log"), mp::logLimitBytes);
    EXPECT_TRUE(fs::exists(folder / "KORVA.log.1" / "kept"));
    EXPECT_EQ(debugLines.size(), 1u);
}

// A game thread that hands over lines faster than the worker writes never waits: what does not fit
// the queue is counted, and the log says how many were lost.
TEST_F(PlayerLogTest, LinesBeyondTheQueueAreCountedAsLostInsteadOfWaitedFor) {
    mp::setLogFolder(folder);
    for (uint32_t i = 0; i < mp::logQueueLines + 40; ++i) mp::logLinef("burst %u", i);
    mp::flushPlayerLog();
    const std::vector<std::string> lines = fileLines(folder / "KORVA.log");
    ASSERT_EQ(lines.size(), mp::logQueueLines + 1);
    EXPECT_EQ(textOf(lines[mp::logQueueLines - 1]), "burst " + std::to_string(mp::logQueueLines - 1));
    EXPECT_EQ(textOf(lines.back()), "(40 lines lost: they came faster than they could be written)");
}

// The crash report's tail: the last 100 lines, oldest first, as they were stamped.
TEST_F(PlayerLogTest, TheTailHoldsTheLastHundredLinesOldestFirst) {
    mp::setLogFolder(folder);
    for (int i = 0; i < 250; ++i) {
        mp::logLinef("tail %d", i);
        if (i % 50 == 49) mp::flushPlayerLog();
    }
    const char* tail[mp::logTailLines];
    ASSERT_EQ(mp::logTail(tail), mp::logTailLines);
    EXPECT_EQ(textOf(tail[0]), "tail 150\n");
    EXPECT_EQ(textOf(tail[99]), "tail 249\n");
    const std::vector<std::string> lines = fileLines(folder / "KORVA.log");
    EXPECT_EQ(lines.back() + "\n", tail[99]) << "the tail is what the file holds";
}

// KORVA.log cannot be opened (a folder stands in its place; a read-only folder does the same to
// anyone but an administrator): the lines are lost, the debugger output says so once, the tail
// still fills, and once the place can be written the log starts again after its retry time.
TEST_F(PlayerLogTest, AnUnwritableLogLosesItsLinesAndSaysSoOnce) {
    fs::create_directory(folder / "KORVA.log");
    mp::setLogFolder(folder);
    for (int i = 0; i < 3; ++i) {
        mp::logLinef("lost %d", i);
        mp::flushPlayerLog();
    }
    ASSERT_EQ(debugLines.size(), 1u);
    EXPECT_EQ(debugLines[0], "[KORVA] KORVA.log cannot be written; its lines are lost until it can.");
    EXPECT_TRUE(fs::is_directory(folder / "KORVA.log"));
    const char* tail[mp::logTailLines];
    EXPECT_GE(mp::logTail(tail), 3u);

    fs::remove(folder / "KORVA.log");
    mp::logLine("written again");
    mp::flushPlayerLog();
    EXPECT_FALSE(fs::exists(folder / "KORVA.log")) << "not tried again before its time";
    mp::platform::skipClock(10000);
    mp::logLine("after the retry time");
    mp::flushPlayerLog();
    const std::vector<std::string> lines = fileLines(folder / "KORVA.log");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(textOf(lines.back()), "after the retry time");
    EXPECT_EQ(debugLines.size(), 1u);
}

}  // namespace
