#include "platform/Net.h"

#include <cstring>

#include "platform/Clock.h"
#include "platform/win32/WindowsHeaders.h"

namespace mp::platform {

namespace {

static_assert(sizeof(SOCKET) == sizeof(Socket), "a socket handle travels as a Socket");
static_assert(Socket(INVALID_SOCKET) == invalidSocket, "the invalid handles agree");

constexpr size_t largestChunk = 0x7FFFFFFFu;

SOCKET native(Socket socket) { return SOCKET(socket); }

sockaddr_in toSockaddr(uint32_t ip, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ip;
    address.sin_port = htons(port);
    return address;
}

bool fromSockaddr(const sockaddr_storage& storage, int length, SocketAddress& out) {
    if (length < int(sizeof(sockaddr_in)) || storage.ss_family != AF_INET)
        return false;
    sockaddr_in address;
    std::memcpy(&address, &storage, sizeof address);
    out.ip = address.sin_addr.s_addr;
    out.port = ntohs(address.sin_port);
    return true;
}

// An IPv4 socket that a started child process does not inherit. Systems before Windows 7 SP1 do not
// know the no-inherit flag and refuse it; there the socket is made without it. Overlapped, like
// socket()'s, so that the send and receive time limits apply.
SOCKET openSocket(int type, int protocol) {
    SOCKET socket = WSASocketW(AF_INET, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET && WSAGetLastError() == WSAEINVAL)
        socket = WSASocketW(AF_INET, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED);
    return socket;
}

// Closes without disturbing the socket error, so lastNetErrorCode still tells why an open failed.
void closeKeepingError(SOCKET socket) {
    int saved = WSAGetLastError();
    closesocket(socket);
    WSASetLastError(saved);
}

bool setNonBlocking(SOCKET socket, bool on) {
    u_long mode = on ? 1 : 0;
    return ioctlsocket(socket, FIONBIO, &mode) == 0;
}

bool setFlag(SOCKET socket, int level, int option, bool on) {
    BOOL value = on ? TRUE : FALSE;
    return setsockopt(socket, level, option, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

// Waits up to timeoutMs until socket is readable (or, with writable, until a connect attempt has an
// outcome). True when it is ready; false on error or time-out (the socket error is then WSAETIMEDOUT).
bool waitFor(SOCKET socket, bool writable, uint32_t timeoutMs) {
    uint64_t deadline = tickCount() + timeoutMs;
    for (;;) {
        uint64_t now = tickCount();
        uint64_t remaining = now >= deadline ? 0 : deadline - now;
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(socket, &ready);
        // A connect attempt that fails is reported among the exceptions, not as writable.
        fd_set failed;
        FD_ZERO(&failed);
        FD_SET(socket, &failed);
        timeval limit{long(remaining / 1000u), long(remaining % 1000u) * 1000};
        int count = select(0, writable ? nullptr : &ready, writable ? &ready : nullptr, writable ? &failed : nullptr,
                           &limit);
        if (count == SOCKET_ERROR)
            return false;
        if (count > 0)
            return true;
        if (remaining == 0) {
            WSASetLastError(WSAETIMEDOUT);
            return false;
        }
    }
}

}  // namespace

bool startNetworking() {
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return false;
    if (data.wVersion != MAKEWORD(2, 2)) {
        WSACleanup();
        return false;
    }
    return true;
}

void stopNetworking() { WSACleanup(); }

int lastNetErrorCode() { return WSAGetLastError(); }

Socket openUdp(uint32_t ip, uint16_t port) {
    SOCKET socket = openSocket(SOCK_DGRAM, IPPROTO_UDP);
    if (socket == INVALID_SOCKET)
        return invalidSocket;
    // Exclusive address use: no other socket can bind the same port, with or without address reuse.
    sockaddr_in address = toSockaddr(ip, port);
    if (!setFlag(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, true) ||
        bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        !setNonBlocking(socket, true)) {
        closeKeepingError(socket);
        return invalidSocket;
    }
    return Socket(socket);
}

bool setBroadcast(Socket socket, bool on) { return setFlag(native(socket), SOL_SOCKET, SO_BROADCAST, on); }

bool setReceiveBuffer(Socket socket, int bytes) {
    if (bytes < 0)
        return false;
    return setsockopt(native(socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes) ==
           0;
}

bool localAddress(Socket socket, SocketAddress& out) {
    sockaddr_storage storage{};
    int length = sizeof storage;
    if (getsockname(native(socket), reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return false;
    return fromSockaddr(storage, length, out);
}

void closeSocket(Socket socket) {
    if (socket != invalidSocket)
        closesocket(native(socket));
}

bool sendTo(Socket socket, const void* data, size_t length, const SocketAddress& to) {
    if (length > largestChunk || (data == nullptr && length != 0))
        return false;
    sockaddr_in address = toSockaddr(to.ip, to.port);
    int sent = sendto(native(socket), static_cast<const char*>(data), int(length), 0,
                      reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return sent != SOCKET_ERROR && size_t(sent) == length;
}

long receiveFrom(Socket socket, void* buffer, size_t capacity, SocketAddress& from, NetError& error) {
    from = SocketAddress{};
    if (buffer == nullptr)
        capacity = 0;
    int room = capacity > largestChunk ? int(largestChunk) : int(capacity);
    sockaddr_storage storage{};
    int addressLength = sizeof storage;
    int got = recvfrom(native(socket), static_cast<char*>(buffer), room, 0, reinterpret_cast<sockaddr*>(&storage),
                       &addressLength);
    if (got == SOCKET_ERROR) {
        // A datagram longer than the buffer arrives cut short and its rest is gone.
        int code = WSAGetLastError();
        if (code == WSAEWOULDBLOCK)
            error = NetError::wouldBlock;
        else if (code == WSAEMSGSIZE)
            error = NetError::messageTooLong;
        else if (code == WSAECONNRESET)
            error = NetError::connectionReset;
        else
            error = NetError::other;
        return -1;
    }
    if (!fromSockaddr(storage, addressLength, from)) {
        WSASetLastError(WSAEAFNOSUPPORT);
        error = NetError::other;
        return -1;
    }
    error = NetError::none;
    return long(got);
}

bool connectUdp(Socket socket, const SocketAddress& to) {
    sockaddr_in address = toSockaddr(to.ip, to.port);
    return connect(native(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool sendConnected(Socket socket, const void* data, size_t length) {
    if (length > largestChunk || (data == nullptr && length != 0))
        return false;
    int sent = send(native(socket), static_cast<const char*>(data), int(length), 0);
    return sent != SOCKET_ERROR && size_t(sent) == length;
}

bool waitReadable(const Socket* sockets, size_t count, uint32_t timeoutMs) {
    if (count > maxWaitSockets)
        return false;
    WSAPOLLFD entries[maxWaitSockets];
    for (size_t i = 0; i < count; ++i)
        entries[i] = WSAPOLLFD{native(sockets[i]), POLLRDNORM, 0};
    return WSAPoll(entries, ULONG(count), int(timeoutMs)) > 0;
}

uint32_t localAddressToward(const SocketAddress& to) {
    SOCKET socket = openSocket(SOCK_DGRAM, IPPROTO_UDP);
    if (socket == INVALID_SOCKET)
        return 0;
    // Connecting a UDP socket only picks a route and a source address; nothing is sent.
    sockaddr_in address = toSockaddr(to.ip, to.port);
    SocketAddress bound;
    bool ok = connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
              localAddress(Socket(socket), bound);
    closeKeepingError(socket);
    return ok ? bound.ip : 0;
}

Socket tcpListen(uint32_t ip, uint16_t port, int backlog) {
    SOCKET socket = openSocket(SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET)
        return invalidSocket;
    // No address-reuse option: on this system it would let another socket take over the port. The
    // listener does not block, so an accept never hangs on a connection that vanished after select.
    sockaddr_in address = toSockaddr(ip, port);
    if (bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(socket, backlog) != 0 || !setNonBlocking(socket, true)) {
        closeKeepingError(socket);
        return invalidSocket;
    }
    return Socket(socket);
}

Socket tcpAccept(Socket listener, uint32_t timeoutMs, SocketAddress& from) {
    from = SocketAddress{};
    uint64_t deadline = tickCount() + timeoutMs;
    for (;;) {
        uint64_t now = tickCount();
        uint32_t left = now >= deadline ? 0 : uint32_t(deadline - now);
        if (!waitFor(native(listener), false, left))
            return invalidSocket;
        sockaddr_storage storage{};
        int length = sizeof storage;
        SOCKET socket = accept(native(listener), reinterpret_cast<sockaddr*>(&storage), &length);
        if (socket == INVALID_SOCKET) {
            // The waiting connection was withdrawn before we took it: wait for another while time is left.
            int code = WSAGetLastError();
            if ((code == WSAEWOULDBLOCK || code == WSAECONNRESET) && left > 0)
                continue;
            return invalidSocket;
        }
        // The accepted socket inherits the listener's non-blocking mode; transfers block with limits.
        if (!setNonBlocking(socket, false) || !fromSockaddr(storage, length, from)) {
            closeKeepingError(socket);
            from = SocketAddress{};
            return invalidSocket;
        }
        return Socket(socket);
    }
}

Socket tcpConnect(const SocketAddress& to, uint32_t timeoutMs) {
    SOCKET socket = openSocket(SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET)
        return invalidSocket;
    sockaddr_in address = toSockaddr(to.ip, to.port);
    bool ok = setNonBlocking(socket, true);
    if (ok && connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ok = WSAGetLastError() == WSAEWOULDBLOCK && waitFor(socket, true, timeoutMs);
        if (ok) {
            int failure = 0;
            int length = sizeof failure;
            ok = getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&failure), &length) == 0;
            if (ok && failure != 0) {
                WSASetLastError(failure);
                ok = false;
            }
        }
    }
    // Transfers are small request/answer exchanges: no coalescing of small writes.
    ok = ok && setNonBlocking(socket, false) && setFlag(socket, IPPROTO_TCP, TCP_NODELAY, true);
    if (!ok) {
        closeKeepingError(socket);
        return invalidSocket;
    }
    return Socket(socket);
}

bool setTimeouts(Socket socket, uint32_t receiveMs, uint32_t sendMs) {
    // Milliseconds as a DWORD; 0 means no limit, as elsewhere.
    DWORD receive = receiveMs;
    DWORD send = sendMs;
    return setsockopt(native(socket), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&receive),
                      sizeof receive) == 0 &&
           setsockopt(native(socket), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&send), sizeof send) == 0;
}

bool sendAll(Socket socket, const void* data, size_t length) {
    if (data == nullptr && length != 0)
        return false;
    const auto* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < length) {
        size_t left = length - done;
        int chunk = left > largestChunk ? int(largestChunk) : int(left);
        int sent = send(native(socket), bytes + done, chunk, 0);
        if (sent == SOCKET_ERROR || sent <= 0)
            return false;
        done += size_t(sent);
    }
    return true;
}

bool receiveAll(Socket socket, void* buffer, size_t length) {
    if (buffer == nullptr && length != 0)
        return false;
    auto* bytes = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < length) {
        size_t left = length - done;
        int chunk = left > largestChunk ? int(largestChunk) : int(left);
        // 0 is the peer's orderly close before all bytes came.
        int got = recv(native(socket), bytes + done, chunk, 0);
        if (got == SOCKET_ERROR || got <= 0)
            return false;
        done += size_t(got);
    }
    return true;
}

long sendSome(Socket socket, const void* data, size_t length) {
    if (data == nullptr && length != 0)
        return -1;
    int chunk = length > largestChunk ? int(largestChunk) : int(length);
    int sent = send(native(socket), static_cast<const char*>(data), chunk, 0);
    return sent == SOCKET_ERROR ? -1 : long(sent);
}

long receiveSome(Socket socket, void* buffer, size_t capacity) {
    if (buffer == nullptr && capacity != 0)
        return -1;
    int chunk = capacity > largestChunk ? int(largestChunk) : int(capacity);
    int got = recv(native(socket), static_cast<char*>(buffer), chunk, 0);
    return got == SOCKET_ERROR ? -1 : long(got);
}

void shutdownSend(Socket socket) {
    if (socket != invalidSocket)
        shutdown(native(socket), SD_SEND);
}

}  // namespace mp::platform
