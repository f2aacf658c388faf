// KRVRelay's control socket: frames from room servers (or anyone). The input is a run of records,
// each [flags][length: 2 bytes][bytes]. Flags: bit 0 re-signs the frame with the relay key; bit 1
// sets its link id to one of four (bits 2-3); bit 4 puts the last challenge the relay sent into its
// payload, so rooms really open; bit 5 sends from a second address; bit 6 advances the clock by
// 5 s; bit 7 runs the expiry.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzRecords.h"

#include "connectivity/RelayFrame.h"
#include "protocol/Credentials.h"
#include "tools/relay/Relay.h"

namespace {

namespace relay = mp::relay;
using mp::platform::SocketAddress;

constexpr mp::Tag key{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
uint8_t lastChallenge[16];

mp::platform::Socket openRoomSocket(uint32_t, uint16_t port) { return mp::platform::Socket(port); }
void closeRoomSocket(mp::platform::Socket) {}
bool sendTo(mp::platform::Socket, const void* data, size_t length, const SocketAddress&) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    fuzz::touch(bytes, length);
    // Keep the challenge so a later record can answer it.
    if (length == mp::relayOverhead + 16 && bytes[5] == mp::relayChallenge)
        std::memcpy(lastChallenge, bytes + 30, 16);
    return true;
}
void logLine(const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    relay::RelayOptions options;
    options.listen = {mp::platform::loopbackIp, 39000};
    options.key = key;
    options.advertise = mp::platform::ipv4(198, 51, 99, 1);
    options.firstPort = 40000;
    options.lastPort = 40003;
    options.rooms = 4;
    if (!relay::relayStart(options, 3, {&openRoomSocket, &closeRoomSocket, &sendTo, &logLine}))
        return 0;
    std::memset(lastChallenge, 0, sizeof lastChallenge);
    uint64_t now = 1000000;
    static uint8_t frame[2048];
    size_t at = 0;
    fuzz::Record record;
    while (fuzz::nextRecord(data, size, at, record)) {
        const uint8_t flags = record.flags;
        const size_t length = record.length < sizeof frame ? record.length : sizeof frame;
        std::memcpy(frame, record.bytes, length);
        if (flags & 64)
            now += 5000;
        if ((flags & 2) && length >= 16) {
            const uint64_t linkId = 0x1000 + ((flags >> 2) & 3);
            std::memcpy(frame + 8, &linkId, sizeof linkId);
        }
        if ((flags & 16) && length >= mp::relayOverhead + 16)
            std::memcpy(frame + 30, lastChallenge, 16);
        if ((flags & 1) && length >= mp::relayOverhead) {
            const mp::Tag tag = mp::authBytes(key, frame, length - mp::tagSize);
            std::memcpy(frame + length - mp::tagSize, tag.bytes, mp::tagSize);
        }
        const SocketAddress from{mp::platform::loopbackIp, uint16_t((flags & 32) ? 5001 : 5000)};
        relay::relayControlDatagram(frame, length, from, now);
        if (flags & 128)
            relay::relayExpire(now);
        if (relay::relayOpenRooms() > options.rooms)
            __builtin_trap();
    }
    relay::relayShutdown();
    return 0;
}
