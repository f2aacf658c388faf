#pragma once
// The link between games and a room server: every game address has an upstream socket of its own
// (the server sees distinct senders, as through a NAT), both ways draw from the same chances, and
// datagrams wait in a bounded pool on one timer queue ordered by due time.
#include <cstddef>
#include <cstdint>

#include "platform/Net.h"
#include "tools/lossy/LossModel.h"

namespace mp::lossy {

constexpr size_t maxLossyDatagram = 65507;
constexpr int maxGames = 64;
constexpr int smallSlots = 2048;
constexpr size_t smallSlotBytes = 2048;
constexpr int largeSlots = 16;            // for the rare datagram longer than a small slot
constexpr int slotCount = smallSlots + largeSlots;
constexpr int maxPending = 2 * slotCount;  // a duplicate shares its original's slot
constexpr uint32_t holdLimitMs = 100;      // a held-back datagram waits this long at most for a follower
constexpr uint64_t gameIdleMs = 120000;    // a game silent this long loses its upstream socket

enum class Way : uint8_t { up, down };  // up: from a game to the server

struct Traffic {
    uint64_t datagrams = 0, bytes = 0;
};

struct LossyStats {
    Traffic up, down;  // as received, before the link's chances
    uint64_t dropped = 0, duplicated = 0, reordered = 0;
};

// The sockets, so tests can drive the link with a clock and sends of their own.
struct LossyIo {
    platform::Socket (*openUpstream)();  // a socket on loopback with a port of its own
    void (*closeSocket)(platform::Socket);
    bool (*sendTo)(platform::Socket, const void*, size_t, const platform::SocketAddress&);
};

struct HeldDatagram {
    bool active = false;
    uint16_t slot = 0;
    uint64_t due = 0;    // when it would have gone without being held
    uint64_t until = 0;  // when it goes even if nothing followed it
};

struct GameLink {
    bool used = false;
    uint32_t generation = 0;  // datagrams queued for an earlier game in this place are dropped
    platform::SocketAddress address{};
    platform::Socket upstream = platform::invalidSocket;
    uint64_t lastHeard = 0;
    Traffic up, down;
    HeldDatagram held[2];  // by way
};

struct PendingDatagram {
    uint64_t due = 0;
    uint64_t order = 0;  // equal due times go in the order they were queued
    uint32_t generation = 0;
    uint16_t slot = 0;
    uint8_t game = 0;
    Way way = Way::up;
};

struct LossyLink {
    LossSettings settings;
    Rng rng;
    platform::SocketAddress server{};
    platform::Socket listener = platform::invalidSocket;
    LossyIo io{};
    uint64_t outageUntil = 0;
    LossyStats stats;
    GameLink games[maxGames];
    PendingDatagram pending[maxPending];  // a binary heap
    int pendingCount = 0;
    uint64_t order = 0;
    uint32_t lengths[slotCount] = {};
    uint8_t refs[slotCount] = {};
    uint16_t freeSmall[smallSlots] = {};
    uint16_t freeLarge[largeSlots] = {};
    int freeSmallCount = 0, freeLargeCount = 0;
    uint8_t small[smallSlots][smallSlotBytes];
    uint8_t large[largeSlots][maxLossyDatagram];
};

void lossyStart(LossyLink& link, const LossSettings& settings, uint64_t seed, const platform::SocketAddress& server,
                platform::Socket listener, const LossyIo& io);
// A datagram that arrived on the listening socket.
void lossyFromGame(LossyLink& link, const uint8_t* data, size_t length, const platform::SocketAddress& from,
                   uint64_t now);
// A datagram that arrived on game's upstream socket; only the server's are carried.
void lossyFromServer(LossyLink& link, int game, const uint8_t* data, size_t length,
                     const platform::SocketAddress& from, uint64_t now);
// Sends what is due, lets go of held datagrams whose wait is over and of games long silent.
// Returns when something is next due (UINT64_MAX: nothing waits).
uint64_t lossyPump(LossyLink& link, uint64_t now);
// Everything in both directions is dropped for ms from now, datagrams already queued included.
void lossyOutage(LossyLink& link, uint64_t now, uint32_t ms);
int lossyGameCount(const LossyLink& link);
// Gives every socket and slot back.
void lossyStop(LossyLink& link);

// "korva-lossy: games N up A/B down C/D dropped E duplicated F reordered R"
void formatLossyStats(const LossyLink& link, char* out, size_t capacity);
// "korva-lossy: game IP:PORT up A/B down C/D"
void formatGameStats(const GameLink& game, char* out, size_t capacity);

}  // namespace mp::lossy
