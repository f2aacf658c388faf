/*
 * Starts a child process from a UTF-16 command line and follows it through a pidfd, which the
 * handle holds. launchProcess converts the line to UTF-8, splits it into at most 32 words and
 * spawns the program in the given folder with its standard streams on /dev/null. processEnded
 * polls the pidfd, terminateProcess sends SIGKILL through it, and closeProcess reaps the child and
 * closes the pidfd, so it is the last call on a handle.
 */
#include "platform/Child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Text.h"

extern char** environ;

namespace mp::platform {

namespace {

constexpr int maxWords = 32;
constexpr int lineBytes = 2048;

int pidfdOpen(pid_t pid) { return int(syscall(SYS_pidfd_open, pid, 0u)); }

// A pidfd reads as readable once its process has ended. The zero timeout makes this a check that
// never waits, and an error from poll also counts as ended.
bool ended(int fd) {
    pollfd entry{fd, POLLIN, 0};
    int ready;
    do {
        ready = poll(&entry, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready != 0;
}

}  // namespace

ChildHandle launchProcess(const std::filesystem::path& application, const char16_t* commandLine,
                          const std::filesystem::path& folder) {
    size_t units = 0;
    while (commandLine[units]) ++units;
    char line[lineBytes];
    size_t written = 0;
    if (!utf16ToUtf8(commandLine, units, line, sizeof line, written)) return noChild;
    char storage[lineBytes];
    char* words[maxWords + 1];
    const int count = splitCommandLine(line, storage, sizeof storage, words, maxWords);
    if (count < 1) return noChild;
    // posix_spawn needs the argument list to end in a null pointer; words has one spare slot for
    // it.
    words[count] = nullptr;

    // No console of its own: the standard streams go nowhere, and none of our descriptors follow.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, application.c_str(), &actions, nullptr, words, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return noChild;
    const int fd = pidfdOpen(pid);
    // Without a pidfd the child could not be watched, so it is killed and reaped here instead of
    // being left running.
    if (fd < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return noChild;
    }
    return ChildHandle(fd);
}

bool processEnded(ChildHandle child) { return child == noChild || ended(int(child)); }

bool terminateProcess(ChildHandle child, uint32_t) {
    if (child == noChild) return false;
    // ESRCH means the process is already gone, which counts as success.
    return syscall(SYS_pidfd_send_signal, int(child), SIGKILL, nullptr, 0u) == 0 || errno == ESRCH;
}

void closeProcess(ChildHandle child) {
    if (child == noChild) return;
    siginfo_t info;
    // Reap it once it has ended; a killed child ends promptly, so its end is waited for.
    int options = WEXITED | (ended(int(child)) ? WNOHANG : 0);
    // A child still running gets up to one second to end; it is then reaped without blocking, and
    // one that still has not ended is left unreaped.
    if (!ended(int(child))) {
        pollfd entry{int(child), POLLIN, 0};
        poll(&entry, 1, 1000);
        options = WEXITED | WNOHANG;
    }
    waitid(idtype_t(P_PIDFD), id_t(child), &info, options);
    close(int(child));
}

}  // namespace mp::platform
