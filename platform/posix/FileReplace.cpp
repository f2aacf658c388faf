#include "platform/FileReplace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mp::platform {
namespace {

constexpr size_t longestPath = 1024;

// Whether the folder part of path (everything before its last '/') is an existing folder.
bool folderExists(const char* path, size_t length) {
    char folder[longestPath + 1];
    size_t end = length;
    while (end > 0 && path[end - 1] != '/')
        --end;
    if (end == 0)
        return true;  // the current folder
    std::memcpy(folder, path, end);
    folder[end] = 0;
    struct stat status{};
    return stat(folder, &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

ReplaceResult replaceFileWhole(const char* path, const void* data, size_t length) {
    const size_t pathLength = path != nullptr ? strnlen(path, longestPath + 1) : 0;
    if (pathLength == 0 || pathLength > longestPath)
        return ReplaceResult::refused;
    // mkstemp creates the new name exclusively: nothing already there, link or file, is opened.
    char temporary[longestPath + 16];
    std::memcpy(temporary, path, pathLength);
    std::memcpy(temporary + pathLength, ".XXXXXX", 8);
    const int fd = mkstemp(temporary);
    if (fd < 0)
        return folderExists(path, pathLength) ? ReplaceResult::refused : ReplaceResult::noFolder;
    bool ok = fchmod(fd, 0644) == 0;
    const char* bytes = static_cast<const char*>(data);
    size_t written = 0;
    while (ok && written < length) {
        const ssize_t n = write(fd, bytes + written, length - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            written += size_t(n);
    }
    ok = close(fd) == 0 && ok;
    // rename replaces the directory entry at path, a link included, and never what it points to.
    ok = ok && rename(temporary, path) == 0;
    if (!ok) {
        unlink(temporary);
        return ReplaceResult::refused;
    }
    return ReplaceResult::done;
}

}  // namespace mp::platform
