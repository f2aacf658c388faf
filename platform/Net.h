#pragma once
#include <cstddef>
#include <cstdint>

namespace mp::platform {

// An IPv4 socket address: ip exactly as it sits in the socket address (network byte order),
// port as a plain number.
struct SocketAddress {
    uint32_t ip = 0;
    uint16_t port = 0;
    friend bool operator==(const SocketAddress&, const SocketAddress&) = default;
};

// ip (network order) from four dotted octets, and back.
constexpr uint32_t ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return uint32_t(a) | uint32_t(b) << 8 | uint32_t(c) << 16 | uint32_t(d) << 24;
}
constexpr uint8_t octet(uint32_t ip, int index) { return uint8_t(ip >> (8 * index)); }
constexpr uint32_t loopbackIp = ipv4(127, 0, 0, 1);
constexpr uint32_t anyIp = 0;
constexpr uint32_t broadcastIp = 0xFFFFFFFFu;

// Dotted text of ip into out (at least 16 bytes).
void formatIpv4(uint32_t ip, char out[16]);
// Strict dotted-decimal IPv4 parser (four decimal parts 0..255, nothing else).
bool parseIpv4(const char16_t* text, uint32_t& ip);
bool parseIpv4(const char* text, uint32_t& ip);

using Socket = intptr_t;
constexpr Socket invalidSocket = -1;

// Why a send or receive did not move a datagram; callers stay portable with these.
enum class NetError : uint8_t { none, wouldBlock, messageTooLong, connectionReset, other };

// Starts the socket library (a no-op outside Windows).
bool startNetworking();
void stopNetworking();
// Code of the last socket error for messages ("Winsock %d" on every system).
int lastNetErrorCode();

// UDP socket with exclusive address use, bound to ip:port (port 0: ephemeral), non-blocking.
// invalidSocket on any failure (nothing is left open).
Socket openUdp(uint32_t ip, uint16_t port);
bool setBroadcast(Socket socket, bool on);
bool setReceiveBuffer(Socket socket, int bytes);
// The address the socket is bound to.
bool localAddress(Socket socket, SocketAddress& out);
void closeSocket(Socket socket);

// One datagram; true when all length bytes left in one call.
bool sendTo(Socket socket, const void* data, size_t length, const SocketAddress& to);
// One datagram into buffer. Returns its length, or -1 with error set (wouldBlock when none waits).
// A datagram longer than capacity is reported as messageTooLong and discarded.
long receiveFrom(Socket socket, void* buffer, size_t capacity, SocketAddress& from, NetError& error);

// Fixes the peer of a UDP socket: it then sends only there with sendConnected and receives only
// from there.
bool connectUdp(Socket socket, const SocketAddress& to);
// One datagram to the connected peer; true when all length bytes left in one call.
bool sendConnected(Socket socket, const void* data, size_t length);

// Waits up to timeoutMs until at least one of the sockets has a datagram waiting (or an error to
// report). True when one is ready; false on time-out, error or more than maxWaitSockets sockets.
constexpr size_t maxWaitSockets = 512;
bool waitReadable(const Socket* sockets, size_t count, uint32_t timeoutMs);

// Reads up to limit datagrams into buffer and hands each to deliver(length, from); returns how many
// arrived. An oversized datagram or a report of an unreachable peer says nothing about the ones
// behind it and is skipped; any other error ends the batch.
template <class Deliver>
int receiveBatch(Socket socket, int limit, uint8_t* buffer, size_t capacity, Deliver&& deliver) {
    int moved = 0;
    for (int i = 0; i < limit; ++i) {
        SocketAddress from;
        NetError error = NetError::none;
        const long got = receiveFrom(socket, buffer, capacity, from, error);
        if (got < 0) {
            if (error == NetError::messageTooLong || error == NetError::connectionReset)
                continue;
            break;
        }
        ++moved;
        deliver(size_t(got), from);
    }
    return moved;
}

// The local address the system would use towards to: connects a UDP socket, which sends nothing,
// and reads its bound address. 0 on failure.
uint32_t localAddressToward(const SocketAddress& to);

// Whether the best route to ip is a direct, on-link one (no gateway).
bool onLinkRoute(uint32_t ip);

// TCP, blocking with per-operation time limits (skin sharing).
Socket tcpListen(uint32_t ip, uint16_t port, int backlog);
// Waits up to timeoutMs for a connection; invalidSocket on time-out or error.
Socket tcpAccept(Socket listener, uint32_t timeoutMs, SocketAddress& from);
Socket tcpConnect(const SocketAddress& to, uint32_t timeoutMs);
bool setTimeouts(Socket socket, uint32_t receiveMs, uint32_t sendMs);
// Sends or receives exactly length bytes; false on error, time-out or (receive) an early close.
bool sendAll(Socket socket, const void* data, size_t length);
bool receiveAll(Socket socket, void* buffer, size_t length);
// One send or receive call: how many bytes moved (at least 1), 0 when the peer closed (receive),
// -1 on error or time-out. Callers that bound a whole exchange look at the clock between calls.
long sendSome(Socket socket, const void* data, size_t length);
long receiveSome(Socket socket, void* buffer, size_t capacity);
// Stops sending (graceful close of our half).
void shutdownSend(Socket socket);

}  // namespace mp::platform
