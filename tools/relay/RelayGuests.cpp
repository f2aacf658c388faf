// Guests of a room: their datagrams wrapped for the room server, the server's datagrams unwrapped
// for them, and the labels under which loopback guests are presented.
#include "tools/relay/RelayTables.h"

namespace mp::relay {
namespace {

bool inGuestRange(uint32_t ip) {
    const uint32_t hostBits = 32u - relay.options.guestPrefix;
    return (hostOrder(ip) >> hostBits) == (hostOrder(relay.options.guestRange) >> hostBits);
}

// The room server refuses loopback (and other non-unicast) sources as guests, and an address
// inside the label range could be mistaken for a label: both are presented under the slot's label.
platform::SocketAddress presentedAddress(const platform::SocketAddress& real, int roomIndex, int guestIndex) {
    if (relayGuestAddressAllowed(real) && !inGuestRange(real.ip))
        return real;
    const uint32_t slot = uint32_t(roomIndex) * guestsPerRoom + uint32_t(guestIndex);
    return platform::SocketAddress{guestLabel(relay.options, slot), real.port};
}

Guest* findGuest(Room& room, const platform::SocketAddress& real) {
    for (Guest& guest : room.guests)
        if (guest.used && guest.real == real)
            return &guest;
    return nullptr;
}

// A free slot, or one whose guest has been silent longer than the server keeps a player.
Guest* admitGuest(Room& room, int roomIndex, const platform::SocketAddress& real, uint64_t now) {
    for (int i = 0; i < guestsPerRoom; ++i) {
        Guest& guest = room.guests[i];
        if (guest.used && now <= guest.lastSeen + guestIdleMs)
            continue;
        guest = Guest{};
        guest.used = true;
        guest.real = real;
        guest.presented = presentedAddress(real, roomIndex, i);
        guest.lastSeen = now;
        guest.inbound = fullBucket(guestRate, now);
        return &guest;
    }
    return nullptr;
}

}  // namespace

void relayGuestDatagram(int roomIndex, const uint8_t* data, size_t length, const platform::SocketAddress& from,
                        uint64_t now) {
    if (!relayRoomOpen(roomIndex) || length < relayMinGuestDatagram || length > relayMaxPayload || from.port == 0)
        return;
    Room& room = relay.rooms[roomIndex];
    Guest* guest = findGuest(room, from);
    if (guest == nullptr) {
        if (!takeToken(room.newGuests, newGuestRate, now))
            return;
        guest = admitGuest(room, roomIndex, from, now);
        if (guest == nullptr)
            return;
    }
    // The guest's own share first, so one loud guest cannot use up the room's.
    if (!takeToken(guest->inbound, guestRate, now) || !takeToken(room.fromGuests, roomInboundRate, now))
        return;
    guest->lastSeen = now;
    sendToServer(room, relayFromGuest, data, length, guest->presented);
}

void forwardToGuest(Room& room, const platform::SocketAddress& presented, const uint8_t* data, size_t length) {
    // Only to guests that have written to this room: the relay is no way to reach anyone else.
    for (const Guest& guest : room.guests) {
        if (guest.used && guest.presented == presented) {
            relay.io.sendTo(room.socket, data, length, guest.real);
            return;
        }
    }
}

}  // namespace mp::relay
