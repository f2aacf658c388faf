#pragma once
// The one path every datagram to a player takes.
#include <cstddef>

#include "platform/Net.h"

namespace mp {

using SendHook = bool (*)(platform::Socket socket, const void* data, size_t length, const platform::SocketAddress& to);

// Replaces the final socket send (tests capture datagrams here); null restores platform::sendTo.
// Returns the previous hook.
SendHook setSendHook(SendHook hook);

// Sends one prepared packet to a player: through the public relay in a relay room when the
// destination is not 127.0.0.1, else on the room socket.
bool sendToPlayer(platform::Socket socket, const platform::SocketAddress& to, const void* data, size_t length);

// The handshake and acknowledgement packets (ChallengePacket, WelcomePacket, AckPacket).
template <class P>
bool sendRoomPacket(platform::Socket socket, const platform::SocketAddress& to, const P& packet) {
    return sendToPlayer(socket, to, &packet, sizeof packet);
}

}  // namespace mp
