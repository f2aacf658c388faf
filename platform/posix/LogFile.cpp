/*
 * Opens append-only log files, renames one file over another, and reads the wall clock in
 * milliseconds and as local calendar time.
 */
#include "platform/LogFile.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mp::platform {

File openAppendFile(const std::filesystem::path& path) {
    int fd;
    // O_NOFOLLOW refuses a link at the path itself. O_NONBLOCK keeps the open from hanging on a
    // FIFO with no reader. Anything but a regular file is then refused, and blocking mode is
    // restored.
    do
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return invalidFile;
    struct stat status;
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return invalidFile;
    }
    return File(fd);
}

bool moveFileOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

uint64_t wallClockMs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // e.g. 5 s and 250000000 ns give 5250 ms.
    return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
}

bool localCalendarTime(uint64_t wallMs, CalendarTime& out) {
    // e.g. wallMs 12345 passes second 12 to localtime_r and keeps millisecond 345.
    const time_t seconds = time_t(wallMs / 1000);
    tm local{};
    if (localtime_r(&seconds, &local) == nullptr) return false;
    out = {uint16_t(local.tm_year + 1900), uint8_t(local.tm_mon + 1), uint8_t(local.tm_mday), uint8_t(local.tm_hour),
           uint8_t(local.tm_min),          uint8_t(local.tm_sec),     uint16_t(wallMs % 1000)};
    return true;
}

}  // namespace mp::platform
