// KRVRelay's cost per forwarded datagram against the bare socket calls it makes for it, measured
// over real loopback sockets in one run, and the share of one core that a full room's traffic
// takes. Only the relay's side is timed: what the guests and the room server send and read is
// done with the clock paused.
#include <benchmark/benchmark.h>

#include <cstring>

#include "connectivity/RelayFrame.h"
#include "tools/relay/Relay.h"

namespace {

using mp::platform::Socket;
using mp::platform::SocketAddress;
namespace relay = mp::relay;

constexpr mp::Tag key{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
constexpr int guests = 8;
constexpr int batch = 32;
constexpr uint64_t linkId = 0xBEEF;

Socket openSocket() {
    const Socket socket = mp::platform::openUdp(mp::platform::loopbackIp, 0);
    mp::platform::setReceiveBuffer(socket, 4 << 20);
    return socket;
}

SocketAddress addressOf(Socket socket) {
    SocketAddress address;
    mp::platform::localAddress(socket, address);
    return address;
}

// Waits for one datagram (the set-up only).
long receiveWaiting(Socket socket, uint8_t* buffer, size_t capacity, SocketAddress& from) {
    for (int tries = 0; tries < 100; ++tries) {
        mp::platform::NetError error;
        const long got = mp::platform::receiveFrom(socket, buffer, capacity, from, error);
        if (got >= 0)
            return got;
        mp::platform::waitReadable(&socket, 1, 10);
    }
    return -1;
}

// One room on a relay core, a room server and eight guests, all on loopback sockets.
struct Bench {
    bool ready = false;
    Socket control, server, roomSocket;
    SocketAddress controlAddress, serverAddress, roomAddress;
    Socket guest[guests];
    SocketAddress guestAddress[guests], presented[guests];
    int room = 0;
    uint64_t serverCounter = 0;
    uint64_t now = 1000000;
    uint8_t buffer[2048];

    bool setUp() {
        control = openSocket();
        server = openSocket();
        controlAddress = addressOf(control);
        serverAddress = addressOf(server);
        relay::RelayOptions options;
        options.listen = {mp::platform::loopbackIp, controlAddress.port};
        options.key = key;
        options.advertise = mp::platform::ipv4(198, 51, 99, 1);
        // Any free port will do for the one room.
        const Socket probe = openSocket();
        options.firstPort = options.lastPort = addressOf(probe).port;
        mp::platform::closeSocket(probe);
        options.rooms = 1;
        const relay::RelayIo io{[](uint32_t ip, uint16_t port) {
                                    const Socket socket = mp::platform::openUdp(ip, port);
                                    mp::platform::setReceiveBuffer(socket, 4 << 20);
                                    return socket;
                                },
                                &mp::platform::closeSocket, &mp::platform::sendTo, [](const char*) {}};
        if (!relay::relayStart(options, control, io))
            return false;

        const uint8_t zeros[16] = {};
        if (!fromServer(mp::relayRegister, zeros, 16, {}))
            return false;
        SocketAddress from;
        if (receiveWaiting(server, buffer, sizeof buffer, from) != 62)
            return false;
        uint8_t challenge[16];
        std::memcpy(challenge, buffer + 30, 16);
        if (!fromServer(mp::relayAnswer, challenge, 16, {}))
            return false;
        if (receiveWaiting(server, buffer, sizeof buffer, from) != 46)
            return false;
        mp::RelayFrameView endpoint;
        if (!mp::readRelayFrame(buffer, 46, endpoint) || endpoint.header.type != mp::relayEndpoint)
            return false;
        roomSocket = relay::relayRoomSocket(room);
        roomAddress = {mp::platform::loopbackIp, endpoint.header.guestPort};

        for (int i = 0; i < guests; ++i) {
            guest[i] = openSocket();
            guestAddress[i] = addressOf(guest[i]);
            uint8_t hello[40] = {'K', 'R', 'V', 'P', 23, 0, 3, 0};
            mp::platform::sendTo(guest[i], hello, sizeof hello, roomAddress);
            if (relayGuestPass(1) != 1)
                return false;
            if (receiveWaiting(server, buffer, sizeof buffer, from) != 86)
                return false;
            mp::RelayFrameView wrapped;
            if (!mp::readRelayFrame(buffer, 86, wrapped))
                return false;
            presented[i] = mp::relayGuest(wrapped.header);
        }
        return true;
    }

    // A frame from the room server, handed straight to the core (set-up only).
    bool fromServer(uint8_t type, const void* payload, size_t length, SocketAddress guestField) {
        uint8_t frame[mp::relayMaxFrame];
        const size_t frameLength =
            mp::buildRelayFrame(key, type, linkId, ++serverCounter, guestField, payload, length, frame, sizeof frame);
        if (frameLength == 0)
            return false;
        relay::relayControlDatagram(frame, frameLength, serverAddress, now);
        return true;
    }

    // The room server sends a frame for a guest to the relay's control socket.
    void serverSends(int toGuest, size_t length) {
        uint8_t payload[mp::relayMaxPayload] = {'K', 'R', 'V', 'P', 23, 0, 6, 0};
        uint8_t frame[mp::relayMaxFrame];
        const size_t frameLength = mp::buildRelayFrame(key, mp::relayToGuest, linkId, ++serverCounter,
                                                       presented[toGuest], payload, length, frame, sizeof frame);
        mp::platform::sendTo(server, frame, frameLength, controlAddress);
    }

    // What the relay does with up to count datagrams waiting on its sockets.
    int relayGuestPass(int count) {
        int moved = 0;
        for (int i = 0; i < count; ++i) {
            SocketAddress from;
            mp::platform::NetError error;
            const long got = mp::platform::receiveFrom(roomSocket, buffer, sizeof buffer, from, error);
            if (got < 0)
                break;
            now += 10;  // as if the datagrams came from many guests over time: no limit is met
            relay::relayGuestDatagram(room, buffer, size_t(got), from, now);
            ++moved;
        }
        return moved;
    }
    int relayControlPass(int count) {
        int moved = 0;
        for (int i = 0; i < count; ++i) {
            SocketAddress from;
            mp::platform::NetError error;
            const long got = mp::platform::receiveFrom(control, buffer, sizeof buffer, from, error);
            if (got < 0)
                break;
            now += 1;
            relay::relayControlDatagram(buffer, size_t(got), from, now);
            ++moved;
        }
        return moved;
    }

    // The same socket calls without the relay's work: read, and send a datagram of the size the
    // relay would send.
    int bareGuestPass(int count) {
        int moved = 0;
        for (int i = 0; i < count; ++i) {
            SocketAddress from;
            mp::platform::NetError error;
            const long got = mp::platform::receiveFrom(roomSocket, buffer, sizeof buffer, from, error);
            if (got < 0)
                break;
            mp::platform::sendTo(control, buffer, size_t(got) + mp::relayOverhead, serverAddress);
            ++moved;
        }
        return moved;
    }
    int bareControlPass(int count) {
        int moved = 0;
        for (int i = 0; i < count; ++i) {
            SocketAddress from;
            mp::platform::NetError error;
            const long got = mp::platform::receiveFrom(control, buffer, sizeof buffer, from, error);
            if (got < 0)
                break;
            mp::platform::sendTo(roomSocket, buffer + mp::relayHeaderSize, size_t(got) - mp::relayOverhead,
                                 guestAddress[0]);
            ++moved;
        }
        return moved;
    }

    void drain(Socket socket, int count) {
        uint8_t scratch[2048];
        for (int i = 0; i < count; ++i) {
            SocketAddress from;
            mp::platform::NetError error;
            if (mp::platform::receiveFrom(socket, scratch, sizeof scratch, from, error) < 0)
                break;
        }
    }
};

Bench& bench() {
    static Bench instance;
    if (!instance.ready)
        instance.ready = instance.setUp();
    return instance;
}

// A guest's datagram of range(1) bytes to the room server: range(0) 0 = bare socket calls, 1 = relay.
void BM_GuestToServer(benchmark::State& state) {
    Bench& b = bench();
    if (!b.ready)
        return state.SkipWithError("set-up failed");
    const bool relayed = state.range(0) == 1;
    const size_t length = size_t(state.range(1));
    uint8_t datagram[mp::relayMaxPayload] = {'K', 'R', 'V', 'P', 23, 0, 5, 0};
    int64_t moved = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < batch; ++i)
            mp::platform::sendTo(b.guest[i % guests], datagram, length, b.roomAddress);
        state.ResumeTiming();
        const int done = relayed ? b.relayGuestPass(batch) : b.bareGuestPass(batch);
        state.PauseTiming();
        moved += done;
        b.drain(b.server, batch);
        state.ResumeTiming();
    }
    if (moved != int64_t(state.iterations()) * batch)
        state.SkipWithError("datagrams went missing");
    state.SetItemsProcessed(moved);
    state.SetLabel(relayed ? "relay" : "bare socket calls");
}

