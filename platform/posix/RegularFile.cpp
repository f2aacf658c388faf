/*
 * Opens, creates, reads and writes files that must be regular files, refusing a final link and
 * special files; each File is a descriptor from openChecked that the caller reads, writes or
 * stamps and then passes to closeFile.
 */
#include "platform/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mp::platform {
namespace {

// O_NOFOLLOW refuses a link as the last part of the path; O_NONBLOCK keeps the open of a pipe or
// device from waiting for a partner. Only after fstat has shown a regular file does anything happen.
File openChecked(const std::filesystem::path& path, int access) {
    int fd;
    do
        fd = open(path.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return invalidFile;
    struct stat status;
    // The descriptor is switched back to blocking mode once it is known to be a regular file, so
    // later reads and writes wait normally.
    int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return invalidFile;
    }
    return File(fd);
}

}  // namespace

File openRegularFile(const std::filesystem::path& path) { return openChecked(path, O_RDONLY); }

File createRegularFile(const std::filesystem::path& path) {
    File file = openChecked(path, O_WRONLY | O_CREAT);
    // Truncation waits until openChecked has confirmed a regular file, so nothing is emptied
    // before that check; a new file gets mode 0666 less the umask.
    if (file != invalidFile && ftruncate(int(file), 0) != 0) {
        close(int(file));
        return invalidFile;
    }
    return file;
}

bool fileSize(File file, uint64_t& size) {
    struct stat status;
    if (file == invalidFile || fstat(int(file), &status) != 0 || status.st_size < 0)
        return false;
    size = uint64_t(status.st_size);
    return true;
}

bool fileStamp(File file, FileStamp& stamp) {
    struct stat status;
    if (file == invalidFile || fstat(int(file), &status) != 0 || status.st_size < 0)
        return false;
    stamp.volume = uint64_t(status.st_dev);
    stamp.index = uint64_t(status.st_ino);
    stamp.size = uint64_t(status.st_size);
    // Times are nanoseconds since the epoch; e.g. 2 s and 5 ns gives 2000000005.
    stamp.written = int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    stamp.changed = int64_t(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
    return true;
}

bool readFile(File file, void* buffer, size_t length) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (size_t done = 0; done < length;) {
        ssize_t got = read(int(file), bytes + done, length - done);
        if (got < 0 && errno == EINTR)
            continue;
        // End of file before length bytes counts as failure, so true means the buffer is
        // completely filled.
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    return true;
}

bool writeFile(File file, const void* data, size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t done = 0; done < length;) {
        ssize_t put = write(int(file), bytes + done, length - done);
        if (put < 0 && errno == EINTR)
            continue;
        // A write that accepts nothing is treated as failure instead of looping forever.
        if (put <= 0)
            return false;
        done += size_t(put);
    }
    return true;
}

// invalidFile gives false without calling close.
bool closeFile(File file) { return file != invalidFile && close(int(file)) == 0; }

}  // namespace mp::platform
