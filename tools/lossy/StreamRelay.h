#pragma once
// TCP connections to the link's port number go through to the server's, untouched: skins travel
// over TCP to the room's port number, and a game behind the link knows only the link's.
#include "platform/Net.h"

namespace mp::lossy {

constexpr int maxStreams = 16;  // connections at once; more are closed at once

// Takes one waiting connection from listener, if any, and relays it to server on threads of its
// own. False when nothing was waiting.
bool acceptStream(platform::Socket listener, const platform::SocketAddress& server);
// Connections relayed so far and open now.
int streamsRelayed();
int streamsOpen();

}  // namespace mp::lossy
