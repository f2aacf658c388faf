// Feeds arbitrary console input (any bytes, any line lengths) to the operator console of a room
// with players, and checks that every line gets exactly one answer or carries out its command.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "server/Bans.h"
#include "server/Console.h"
#include "server/Events.h"
#include "server/Membership.h"
#include "server/Room.h"
#include "server/Send.h"

using namespace mp;

namespace {

bool discard(platform::Socket, const void*, size_t, const platform::SocketAddress&) { return true; }
size_t answered = 0;
void countAnswer(const char* line) {
    if (line == nullptr || std::strchr(line, '\n') == nullptr)
        std::abort();  // every answer is a whole line
    ++answered;
}

void seedRoom(uint64_t now) {
    resetRoom();
    room.modeName = "Loopback";
    room.port = 27920;
    room.startedAt = now - 5000;
    for (int i = 0; i < 4; ++i) {
        Peer& peer = peers[i];
        peer.token = 0x1000u + uint64_t(i);
        peer.address = {platform::ipv4(127, 0, 0, uint8_t(1 + i)), uint16_t(40000 + i)};
        peer.id = uint32_t(i + 1);
        peer.trusted = i == 0;
        peer.lastSeen = now;
        std::memcpy(peer.name, "player", 7);
    }
    room.nextId = 4;
    selectHost();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setSendHook(&discard);
    setEventSink(&countAnswer);  // a kick or ban is answered by the player's leave line
    const uint64_t now = 10'000'000;
    seedRoom(now);
    ConsoleLines lines{};
    size_t commands = 0;
    auto run = [&](const ConsoleCommand& command) {
        ++commands;
        runConsoleCommand(command, now, &countAnswer);
        if (count() > 4)
            std::abort();
    };
    // Arbitrary chunking, as a pipe may deliver it: the first byte of each chunk is its length.
    size_t at = 0;
    while (at < size) {
        size_t chunk = data[at++] % 64;
        if (chunk > size - at)
            chunk = size - at;
        feedConsole(lines, reinterpret_cast<const char*>(data + at), chunk, run);
        at += chunk;
    }
    finishConsole(lines, run);
    if (answered < commands)
        std::abort();
    answered = 0;
    clearBans();
    return 0;
}
