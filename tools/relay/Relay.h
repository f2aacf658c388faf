#pragma once
// KRVRelay's forwarding core: rooms registered over the control socket, each with its own public
// UDP port, and the guests that talk to them. No input or output of its own: sockets are opened
// and datagrams sent through RelayIo, and every decision takes the clock as now.
#include <cstddef>
#include <cstdint>

#include "platform/Net.h"
#include "tools/relay/RateLimit.h"
#include "tools/relay/RelayOptions.h"

namespace mp::relay {

struct RelayIo {
    // A non-blocking UDP socket bound to ip:port, or invalidSocket.
    platform::Socket (*openRoomSocket)(uint32_t ip, uint16_t port);
    void (*closeRoomSocket)(platform::Socket socket);
    bool (*sendTo)(platform::Socket socket, const void* data, size_t length, const platform::SocketAddress& to);
    // One line about a room opened, closed or timed out (newline included).
    void (*log)(const char* line);
};

// Limits that keep one room, guest or sender from starving the others.
constexpr uint64_t roomSilenceMs = 30000;         // a room whose server is silent this long is freed
constexpr uint64_t guestIdleMs = 10000;           // longer than the room server keeps a silent player
constexpr uint64_t challengeBucketMs = 10000;     // a challenge is good for 10 to 20 s
constexpr RateLimit guestRate{300, 600};          // datagrams from one guest
constexpr RateLimit roomInboundRate{3000, 6000};  // datagrams from all guests of one room
constexpr RateLimit newGuestRate{8, 16};          // guests admitted to one room
constexpr RateLimit serverRate{12000, 24000};     // frames from one room's server
constexpr RateLimit unknownLinkRate{100, 200};    // registrations and answers of new links, all rooms
constexpr int portTriesPerRoom = 32;

// Starts afresh with options; draws the key for stateless challenges. False when no random key
// could be drawn.
bool relayStart(const RelayOptions& options, platform::Socket controlSocket, const RelayIo& io);
// Frees every room (closing its socket) without logging.
void relayShutdown();

// A datagram that arrived on the control socket.
void relayControlDatagram(const uint8_t* data, size_t length, const platform::SocketAddress& from, uint64_t now);
// A datagram that arrived on room's port.
void relayGuestDatagram(int room, const uint8_t* data, size_t length, const platform::SocketAddress& from,
                        uint64_t now);
// Frees rooms whose server went silent and forgets idle guests.
void relayExpire(uint64_t now);

// For the main loop: room slots, their sockets and ports.
int relayRoomSlots();
bool relayRoomOpen(int room);
platform::Socket relayRoomSocket(int room);
uint16_t relayRoomPort(int room);
int relayOpenRooms();

}  // namespace mp::relay
