/*
 * Every outgoing datagram is counted in totals, by packet kind and by player slot, then goes
 * through the public relay or the replaceable send hook. The hook starts as platform::sendTo;
 * setSendHook swaps it and returns the old one.
 */
#include "server/Send.h"

#include <cstring>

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
    // The kind is read only when a whole header fits; memcpy avoids an unaligned read, and kinds
    // above highestKind go uncounted by kind.
    if (length >= sizeof(Header)) {
        Header header;
        std::memcpy(&header, data, sizeof header);
        if (header.kind <= highestKind) {
            ++trafficByKind[header.kind].datagramsOut;
            trafficByKind[header.kind].bytesOut += length;
        }
    }
    for (int i = 0; i < maxPlayers; ++i) {
        // The first occupied slot with this address gets the bytes; a destination matching no
        // player counts only in the totals.
        if (occupied(peers[i]) && peers[i].address == to) {
            ++trafficBySlot[i].datagramsOut;
            trafficBySlot[i].bytesOut += length;
            break;
        }
    }
    // Counting happens before the path is chosen, so relayed datagrams are counted too.
    if (room.relayRoom && to.ip != platform::loopbackIp)
        return publicRelay.sendGuest(to, data, length);
    return sendHook(socket, data, length, to);
}

}  // namespace mp
