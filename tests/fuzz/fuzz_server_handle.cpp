// Drives the server's dispatcher and tick with arbitrary datagrams from a few sources, against a
// room with players, a started match and scene state.
//
// Input: records of [selector][time step][length lo][length hi][bytes...]. selector & 3 picks the
// source; 0x80 stamps that source's session token at offset 8; 0x40 runs a tick afterwards.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "protocol/Framing.h"
#include "server/Events.h"
#include "server/Handle.h"
#include "server/Membership.h"
#include "server/Room.h"
#include "server/Scene.h"
#include "server/Send.h"
#include "server/Tick.h"

using namespace mp;

namespace {

// Passed to handle and tick; every send goes to the discard hook, so the value opens nothing.
constexpr platform::Socket roomSocket = 3;
// Sources 0 to 2 become the three peers' addresses; source 3 matches no peer.
const platform::SocketAddress sources[4] = {
    {platform::loopbackIp, 40001},
    {platform::ipv4(203, 0, 113, 5), 40002},
    {platform::ipv4(203, 0, 113, 6), 40003},
    {platform::loopbackIp, 40004},  // nobody's address
};
// Each source gets its own token. The fourth token is never given to a peer, so stamping it tests
// an unknown token.
const uint64_t tokens[4] = {0x1111111111111111ull, 0x2222222222222222ull, 0x3333333333333333ull, 0x4444ull};

bool discard(platform::Socket, const void*, size_t, const platform::SocketAddress&) { return true; }
void quiet(const char*) {}

// Delivers a whole packet struct as one datagram of exactly sizeof(P) bytes.
template <class P>
void feed(const P& packet, int source, uint64_t now) {
    handle(roomSocket, reinterpret_cast<const uint8_t*>(&packet), sizeof packet, sources[source], now);
}

// Resets the room, seats three peers in slots 0 to 2 with peer 0 trusted, picks a host and starts
// a match on map 0 at revision 1. Scene state is then fed through handle, so it passes the same
// checks as live traffic. The peers must exist first, because each packet carries a peer's token
// and address.
void seedRoom(uint64_t now) {
    resetRoom();
    // A fixed cookie key makes runs repeatable.
    for (int i = 0; i < 16; ++i)
        room.cookieKey.bytes[i] = uint8_t(i + 1);
    for (int i = 0; i < 3; ++i) {
        Peer& peer = peers[i];
        peer.token = tokens[i];
        peer.address = sources[i];
        peer.id = uint32_t(i + 1);
        peer.trusted = i == 0;
        peer.lastSeen = now;
        std::memcpy(peer.name, "player", 7);
    }
    room.nextId = 3;
    selectHost();
    room.started = true;
    room.matchMap = 0;
    room.mapRevision = 1;

    // Each peer sends one state at sequence 1 and revision 1, matching room.mapRevision.
    for (int i = 0; i < 3; ++i) {
        StatePacket state = makePacket<StatePacket>(kState);
        state.token = tokens[i];
        state.stateSequence = 1;
        state.mapRevision = 1;
        state.pose.position = Vec{float(i), 0, 0};
        state.pose.active = 1;
        state.pose.health = 100;
        std::memcpy(state.name, "player", 7);
        state.doors[0] = DoorState{0, 1};
        feed(state, i, now);
    }
    // Hunters, identities and world objects are uploaded by peer 0 only.
    HuntersPacket hunters = makePacket<HuntersPacket>(kHuntersUp);
    hunters.token = tokens[0];
    hunters.stateSequence = 1;
    hunters.mapRevision = 1;
    for (int k = 0; k < 4; ++k) {
        hunters.hunters[k].position = Vec{float(k), 1, 0};
        hunters.hunters[k].health = 100;
        hunters.hunters[k].state = 1;
    }
    feed(hunters, 0, now);
    HunterIdentityPacket identities = makePacket<HunterIdentityPacket>(kIdentitiesUp);
    identities.token = tokens[0];
    identities.stateSequence = 1;
    identities.mapRevision = 1;
    for (int k = 0; k < 4; ++k) {
        identities.entries[k].primaryName[0] = char('a' + k);
        identities.entries[k].secondaryName[0] = 's';
    }
    feed(identities, 0, now);
    WorldObjectBatch batch = makePacket<WorldObjectBatch>(kWorldObjectsUp);
    batch.token = tokens[0];
    batch.sequence = 1;
    batch.mapRevision = 1;
    for (int k = 0; k < 3; ++k) {
        batch.objects[k].name[0] = char('d' + k);
        batch.objects[k].position = Vec{1, 0, 0};
        batch.objects[k].objectClass = 1;
        batch.objects[k].state = 1;
        batch.objects[k].extra = 1;
    }
    feed(batch, 0, now);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setSendHook(&discard);
    setEventSink(&quiet);
    uint64_t now = 10'000'000;
    seedRoom(now);
    // Zeroed once per input and shared by every tick in it.
    LoopState loop{};
    uint8_t buffer[maxDatagram];
    size_t at = 0;
    // Each record needs a 4-byte header; fewer than four remaining bytes end the loop.
    while (at + 4 <= size) {
        const uint8_t selector = data[at];
        const uint8_t step = data[at + 1];
        size_t length = size_t(data[at + 2]) | size_t(data[at + 3]) << 8;
        at += 4;
        // The length is clamped to the bytes left and then to the buffer. For example, a header
        // asking for 0xFFFF bytes with 10 left yields 10.
        if (length > size - at)
            length = size - at;
        if (length > sizeof buffer)
            length = sizeof buffer;
        std::memcpy(buffer, data + at, length);
        at += length;
        const int source = selector & 3;
        // A token at offset 8 needs 16 bytes, so shorter datagrams are left as they are.
        if ((selector & 0x80) != 0 && length >= 16)
            std::memcpy(buffer + 8, &tokens[source], 8);
        // Time only moves forward, by at most 255 × 8 = 2040 per record.
        now += uint64_t(step) * 8;
        handle(roomSocket, buffer, length, sources[source], now);
        // A tick runs after the datagram only when bit 0x40 is set.
        if ((selector & 0x40) != 0)
            tick(roomSocket, now, loop);
    }
    return 0;
}
