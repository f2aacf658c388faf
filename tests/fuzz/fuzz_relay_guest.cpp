// KRVRelay's room ports: guests' datagrams and the room server's datagrams for them. Two rooms are
// opened properly first. The input is a run of records, each [flags][length: 2 bytes][bytes].
// Flags bit 0 chooses the room; bits 1-2 the guest's source (loopback, public, inside the label
// range, or port 0); bit 3 turns the record into the room server's datagram for the guest last
// presented to it (bit 4: for a made-up address instead); bit 5 advances the clock by 3 s; bit 6
// runs the expiry.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzRecords.h"

#include "connectivity/RelayFrame.h"
#include "protocol/Credentials.h"
#include "tools/relay/Relay.h"

namespace {

namespace relay = mp::relay;
using mp::platform::ipv4;
using mp::platform::SocketAddress;

constexpr mp::Tag key{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
constexpr SocketAddress servers[2] = {{ipv4(127, 0, 0, 1), 5000}, {ipv4(127, 0, 0, 1), 5001}};
uint8_t lastChallenge[16];
SocketAddress lastPresented[2];

mp::platform::Socket openRoomSocket(uint32_t, uint16_t port) { return mp::platform::Socket(port); }
void closeRoomSocket(mp::platform::Socket) {}
bool sendTo(mp::platform::Socket socket, const void* data, size_t length, const SocketAddress& to) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    fuzz::touch(bytes, length);
    if (socket != 3) {
        // Towards a guest: only ever a datagram of 8..1200 bytes.
        if (length < 8 || length > 1200)
            __builtin_trap();
        return true;
    }
    if (length >= mp::relayOverhead && bytes[5] == mp::relayChallenge)
        std::memcpy(lastChallenge, bytes + 30, 16);
    if (length >= mp::relayOverhead && bytes[5] == mp::relayFromGuest) {
        SocketAddress presented;
        std::memcpy(&presented.ip, bytes + 24, 4);
        std::memcpy(&presented.port, bytes + 28, 2);
        // A guest is never presented under an address the room server would refuse.
        const uint8_t first = mp::platform::octet(presented.ip, 0);
        if (first == 127 || first == 0 || first >= 224 || presented.port == 0)
            __builtin_trap();
        lastPresented[to == servers[1] ? 1 : 0] = presented;
    }
    return true;
}
void logLine(const char*) {}

uint64_t counters[2];

void sendFrame(int room, uint8_t type, const void* payload, size_t length, SocketAddress guest, uint64_t now) {
    uint8_t frame[mp::relayMaxFrame];
    const size_t frameLength = mp::buildRelayFrame(key, type, 0x5000 + uint64_t(room), ++counters[room], guest, payload,
                                                   length, frame, sizeof frame);
    if (frameLength != 0)
        relay::relayControlDatagram(frame, frameLength, servers[room], now);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    relay::RelayOptions options;
    options.listen = {mp::platform::loopbackIp, 39000};
    options.key = key;
    options.advertise = ipv4(198, 51, 99, 1);
    options.firstPort = 40000;
    options.lastPort = 40001;
    options.rooms = 2;
    if (!relay::relayStart(options, 3, {&openRoomSocket, &closeRoomSocket, &sendTo, &logLine}))
        return 0;
    uint64_t now = 1000000;
    counters[0] = counters[1] = 0;
    lastPresented[0] = lastPresented[1] = SocketAddress{};
    const uint8_t zeros[16] = {};
    for (int room = 0; room < 2; ++room) {
        sendFrame(room, mp::relayRegister, zeros, 16, {}, now);
        sendFrame(room, mp::relayAnswer, lastChallenge, 16, {}, now);
    }
    if (relay::relayOpenRooms() != 2)
        __builtin_trap();

    const SocketAddress sources[4] = {
        {ipv4(127, 0, 0, 1), 6000}, {ipv4(198, 51, 99, 9), 6001}, {ipv4(10, 99, 0, 1), 6002}, {ipv4(127, 0, 0, 2), 0}};
    size_t at = 0;
    fuzz::Record record;
    while (fuzz::nextRecord(data, size, at, record)) {
        const uint8_t flags = record.flags;
        const uint8_t* bytes = record.bytes;
        const size_t length = record.length;
        const int room = flags & 1;
        if (flags & 32)
            now += 3000;
        if (flags & 8) {
            const SocketAddress to = (flags & 16) ? SocketAddress{ipv4(10, 99, 0, 2), 6000} : lastPresented[room];
            sendFrame(room, mp::relayToGuest, bytes, length, to, now);
        } else {
            // The two rooms took slots 0 and 1.
            relay::relayGuestDatagram(room, bytes, length, sources[(flags >> 1) & 3], now);
        }
        if (flags & 64)
            relay::relayExpire(now);
    }
    relay::relayShutdown();
    return 0;
}
