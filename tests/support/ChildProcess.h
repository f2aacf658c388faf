#pragma once
// Runs a program for an end-to-end test and collects what it prints (Linux test support only).
#include <cstdint>
#include <string>
#include <vector>

namespace mp::test {

struct ChildProcess {
    int pid = -1;
    int stdoutPipe = -1;
    int stderrPipe = -1;
    int stdinPipe = -1;  // the write end when started with ChildInput::pipe
    std::string out;
    std::string err;
    int exitCode = -1;  // set once the process has ended
    bool windows = false;  // a Windows program under the launcher: its line ends lose their CR
};

// What the program gets as its standard input.
enum class ChildInput { inherit, pipe, devNull, closed };

// Starts program with args; false when it could not be started.
bool spawnChild(ChildProcess& child, const std::string& program, const std::vector<std::string>& args);
bool spawnChild(ChildProcess& child, const std::string& program, const std::vector<std::string>& args,
                ChildInput input);
// Writes text to the program's input pipe (all of it, or false).
bool writeToChild(ChildProcess& child, const std::string& text);
// Closes the input pipe: the program reads the end of its input.
void closeChildInput(ChildProcess& child);
// Starts one of our own programs (KRVServer, KRVRelay, krvbot) by name. Normally the one of the
// build folder; with KORVA_LAUNCHER set (a command prefix such as "wine"), the programs named in
// KORVA_WINDOWS_PROGRAMS (space-separated) run as name.exe from KORVA_WINDOWS_DIR through it, and
// so does a call with preferWindows. One test source thus serves both builds.
bool spawnProgram(ChildProcess& child, const std::string& name, const std::vector<std::string>& args,
                  bool preferWindows = false, ChildInput input = ChildInput::inherit);
// Whether a launcher for Windows programs is configured.
bool windowsLauncher();
// Collects output that is waiting without blocking.
void collectOutput(ChildProcess& child);
// Waits until text appears on stdout (or stderr) or timeoutMs pass.
bool waitForOutput(ChildProcess& child, const std::string& text, uint32_t timeoutMs, bool onStderr = false);
// Waits for the process to end; its exit code, or -1 when it still runs after timeoutMs.
int waitForExit(ChildProcess& child, uint32_t timeoutMs);
// Ends the process (SIGKILL) if it still runs and reaps it.
void stopChild(ChildProcess& child);

// The build folder from KORVA_BUILD_DIR (set by ctest), else the current folder.
std::string buildDir();
// A UDP port on 127.0.0.1 that was free a moment ago.
uint16_t freeLoopbackPort();

}  // namespace mp::test
