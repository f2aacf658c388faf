#pragma once
// Players' accepted gameplay actions and their resending.
#include "platform/Net.h"
#include "server/Room.h"

namespace mp {

// Sends source's accepted actions to recipient. A player gets its own actions back only when it
// is the host, and then only its hunter damage (the host applies it to its hunters).
void sendAcceptedActions(platform::Socket socket, const Peer& source, const Peer& recipient);

}  // namespace mp
