/*
 * Decides from one region query: a non-null address in a committed region whose protection is
 * exactly one readable value, with enough bytes left in the region to cover length.
 */
#include "host/Host.h"

namespace mp::host {

bool readable(Addr at, uint32_t length) {
    if (at == 0) return false;
    Region region;
    if (!query(at, region) || !region.committed) return false;
    if (region.protection & (protectGuard | protectNoAccess)) return false;
    // Exact values only: protectExecute alone, or a readable value with any extra bit set, falls
    // to default and reads as unreadable.
    switch (region.protection) {
        case protectReadOnly:
        case protectReadWrite:
        case protectWriteCopy:
        case protectExecuteRead:
        case protectExecuteReadWrite:
        case protectExecuteWriteCopy:
            break;
        default:
            return false;
    }
    // Widened to 64 bits so the sum cannot wrap: at 0xFFFFFFF0 with length 0x20 is refused rather
    // than wrapping to 0x10.
    return uint64_t(at) + length <= uint64_t(region.base) + region.size;
}

}  // namespace mp::host
