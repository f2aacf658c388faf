#include "platform/Process.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace mp::platform {

uint32_t currentProcessId() { return uint32_t(getpid()); }

ProcessWatch watchProcess(uint32_t processId) {
    // Ids that do not fit a pid_t would name a process group or "every process".
    if (processId == 0 || processId > 0x7FFFFFFFu)
        return noProcessWatch;
    long fd = syscall(SYS_pidfd_open, pid_t(processId), 0u);
    if (fd < 0)
        return noProcessWatch;
    return ProcessWatch(fd);
}

bool processRunning(ProcessWatch watch) {
    if (watch == noProcessWatch)
        return false;
    pollfd entry{int(watch), POLLIN, 0};
    int ready;
    do {
        ready = poll(&entry, 1, 0);
    } while (ready < 0 && errno == EINTR);
    // The descriptor becomes readable when the process ends.
    return ready == 0;
}

void closeProcessWatch(ProcessWatch watch) {
    if (watch != noProcessWatch)
        close(int(watch));
}

}  // namespace mp::platform
