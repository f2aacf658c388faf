/*
 * Reports this process's id, CPU time and resident memory, and watches another process through a
 * pidfd descriptor that becomes readable once that process exits; a watch from watchProcess is
 * polled with processRunning and released with closeProcessWatch.
 */
#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace mp::platform {

uint32_t currentProcessId() { return uint32_t(getpid()); }

bool currentProcessUsage(ProcessUsage& out) {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return false;
    // User plus system time, with seconds and microseconds summed separately; e.g. 1 s 600000 µs
    // user and 0 s 500000 µs system gives 2.1.
    out.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // statm: total and resident pages.
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[128];
    // One byte is held back for the NUL that sscanf needs.
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0)
        return false;
    text[got] = 0;
    unsigned long long total = 0, resident = 0;
    if (std::sscanf(text, "%llu %llu", &total, &resident) != 2)
        return false;
    // The second statm field counts resident pages, scaled here by the page size.
    out.residentBytes = uint64_t(resident) * uint64_t(sysconf(_SC_PAGESIZE));
    return true;
}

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
        // A zero timeout only samples the state; a poll error other than EINTR leaves ready
        // negative, so the process is reported not running.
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
