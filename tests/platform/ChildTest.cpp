// Child processes as the plug-in starts its room server: the command line's words, the working
// folder, no inherited descriptors, the zero-time wait and termination.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Child.h"
#include "platform/Clock.h"
#include "platform/Process.h"

namespace {

using namespace mp::platform;

// Each case pairs a line with the words it must split into. Covered are a quoted path with a
// space, runs of spaces and tabs, two backslashes before a quote (one backslash kept, quote opens
// a span), escaped quotes, an empty quoted word and an empty line.
TEST(CommandLine, SplitsWordsTheWayWindowsDoes) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"\"C:\\Games\\My Game\\KRVServer.exe\" --lan --share --owner 4242",
         {"C:\\Games\\My Game\\KRVServer.exe", "--lan", "--share", "--owner", "4242"}},
        {"  plain   words\t", {"plain", "words"}},
        {"a\\\\\"b c\" d", {"a\\b c", "d"}},
        {"say \\\"hi\\\"", {"say", "\"hi\""}},
        {"\"\"", {""}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        char storage[256];
        char* words[8];
        // The count is checked with ASSERT before the words are read, so a wrong count ends the
        // case before any word is compared.
        const int count = splitCommandLine(c.line, storage, sizeof storage, words, 8);
        ASSERT_EQ(count, int(c.words.size()));
        for (int i = 0; i < count; ++i) EXPECT_EQ(words[i], c.words[size_t(i)]);
    }
    // With 8 bytes of storage the 26-character first word cannot fit; the call may return at most
    // one word.
    char tiny[8];
    char* words[8];
    EXPECT_LE(splitCommandLine("aaaaaaaaaaaaaaaaaaaaaaaaaa b", tiny, sizeof tiny, words, 8), 1);
}

TEST(Child, StartsInItsFolderWithoutOurDescriptorsAndEnds) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("korva-child-" + std::to_string(currentProcessId()));
    std::filesystem::create_directories(folder);
    // A descriptor of ours without close-on-exec must still not reach the child.
    const int opened = open("/dev/null", O_RDONLY);
    // F_DUPFD copies to the lowest free number at or above 57 and does not set close-on-exec on
    // the copy. Only launchProcess can keep it from the child.
    const int ours = fcntl(opened, F_DUPFD, 57);
    close(opened);
    ASSERT_GE(ours, 57);
    // The script writes to relative paths, so "fds" and "where" land in folder only if the child
    // starts there.
    const std::string script = "ls /proc/self/fd > fds; pwd > where";
    // The script is quoted so the splitter passes it to sh -c as a single word.
    const std::u16string line = u"\"/bin/sh\" -c \"" + std::u16string(script.begin(), script.end()) + u"\"";
    const ChildHandle child = launchProcess("/bin/sh", line.c_str(), folder);
    ASSERT_NE(child, noChild);
    // Polls every 5 ms for up to 5000 ms of tickCount.
    const uint64_t until = tickCount() + 5000;
    while (!processEnded(child) && tickCount() < until) sleepMs(5);
    EXPECT_TRUE(processEnded(child));
    closeProcess(child);
    std::ifstream where(folder / "where");
    std::string pwd;
    std::getline(where, pwd);
    // Compared with the canonical form of folder, so a temp path reached through a link still
    // matches what the child prints.
    EXPECT_EQ(std::filesystem::path(pwd), std::filesystem::canonical(folder));
    std::ifstream fds(folder / "fds");
    std::string fd;
    while (std::getline(fds, fd)) EXPECT_NE(fd, std::to_string(ours)) << "inherited descriptor";
    close(ours);
    std::filesystem::remove_all(folder);
}

TEST(Child, RunningChildIsTerminatedAndMissingProgramRefused) {
    // sleep 30 would outlast the test, so it must still be running here until terminateProcess
    // ends it.
    const ChildHandle child = launchProcess("/bin/sleep", u"sleep 30", "/");
    ASSERT_NE(child, noChild);
    EXPECT_FALSE(processEnded(child));
    EXPECT_TRUE(terminateProcess(child, 0));
    const uint64_t until = tickCount() + 5000;
    while (!processEnded(child) && tickCount() < until) sleepMs(5);
    EXPECT_TRUE(processEnded(child));
    closeProcess(child);
    // A program path that does not exist gives noChild.
    EXPECT_EQ(launchProcess("/nonexistent/KRVServer", u"KRVServer --lan", "/"), noChild);
}

}  // namespace
