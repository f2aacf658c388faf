/*
 * Starts test programs with posix_spawnp, with stdout and stderr on non-blocking pipes and stdin
 * inherited, piped, from /dev/null or closed. collectOutput drains waiting output into out and
 * err, and waitForOutput and waitForExit poll it every 5 ms against a tickCount deadline. reap
 * records the exit code once waitpid reports the end. spawnProgram chooses between the build
 * folder's program and a Windows one run through the configured launcher. stopChild kills, reaps
 * and closes every pipe.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/Clock.h"
#include "platform/Net.h"

extern char** environ;

namespace mp::test {
namespace {

// Words of an environment variable, split at spaces.
std::vector<std::string> words(const char* variable) {
    // Runs of spaces yield no empty words, and an unset variable yields none: "a  b" gives a and
    // b.
    std::vector<std::string> out;
    const char* text = std::getenv(variable);
    std::string word;
    for (const char* c = text ? text : ""; ; ++c) {
        if (*c == ' ' || *c == 0) {
            if (!word.empty()) out.push_back(word);
            word.clear();
            if (*c == 0) break;
        } else {
            word += *c;
        }
    }
    return out;
}

// Compacts in place from from onwards, so earlier text is not rescanned; each CR is dropped on its
// own, so a CR LF split across reads is still handled.
void dropCarriageReturns(std::string& text, size_t from) {
    size_t kept = from;
    for (size_t i = from; i < text.size(); ++i)
        if (text[i] != '\r') text[kept++] = text[i];
    text.resize(kept);
}

// Reads until the pipe is empty. End of file closes it and sets fd to -1 so later calls skip it; a
// negative result, as when nothing is waiting, leaves it open.
void readInto(int& fd, std::string& text) {
    if (fd < 0)
        return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, size_t(n));
            continue;
        }
        if (n == 0) {
            close(fd);
            fd = -1;
        }
        return;
    }
}

// Returns true if the process was already reaped or waitpid reports it now; with WNOHANG a running
// process gives 0 and so false. A signal death becomes 128 plus the signal, so SIGKILL gives 137.
bool reap(ChildProcess& child, int options) {
    if (child.pid < 0)
        return true;
    int status = 0;
    const pid_t done = waitpid(child.pid, &status, options);
    if (done != child.pid)
        return false;
    child.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    child.pid = -1;
    return true;
}

}  // namespace

bool spawnChild(ChildProcess& child, const std::string& program, const std::vector<std::string>& args) {
    return spawnChild(child, program, args, ChildInput::inherit);
}

bool spawnChild(ChildProcess& child, const std::string& program, const std::vector<std::string>& args,
                ChildInput input) {
    int outPipe[2], errPipe[2], inPipe[2] = {-1, -1};
    if (pipe(outPipe) != 0)
        return false;
    if (pipe(errPipe) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return false;
    }
    // The input pipe is close-on-exec so the child holds no copy of the write end and sees end of
    // input once the parent closes it. dup2 onto descriptor 0 clears the flag on the copy it
    // reads.
    if (input == ChildInput::pipe && pipe2(inPipe, O_CLOEXEC) != 0) {
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            close(fd);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input == ChildInput::pipe)
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    else if (input == ChildInput::devNull)
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    else if (input == ChildInput::closed)
        posix_spawn_file_actions_addclose(&actions, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // A bare name (the launcher) is looked up in PATH; our programs are given with their folder.
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its copies of the child's ends, so reads reach end of file once the program
    // has exited.
    close(outPipe[1]);
    close(errPipe[1]);
    if (inPipe[0] >= 0)
        close(inPipe[0]);
    if (rc != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        if (inPipe[1] >= 0)
            close(inPipe[1]);
        return false;
    }
    fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
    fcntl(errPipe[0], F_SETFL, O_NONBLOCK);
    // Resets out, err, exitCode and windows left from any earlier run.
    child = ChildProcess{};
    child.pid = pid;
    child.stdoutPipe = outPipe[0];
    child.stderrPipe = errPipe[0];
    child.stdinPipe = inPipe[1];
    return true;
}

bool writeToChild(ChildProcess& child, const std::string& text) {
    // A program that has gone must fail the write, not end the test.
    static const bool pipeSignalIgnored = signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)pipeSignalIgnored;
    size_t done = 0;
    // Partial writes are resumed. After closeChildInput the loop stops, and any unwritten text
    // gives false; empty text gives true.
    while (child.stdinPipe >= 0 && done < text.size()) {
        const ssize_t n = write(child.stdinPipe, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return done == text.size();
}

void closeChildInput(ChildProcess& child) {
    if (child.stdinPipe >= 0)
        close(child.stdinPipe);
    child.stdinPipe = -1;
}

bool windowsLauncher() { return !words("KORVA_LAUNCHER").empty(); }

bool spawnProgram(ChildProcess& child, const std::string& name, const std::vector<std::string>& args,
                  bool preferWindows, ChildInput input) {
    bool windows = false;
    // Without a launcher, preferWindows is ignored.
    if (windowsLauncher()) {
        windows = preferWindows;
        for (const std::string& listed : words("KORVA_WINDOWS_PROGRAMS")) windows = windows || listed == name;
    }
    if (!windows) return spawnChild(child, buildDir() + "/" + name, args, input);
    // The launcher's first word is the command and its other words precede the .exe path: "run -q"
    // starts KRVServer as run -q KORVA_WINDOWS_DIR/KRVServer.exe followed by args.
    std::vector<std::string> launcher = words("KORVA_LAUNCHER");
    const char* dir = std::getenv("KORVA_WINDOWS_DIR");
    std::vector<std::string> full(launcher.begin() + 1, launcher.end());
    full.push_back(std::string(dir ? dir : ".") + "/" + name + ".exe");
    full.insert(full.end(), args.begin(), args.end());
    if (!spawnChild(child, launcher.front(), full, input)) return false;
    child.windows = true;
    return true;
}

void collectOutput(ChildProcess& child) {
    // Only the newly read part is stripped of CRs.
    const size_t outFrom = child.out.size(), errFrom = child.err.size();
    readInto(child.stdoutPipe, child.out);
    readInto(child.stderrPipe, child.err);
    if (child.windows) {
        dropCarriageReturns(child.out, outFrom);
        dropCarriageReturns(child.err, errFrom);
    }
}

bool waitForOutput(ChildProcess& child, const std::string& text, uint32_t timeoutMs, bool onStderr) {
    const uint64_t deadline = platform::tickCount() + timeoutMs;
    for (;;) {
        collectOutput(child);
        if ((onStderr ? child.err : child.out).find(text) != std::string::npos)
            return true;
        if (platform::tickCount() >= deadline)
            return false;
        platform::sleepMs(5);
    }
}

int waitForExit(ChildProcess& child, uint32_t timeoutMs) {
    const uint64_t deadline = platform::tickCount() + timeoutMs;
    for (;;) {
        // Draining before reaping stops a program that has filled its pipe from blocking forever;
        // the second drain picks up its last output.
        collectOutput(child);
        if (reap(child, WNOHANG)) {
            collectOutput(child);
            return child.exitCode;
        }
        // On timeout the process keeps running and stays unreaped.
        if (platform::tickCount() >= deadline)
            return -1;
        platform::sleepMs(5);
    }
}

void stopChild(ChildProcess& child) {
    if (child.pid > 0) {
        kill(child.pid, SIGKILL);
        reap(child, 0);
    }
    collectOutput(child);
    // Closing all three and setting them to -1 makes a repeated stopChild do nothing more.
    for (int* fd : {&child.stdoutPipe, &child.stderrPipe, &child.stdinPipe}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

std::string buildDir() {
    const char* dir = std::getenv("KORVA_BUILD_DIR");
    return dir != nullptr ? std::string(dir) : std::string(".");
}

// Binding port 0 lets the system pick a free port, which is read back and released; another socket
// may take it before the test binds it.
uint16_t freeLoopbackPort() {
    const platform::Socket probe = platform::openUdp(platform::loopbackIp, 0);
    platform::SocketAddress bound{};
    platform::localAddress(probe, bound);
    platform::closeSocket(probe);
    return bound.port;
}

}  // namespace mp::test
