#include "platform/SharedKey.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace mp::platform {

namespace {

constexpr size_t keyLength = 16;

void sectionName(uint32_t processId, char (&name)[48]) {
    std::snprintf(name, sizeof name, "/KORVA.Tunnel.%lu", static_cast<unsigned long>(processId));
}

// The sections this process holds: the handle is the descriptor, the name comes from the process id.
struct HeldSection {
    int fd;
    uint32_t processId;
};
constexpr size_t maxHeldSections = 16;
HeldSection held[maxHeldSections];
size_t heldCount = 0;
std::mutex heldLock;

}  // namespace

SharedSection createSharedKey(uint32_t processId, const uint8_t key[16]) {
    char name[48];
    sectionName(processId, name);
    std::lock_guard guard(heldLock);
    if (heldCount == maxHeldSections)
        return noSharedSection;
    // O_EXCL: an existing section (someone else's, or a leftover) is never overwritten or adopted.
    int fd = shm_open(name, O_CREAT | O_EXCL | O_RDWR, 0600);
    if (fd < 0)
        return noSharedSection;
    // The umask may have narrowed the mode; make sure it is exactly owner read/write.
    bool ok = fchmod(fd, 0600) == 0 && ftruncate(fd, keyLength) == 0;
    size_t written = 0;
    while (ok && written < keyLength) {
        ssize_t n = pwrite(fd, key + written, keyLength - written, off_t(written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            written += size_t(n);
    }
    if (!ok) {
        shm_unlink(name);
        close(fd);
        return noSharedSection;
    }
    held[heldCount++] = HeldSection{fd, processId};
    return SharedSection(fd);
}

bool readSharedKey(uint32_t processId, uint8_t key[16]) {
    std::memset(key, 0, keyLength);
    char name[48];
    sectionName(processId, name);
    int fd = shm_open(name, O_RDONLY, 0);
    if (fd < 0)
        return false;
    struct stat info{};
    // Only a section our own user created, of exactly the hand-off size, is believed.
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
              info.st_size == off_t(keyLength);
    uint8_t read[keyLength];
    size_t got = 0;
    while (ok && got < keyLength) {
        ssize_t n = pread(fd, read + got, keyLength - got, off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            got += size_t(n);
    }
    close(fd);
    if (!ok)
        return false;
    std::memcpy(key, read, keyLength);
    return true;
}

void closeSharedSection(SharedSection section) {
    if (section == noSharedSection)
        return;
    std::lock_guard guard(heldLock);
    for (size_t i = 0; i < heldCount; ++i) {
        if (held[i].fd != int(section))
            continue;
        // Like the original section, ours disappears when its creator lets go.
        char name[48];
        sectionName(held[i].processId, name);
        shm_unlink(name);
        close(held[i].fd);
        held[i] = held[--heldCount];
        return;
    }
}

}  // namespace mp::platform
