#pragma once
// One korva-sim game driven through the pipe its script lines arrive on, with its output read
// from where it was looked at last.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/Clock.h"
#include "support/ChildProcess.h"

namespace mp::test {

struct ScriptedGame {
    std::filesystem::path folder;
    ChildProcess process;
    int script = -1;
    size_t mark = 0;  // output before this offset has been looked at

    // Sends script lines (each ends with a newline).
    void play(const std::string& lines) {
        ASSERT_GE(script, 0);
        ASSERT_EQ(write(script, lines.data(), lines.size()), ssize_t(lines.size()));
    }
    // Waits until text appears in the output after what was looked at last.
    bool waitFor(const std::string& text, uint32_t timeoutMs) {
        const uint64_t until = platform::tickCount() + timeoutMs;
        for (;;) {
            collectOutput(process);
            const size_t at = process.out.find(text, mark);
            if (at != std::string::npos) {
                mark = at + text.size();
                return true;
            }
            if (platform::tickCount() >= until) return false;
            platform::sleepMs(10);
        }
    }
    // A script line that fails ends the game with exit code 1: say so with its output.
    std::string output() {
        collectOutput(process);
        return process.out + process.err;
    }
};

}  // namespace mp::test
