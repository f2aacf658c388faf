#pragma once
// The dispatcher: every datagram read from the room socket or delivered by the relay link.
#include <cstddef>
#include <cstdint>

#include "platform/Net.h"

namespace mp {

void handle(platform::Socket socket, const uint8_t* data, size_t length, const platform::SocketAddress& source,
            uint64_t now);

}  // namespace mp