// The room server's datagram of range(1) bytes to a guest.
void BM_ServerToGuest(benchmark::State& state) {
    Bench& b = bench();
    if (!b.ready)
        return state.SkipWithError("set-up failed");
    const bool relayed = state.range(0) == 1;
    const size_t length = size_t(state.range(1));
    int64_t moved = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < batch; ++i)
            b.serverSends(0, length);
        state.ResumeTiming();
        const int done = relayed ? b.relayControlPass(batch) : b.bareControlPass(batch);
        state.PauseTiming();
        moved += done;
        b.drain(b.guest[0], batch);
        state.ResumeTiming();
    }
    if (moved != int64_t(state.iterations()) * batch)
        state.SkipWithError("datagrams went missing");
    state.SetItemsProcessed(moved);
    state.SetLabel(relayed ? "relay" : "bare socket calls");
}

// One recipient's share of one tick of a full room (8 guests in a started match): the guest sends
// its state (190 bytes), rig (997) and actions (1148); the server sends it the World (1018), the 7
// other players' rigs (997) and actions (1148), two hunter groups (1121) and a world-object batch
// (1033). 8 of these make a tick and 30 ticks a second, so rooms per core = 1 s / (240 × time).
void BM_FullRoomTickShare(benchmark::State& state) {
    Bench& b = bench();
    if (!b.ready)
        return state.SkipWithError("set-up failed");
    const bool relayed = state.range(0) == 1;
    const size_t up[] = {190, 997, 1148};
    size_t down[18] = {1018};
    for (int i = 1; i <= 7; ++i)
        down[i] = 997;
    for (int i = 8; i <= 14; ++i)
        down[i] = 1148;
    down[15] = down[16] = 1121;
    down[17] = 1033;
    uint8_t datagram[mp::relayMaxPayload] = {'K', 'R', 'V', 'P', 23, 0, 5, 0};
    int64_t moved = 0;
    int recipient = 0;
    for (auto _ : state) {
        state.PauseTiming();
        recipient = (recipient + 1) % guests;
        for (size_t length : up)
            mp::platform::sendTo(b.guest[recipient], datagram, length, b.roomAddress);
        for (size_t length : down)
            b.serverSends(recipient, length);
        state.ResumeTiming();
        int done = relayed ? b.relayGuestPass(3) : b.bareGuestPass(3);
        done += relayed ? b.relayControlPass(18) : b.bareControlPass(18);
        state.PauseTiming();
        moved += done;
        b.drain(b.server, 3);
        b.drain(b.guest[recipient], 18);
        b.drain(b.guest[0], 18);
        state.ResumeTiming();
    }
    if (moved != int64_t(state.iterations()) * 21)
        state.SkipWithError("datagrams went missing");
    state.SetItemsProcessed(moved);
    // Room-seconds of traffic handled per second of the relay's own time: rooms one core carries.
    state.counters["rooms_per_core"] =
        benchmark::Counter(double(state.iterations()) / 240.0, benchmark::Counter::kIsRate);
    state.SetLabel(relayed ? "relay" : "bare socket calls");
}

BENCHMARK(BM_GuestToServer)->ArgsProduct({{0, 1}, {190, 1148}});
BENCHMARK(BM_ServerToGuest)->ArgsProduct({{0, 1}, {190, 1148}});
BENCHMARK(BM_FullRoomTickShare)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
