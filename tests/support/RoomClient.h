#pragma once
// A small UDP room client for tests, benchmarks and load runs: handshake, state, chat, start.
#include <cstddef>
#include <cstdint>

#include "platform/Net.h"
#include "protocol/Packets.h"
#include "protocol/Tag.h"

namespace mp::test {

struct RoomClient {
    platform::Socket socket = platform::invalidSocket;
    platform::SocketAddress server{};
    char name[playerNameSize] = {};
    uint64_t joinNonce = 0;
    uint64_t token = 0;
    uint32_t id = 0;
    uint32_t stateSequence = 0;
    uint32_t chatSequence = 0;
    World world{};              // last World received (tick sequence 0: none yet)
    uint32_t worldsReceived = 0;
    uint32_t lastAcked = 0;     // last chat sequence acknowledged
    ChatLogPacket chatLog{};
    ChatPacket lastChat{};      // the line most recently said, for repeating until acknowledged
};

// Binds a loopback socket for the client; false when no socket could be opened.
bool openClient(RoomClient& client, const platform::SocketAddress& server, const char* name);
void closeClient(RoomClient& client);

// Hello, challenge, proof (with hostCode when given). Returns the kind of the answer (4 admitted,
// 8 room full, 34 host code refused) or 0 when no answer came within timeoutMs.
uint16_t joinRoom(RoomClient& client, const Tag* hostCode, uint32_t timeoutMs);

// Each advances the client's own sequence and sends one packet.
bool sendState(RoomClient& client, const Pose& pose);
bool sendLeave(RoomClient& client);
bool sendChat(RoomClient& client, const char* text);
// Repeats the last line with the same sequence (as a client does until it is acknowledged).
bool resendChat(RoomClient& client);
bool sendStart(RoomClient& client, uint8_t map, bool storyMode, bool friendlyFire);
bool sendRaw(RoomClient& client, const void* data, size_t length);

// Receives one datagram, waiting at most timeoutMs. Files World, chat log and acknowledgements
// that carry the client's token. Returns the datagram's kind (0 for anything else) or -1 on time-out.
int receiveOne(RoomClient& client, uint8_t* buffer, size_t capacity, uint32_t timeoutMs);
// Receives until a packet of kind arrives (copied into out when given) or timeoutMs pass.
bool waitForKind(RoomClient& client, uint16_t kind, void* out, size_t size, uint32_t timeoutMs);
// Reads whatever is waiting without blocking; returns the number of datagrams read.
int drain(RoomClient& client);

// An active pose on map at a position.
Pose activePose(uint8_t map, float x, float y, float z);

}  // namespace mp::test
