// Room slots: opening one for a new link on a free port of the range, freeing it, expiry.
#include <cstdio>
#include <cstring>

#include "platform/Random.h"
#include "protocol/Credentials.h"
#include "tools/relay/RelayTables.h"

namespace mp::relay {

// The one relay state shared by the control, guest and room code through RelayTables.h.
RelayState relay;

namespace {

void logRoom(const char* event, const Room& room) {
    if (relay.io.log == nullptr)
        return;
    char server[16];
    platform::formatIpv4(room.server.ip, server);
    char line[128];
    std::snprintf(line, sizeof line, "Room %s: port %u, server %s:%u\n", event, unsigned(room.port), server,
                  unsigned(room.server.port));
    relay.io.log(line);
}

// Only the first options.rooms slots are scanned, since openRoom never claims a slot beyond them.
bool portTaken(uint16_t port) {
    for (int i = 0; i < relay.options.rooms; ++i)
        if (relay.rooms[i].used && relay.rooms[i].port == port)
            return true;
    return false;
}

}  // namespace

// Shuts down first so a restart closes the sockets of earlier rooms; true only when randomBytes
// succeeds and hasTag accepts the drawn challenge key.
bool relayStart(const RelayOptions& options, platform::Socket controlSocket, const RelayIo& io) {
    relayShutdown();
    relay.options = options;
    setRelayKey(relay.key, options.key);
    relay.io = io;
    relay.control = controlSocket;
    relay.challengeCounter = 0;
    relay.unknownLinks = RateBucket{};
    relay.portCursor = 0;
    for (Room& room : relay.rooms)
        room = Room{};
    relay.challengeKey = Tag{};
    return platform::randomBytes(relay.challengeKey.bytes, sizeof relay.challengeKey.bytes) &&
           hasTag(relay.challengeKey);
}

void relayShutdown() {
    for (Room& room : relay.rooms) {
        if (room.used && relay.io.closeRoomSocket != nullptr)
            relay.io.closeRoomSocket(room.socket);
        room = Room{};
    }
    clearRelayKey(relay.key);
}

// sendCounter is raised before use, so the first frame of a room carries counter 1; false when the
// frame cannot be built or the send fails.
bool sendToServer(Room& room, uint8_t type, const void* payload, size_t length, const platform::SocketAddress& guest) {
    uint8_t frame[relayMaxFrame];
    const size_t frameLength =
        buildRelayFrame(relay.key, type, room.linkId, ++room.sendCounter, guest, payload, length, frame, sizeof frame);
    return frameLength != 0 && relay.io.sendTo(relay.control, frame, frameLength, room.server);
}

int findRoom(uint64_t linkId) {
    // Freed slots are reset to linkId 0, so 0 is never looked up.
    if (linkId == 0)
        return -1;
    for (int i = 0; i < relay.options.rooms; ++i)
        if (relay.rooms[i].used && relay.rooms[i].linkId == linkId)
            return i;
    return -1;
}

// The lowest free slot is taken; -1 when all options.rooms slots are used.
int openRoom(uint64_t linkId, const platform::SocketAddress& server, uint64_t now) {
    int index = -1;
    for (int i = 0; i < relay.options.rooms && index < 0; ++i)
        if (!relay.rooms[i].used)
            index = i;
    if (index < 0)
        return -1;

    // Ports are handed out round the range, so a freed port rests before it is given again.
    const uint32_t portCount = uint32_t(relay.options.lastPort) - relay.options.firstPort + 1;
    platform::Socket socket = platform::invalidSocket;
    uint16_t port = 0;
    // Each try takes the first free port from the cursor on and moves the cursor past it; with
    // ports 40000-40003, cursor 2 and 40002 taken, 40003 is chosen and the cursor wraps to 0. A
    // failed bind leads to a new try from the advanced cursor, up to 32 tries.
    for (int tries = 0; tries < portTriesPerRoom && socket == platform::invalidSocket; ++tries) {
        for (uint32_t step = 0; step < portCount; ++step) {
            const uint16_t candidate = uint16_t(relay.options.firstPort + (relay.portCursor + step) % portCount);
            if (!portTaken(candidate)) {
                relay.portCursor = (relay.portCursor + step + 1) % portCount;
                port = candidate;
                break;
            }
        }
        if (port == 0)
            return -1;
        socket = relay.io.openRoomSocket(relay.options.listen.ip, port);
    }
    if (socket == platform::invalidSocket)
        return -1;

    Room& room = relay.rooms[index];
    // The slot is cleared first so guests, replay window and counters start empty.
    room = Room{};
    room.used = true;
    room.linkId = linkId;
    room.server = server;
    room.socket = socket;
    room.port = port;
    room.lastHeard = now;
    room.fromServer = fullBucket(serverRate, now);
    room.fromGuests = fullBucket(roomInboundRate, now);
    room.newGuests = fullBucket(newGuestRate, now);
    logRoom("opened", room);
    return index;
}

// Freeing an unused slot does nothing, so freeing a room twice is harmless; the log line is
// written before the slot is cleared because it reads port and server.
void freeRoom(int index, const char* why) {
    Room& room = relay.rooms[index];
    if (!room.used)
        return;
    relay.io.closeRoomSocket(room.socket);
    logRoom(why, room);
    room = Room{};
}

void relayExpire(uint64_t now) {
    for (int i = 0; i < relay.options.rooms; ++i) {
        Room& room = relay.rooms[i];
        if (!room.used)
            continue;
        // A room lives until more than 30000 ms pass after its last authenticated frame; exactly
        // 30000 still keeps it.
        if (now > room.lastHeard + roomSilenceMs) {
            freeRoom(i, "timed out");
            continue;
        }
        // Guests silent for more than 10000 ms lose their slot even when no new guest asks for it.
        for (Guest& guest : room.guests)
            if (guest.used && now > guest.lastSeen + guestIdleMs)
                guest = Guest{};
    }
}

int relayRoomSlots() { return relay.options.rooms; }

// Out-of-range indices count as closed, so the accessors below return invalidSocket or port 0 for
// them.
bool relayRoomOpen(int room) { return room >= 0 && room < relay.options.rooms && relay.rooms[room].used; }

platform::Socket relayRoomSocket(int room) {
    return relayRoomOpen(room) ? relay.rooms[room].socket : platform::invalidSocket;
}

uint16_t relayRoomPort(int room) { return relayRoomOpen(room) ? relay.rooms[room].port : 0; }

int relayOpenRooms() {
    int count = 0;
    for (int i = 0; i < relay.options.rooms; ++i)
        count += relay.rooms[i].used ? 1 : 0;
    return count;
}

}  // namespace mp::relay
