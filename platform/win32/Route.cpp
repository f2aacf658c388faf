#include "platform/Net.h"
#include "platform/win32/WindowsHeaders.h"

#include <iphlpapi.h>

namespace mp::platform {

bool onLinkRoute(uint32_t ip) {
    // The system's best route from any source; forward type 3 is a direct route on a local subnet.
    MIB_IPFORWARDROW route{};
    return GetBestRoute(ip, 0, &route) == NO_ERROR && route.dwForwardType == MIB_IPROUTE_TYPE_DIRECT;
}

}  // namespace mp::platform
