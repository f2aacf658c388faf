// KRVRelay: a public relay for rooms started with "--relay-room". Single-threaded: one control
// port for room servers and one public port per room, all non-blocking, read in turn.
#include <cstdio>
#include <cstdlib>

#include "connectivity/RelayFrame.h"
#include "platform/Clock.h"
#include "platform/Net.h"
#include "tools/relay/Relay.h"

using namespace mp;

namespace {

// 4 << 20 is 4 MiB for the control socket, which carries the frames of every room server; each
// room socket gets 256 << 10, 256 KiB.
constexpr int controlReceiveBufferBytes = 4 << 20;
constexpr int roomReceiveBufferBytes = 256 << 10;
// Caps on datagrams read per socket in one pass, so control traffic and each room get a turn
// before the loop moves on.
constexpr int controlReadsPerPass = 256;
constexpr int roomReadsPerPass = 64;  // a busy room cannot hold the loop from the others
// An idle pass sleeps at most 50 ms, and expiry runs at most once every 1000 ms of tickCount.
constexpr uint32_t idleWaitMs = 50;
constexpr uint64_t expirePeriodMs = 1000;

// Passed to the core as RelayIo::openRoomSocket; the buffer is set only when the bind worked, and
// invalidSocket is returned as is so openRoom can try another port.
platform::Socket openRoomSocket(uint32_t ip, uint16_t port) {
    platform::Socket socket = platform::openUdp(ip, port);
    if (socket != platform::invalidSocket)
        platform::setReceiveBuffer(socket, roomReceiveBufferBytes);
    return socket;
}

// Flushes after every line so each room event shows at once even when stdout is a pipe or file.
void logLine(const char* line) {
    std::fputs(line, stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    relay::RelayOptions options;
    const char* problem = nullptr;
    // Exit codes: 0 after help, 2 for refused options (with the usage text), 1 when networking,
    // the control bind or relayStart fails.
    switch (relay::parseRelayOptions(argc, argv, std::getenv("KRVRELAY_KEY"), options, problem)) {
        case relay::OptionsResult::help:
            std::fputs(relay::relayUsageText, stdout);
            return 0;
        case relay::OptionsResult::refused:
            std::fprintf(stderr, "KRVRelay: %s\n%s", problem, relay::relayUsageText);
            return 2;
        case relay::OptionsResult::ok:
            break;
    }
    if (!platform::startNetworking())
        return 1;

    // Opened before relayStart because the core keeps this socket and sends every frame to room
    // servers through it.
    const platform::Socket control = platform::openUdp(options.listen.ip, options.listen.port);
    if (control == platform::invalidSocket) {
        std::fprintf(stderr, "KRVRelay: cannot bind UDP port %u (error %d)\n", unsigned(options.listen.port),
                     platform::lastNetErrorCode());
        return 1;
    }
    platform::setReceiveBuffer(control, controlReceiveBufferBytes);

    const relay::RelayIo io{&openRoomSocket, &platform::closeSocket, &platform::sendTo, &logLine};
    // relayStart returns false only when its random challenge key cannot be drawn.
    if (!relay::relayStart(options, control, io)) {
        std::fputs("KRVRelay: random number source unavailable\n", stderr);
        return 1;
    }

    // 16 bytes hold the longest dotted quad, 15 characters, plus its terminator.
    char listenText[16], advertiseText[16];
    platform::formatIpv4(options.listen.ip, listenText);
    platform::formatIpv4(options.advertise, advertiseText);
    std::printf("KRVRelay on %s:%u | rooms on ports %u-%u advertised as %s | up to %d rooms\n", listenText,
                unsigned(options.listen.port), unsigned(options.firstPort), unsigned(options.lastPort), advertiseText,
                options.rooms);
    std::fflush(stdout);

    // One static buffer serves every receive: each callback finishes with the datagram before the
    // next receive overwrites it.
    static uint8_t buffer[relayMaxFrame];
    static platform::Socket waitList[1 + relay::maxRooms];
    // Zero makes the first pass run relayExpire at once, which then sets the next deadline.
    uint64_t nextExpire = 0;
    for (;;) {
        // Read once per pass, so every datagram handled in a pass and the expiry check share one
        // timestamp.
        const uint64_t now = platform::tickCount();
        int moved = platform::receiveBatch(control, controlReadsPerPass, buffer, sizeof buffer,
                              [&](size_t length, const platform::SocketAddress& from) {
                                  relay::relayControlDatagram(buffer, length, from, now);
                              });
        // A room opened by a control datagram earlier in this pass is already read in the same
        // pass; closed slots are skipped.
        for (int room = 0; room < relay::relayRoomSlots(); ++room) {
            if (!relay::relayRoomOpen(room))
                continue;
            moved += platform::receiveBatch(relay::relayRoomSocket(room), roomReadsPerPass, buffer, sizeof buffer,
                               [&](size_t length, const platform::SocketAddress& from) {
                                   relay::relayGuestDatagram(room, buffer, length, from, now);
                               });
        }
        if (now >= nextExpire) {
            relay::relayExpire(now);
            nextExpire = now + expirePeriodMs;
        }
        // The loop sleeps only when the whole pass moved nothing; otherwise it goes round again at
        // once to drain queued datagrams.
        if (moved == 0) {
            // The wait list is rebuilt each time because rooms open and close between passes;
            // control always comes first.
            size_t count = 0;
            waitList[count++] = control;
            for (int room = 0; room < relay::relayRoomSlots(); ++room)
                if (relay::relayRoomOpen(room))
                    waitList[count++] = relay::relayRoomSocket(room);
            platform::waitReadable(waitList, count, idleWaitMs);
        }
    }
}
