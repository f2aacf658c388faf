#include "server/Send.h"

#include "server/Room.h"
#include "server/Traffic.h"

namespace mp {
namespace {

SendHook sendHook = &platform::sendTo;

}  // namespace

SendHook setSendHook(SendHook hook) {
    SendHook previous = sendHook;
    sendHook = hook ? hook : &platform::sendTo;
    return previous;
}

bool sendToPlayer(platform::Socket socket, const platform::SocketAddress& to, const void* data, size_t length) {
    ++traffic.datagramsOut;
    traffic.bytesOut += length;
    if (room.relayRoom && to.ip != platform::loopbackIp)
        return publicRelay.sendGuest(to, data, length);
    return sendHook(socket, data, length, to);
}

}  // namespace mp
