#pragma once
#include <cstddef>
#include <cstdint>

namespace mp::platform {

// Reads one rtnetlink answer to a single-address route query (sequence, from our port id).
// 1: on-link (local, broadcast, or unicast without a next hop); 0: not on-link, no route, an error
// answer or a malformed message; -1: a message that answers some other query.
int routeReplyVerdict(const uint8_t* data, size_t length, uint32_t sequence, uint32_t portId);

}  // namespace mp::platform
