#pragma once
// The main loop's periodic work: the 33 ms tick, the chat broadcast and the per-second log.
#include <cstdint>

#include "platform/Net.h"

namespace mp {

constexpr uint64_t tickPeriodMs = 33;
constexpr uint64_t slowPeriodMs = 500;
constexpr uint64_t chatPeriodMs = 475;
constexpr uint64_t logPeriodMs = 1000;

// Deadlines and marks that live in the main loop, not in the room.
struct LoopState {
    uint64_t nextTick;
    uint64_t slowDeadline;
    uint64_t nextChat;
    uint32_t chatBroadcast;  // room chat sequence last broadcast
    uint64_t nextLog;
};

// One tick: drop silent players, keep the host, then send every player the World snapshot and
// whatever scene data is due, in a fixed order. Sets loop.nextTick to now + 33.
void tick(platform::Socket socket, uint64_t now, LoopState& loop);
// Sends the chat log to every player when it changed or 475 ms have passed.
void broadcastChat(platform::Socket socket, uint64_t now, LoopState& loop);
// Once a second, one console line per player.
void logPlayers(uint64_t now, LoopState& loop);
// Reads up to 128 datagrams from the room socket and hands each to handle.
void receiveDatagrams(platform::Socket socket, uint64_t now);

}  // namespace mp
