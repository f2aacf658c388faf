/*
 * Fills a buffer from getrandom, looping over short reads and EINTR; on any other error the whole
 * buffer is zeroed so no partial output is left.
 */
#include "platform/Random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace mp::platform {

bool randomBytes(void* out, size_t length) {
    auto* bytes = static_cast<uint8_t*>(out);
    size_t filled = 0;
    while (filled < length) {
        ssize_t got = getrandom(bytes + filled, length - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            std::memset(out, 0, length);
            return false;
        }
        filled += size_t(got);
    }
    return true;
}

}  // namespace mp::platform
