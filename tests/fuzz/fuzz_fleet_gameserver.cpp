// The SDK sidecar's GameServer document from arbitrary bytes: refused or read, never a crash, and a
// host that is printable and inside its buffer with a port of 1 to 65535.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "server/fleet/AgonesSdk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char host[64];
    uint16_t port = 0;
    if (!mp::parseGameServerAddress(reinterpret_cast<const char*>(data), size, host, port))
        return 0;
    const size_t length = strnlen(host, sizeof host);
    if (length == 0 || length == sizeof host || port == 0)
        std::abort();
    for (size_t i = 0; i < length; ++i)
        if (host[i] < 0x21 || host[i] > 0x7E)
            std::abort();
    return 0;
}
