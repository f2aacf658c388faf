#include "platform/Random.h"

#include <cstring>

#include "platform/win32/WindowsHeaders.h"

#include <bcrypt.h>

namespace mp::platform {

bool randomBytes(void* out, size_t length) {
    if (length == 0)
        return true;
    if (out == nullptr)
        return false;
    auto* bytes = static_cast<UCHAR*>(out);
    size_t filled = 0;
    while (filled < length) {
        size_t left = length - filled;
        // BCryptGenRandom takes a ULONG count, so a larger request is split into chunks of at most
        // 0x7FFFFFFF bytes.
        ULONG chunk = left > 0x7FFFFFFFu ? 0x7FFFFFFFu : ULONG(left);
        NTSTATUS status = BCryptGenRandom(nullptr, bytes + filled, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (!BCRYPT_SUCCESS(status)) {
            // Zeroes the whole buffer on failure, so a caller never keeps partly filled bytes.
            std::memset(out, 0, length);
            return false;
        }
        filled += chunk;
    }
    return true;
}

}  // namespace mp::platform
