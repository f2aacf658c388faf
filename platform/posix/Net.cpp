/*
 * Wraps BSD sockets for IPv4 only. UDP sockets are non-blocking and carry datagrams. TCP listen,
 * accept and connect set up transfers that then run on blocking sockets bounded by per-socket
 * timeouts. SocketAddress carries the IP in network byte order and the port in host order. Errors
 * are left in errno, which lastNetErrorCode returns, so it must be read before another call
 * changes it. The send and receive loops retry after a signal interrupts them.
 */
#include "platform/Net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Clock.h"

namespace mp::platform {

namespace {

sockaddr_in toSockaddr(uint32_t ip, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // ip is stored as given, so callers pass it already in network byte order. Only the port is
    // swapped.
    address.sin_addr.s_addr = ip;
    address.sin_port = htons(port);
    return address;
}

bool fromSockaddr(const sockaddr_storage& storage, socklen_t length, SocketAddress& out) {
    // A sender that is not IPv4, or a length too short for sockaddr_in, is rejected.
    if (length < socklen_t(sizeof(sockaddr_in)) || storage.ss_family != AF_INET)
        return false;
    sockaddr_in address;
    std::memcpy(&address, &storage, sizeof address);
    out.ip = address.sin_addr.s_addr;
    out.port = ntohs(address.sin_port);
    return true;
}

// Closes without disturbing errno, so lastNetErrorCode still tells why an open failed.
void closeKeepingError(int fd) {
    int saved = errno;
    close(fd);
    errno = saved;
}

bool setNonBlocking(int fd, bool on) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0)
        return false;
    flags = on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
    return fcntl(fd, F_SETFL, flags) == 0;
}

// Waits for events on fd for up to timeoutMs, resuming after signals. True when they arrived.
bool waitFor(int fd, short events, uint32_t timeoutMs) {
    // The remaining time is recomputed on each pass, so a signal only shortens the wait. e.g. with
    // 1000 ms and a signal at 300 ms, the next poll waits 700 ms.
    uint64_t deadline = tickCount() + timeoutMs;
    for (;;) {
        uint64_t now = tickCount();
        int remaining = now >= deadline ? 0 : int(deadline - now);
        pollfd entry{fd, events, 0};
        int ready = poll(&entry, 1, remaining);
        if (ready > 0)
            return (entry.revents & (events | POLLERR | POLLHUP)) != 0;
        if (ready == 0) {
            // Set so that lastNetErrorCode tells a timeout apart from a poll failure.
            errno = ETIMEDOUT;
            return false;
        }
        if (errno != EINTR)
            return false;
    }
}

timeval toTimeval(uint32_t milliseconds) {
    // e.g. 2500 ms becomes 2 s and 500000 µs. 0 gives a zero timeval, which SO_RCVTIMEO and
    // SO_SNDTIMEO take as no timeout.
    return timeval{time_t(milliseconds / 1000u), suseconds_t(milliseconds % 1000u) * 1000};
}

}  // namespace

// POSIX sockets need no library setup, so starting and stopping do nothing.
bool startNetworking() { return true; }

void stopNetworking() {}

int lastNetErrorCode() { return errno; }

Socket openUdp(uint32_t ip, uint16_t port) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0)
        return invalidSocket;
    // No SO_REUSEADDR or SO_REUSEPORT: a second socket on the same port must fail to bind, as with
    // exclusive address use.
    sockaddr_in address = toSockaddr(ip, port);
    // Non-blocking, so receiveFrom reports wouldBlock instead of waiting for a datagram.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || !setNonBlocking(fd, true)) {
        closeKeepingError(fd);
        return invalidSocket;
    }
    return Socket(fd);
}

bool setBroadcast(Socket socket, bool on) {
    int value = on ? 1 : 0;
    return setsockopt(int(socket), SOL_SOCKET, SO_BROADCAST, &value, sizeof value) == 0;
}

bool setReceiveBuffer(Socket socket, int bytes) {
    return setsockopt(int(socket), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
}

bool localAddress(Socket socket, SocketAddress& out) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (getsockname(int(socket), reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return false;
    return fromSockaddr(storage, length, out);
}

void closeSocket(Socket socket) {
    if (socket != invalidSocket)
        close(int(socket));
}

bool sendTo(Socket socket, const void* data, size_t length, const SocketAddress& to) {
    sockaddr_in address = toSockaddr(to.ip, to.port);
    ssize_t sent;
    do {
        sent = sendto(int(socket), data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
                      sizeof address);
    } while (sent < 0 && errno == EINTR);
    return sent >= 0 && size_t(sent) == length;
}

long receiveFrom(Socket socket, void* buffer, size_t capacity, SocketAddress& from, NetError& error) {
    // from is cleared first, so no failure leaves a previous sender in it.
    from = SocketAddress{};
    for (;;) {
        sockaddr_storage storage{};
        socklen_t addressLength = sizeof storage;
        // MSG_TRUNC makes the kernel report the datagram's real length, so an oversized one is noticed.
        ssize_t got = recvfrom(int(socket), buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&storage),
                               &addressLength);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // ECONNREFUSED is how a UDP socket reports that an earlier datagram drew a
            // port-unreachable reply. It is passed on as connectionReset.
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                error = NetError::wouldBlock;
            else if (errno == ECONNREFUSED)
                error = NetError::connectionReset;
            else
                error = NetError::other;
            return -1;
        }
        // With MSG_TRUNC, got above capacity means the datagram was cut. It is dropped and
        // reported as messageTooLong.
        if (size_t(got) > capacity) {
            errno = EMSGSIZE;
            error = NetError::messageTooLong;
            return -1;
        }
        if (!fromSockaddr(storage, addressLength, from)) {
            errno = EAFNOSUPPORT;
            error = NetError::other;
            return -1;
        }
        error = NetError::none;
        return long(got);
    }
}

// Once connected, the socket sends to that peer through sendConnected and receives datagrams only
// from it.
bool connectUdp(Socket socket, const SocketAddress& to) {
    sockaddr_in address = toSockaddr(to.ip, to.port);
    int result;
    do
        result = connect(int(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

bool sendConnected(Socket socket, const void* data, size_t length) {
    ssize_t sent;
    do
        sent = send(int(socket), data, length, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent >= 0 && size_t(sent) == length;
}

bool waitReadable(const Socket* sockets, size_t count, uint32_t timeoutMs) {
    // More than maxWaitSockets sockets are refused rather than partly watched. poll also wakes for
    // errors, so true means at least one socket needs attention.
    if (count > maxWaitSockets)
        return false;
    pollfd entries[maxWaitSockets];
    for (size_t i = 0; i < count; ++i)
        entries[i] = pollfd{int(sockets[i]), POLLIN, 0};
    // A signal cuts the wait short; the caller's loop simply looks again.
    return poll(entries, nfds_t(count), int(timeoutMs)) > 0;
}

// Returns the local IPv4 address the system would use as the source toward to, or 0 when there is
// no route or a call fails.
uint32_t localAddressToward(const SocketAddress& to) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0)
        return 0;
    // Connecting a UDP socket only picks a route and a source address; nothing is sent.
    sockaddr_in address = toSockaddr(to.ip, to.port);
    SocketAddress bound;
    bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
              localAddress(Socket(fd), bound);
    close(fd);
    return ok ? bound.ip : 0;
}

Socket tcpListen(uint32_t ip, uint16_t port, int backlog) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        return invalidSocket;
    // Non-blocking, so an accept after a wake-up never hangs on a connection that went away.
    // SO_REUSEADDR lets a restarted room listen again while its old connections linger in
    // TIME_WAIT; on this system it never lets two listeners share the port.
    int reuse = 1;
    sockaddr_in address = toSockaddr(ip, port);
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, backlog) != 0 ||
        !setNonBlocking(fd, true)) {
        closeKeepingError(fd);
        return invalidSocket;
    }
    return Socket(fd);
}

Socket tcpAccept(Socket listener, uint32_t timeoutMs, SocketAddress& from) {
    from = SocketAddress{};
    // One deadline covers every retry below, so spurious wake-ups cannot stretch the total wait
    // past timeoutMs.
    uint64_t deadline = tickCount() + timeoutMs;
    for (;;) {
        uint64_t now = tickCount();
        if (!waitFor(int(listener), POLLIN, now >= deadline ? 0 : uint32_t(deadline - now)))
            return invalidSocket;
        sockaddr_storage storage{};
        socklen_t length = sizeof storage;
        // accept4 sets close-on-exec within the same call.
        int fd = accept4(int(listener), reinterpret_cast<sockaddr*>(&storage), &length, SOCK_CLOEXEC);
        if (fd < 0) {
            // The caller may have given up between the wake-up and the accept; wait for the next.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED)
                continue;
            return invalidSocket;
        }
        // Accepted sockets are blocking on this system; transfers rely on the per-socket timeouts.
        if (!setNonBlocking(fd, false) || !fromSockaddr(storage, length, from)) {
            closeKeepingError(fd);
            from = SocketAddress{};
            return invalidSocket;
        }
        return Socket(fd);
    }
}

Socket tcpConnect(const SocketAddress& to, uint32_t timeoutMs) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        return invalidSocket;
    sockaddr_in address = toSockaddr(to.ip, to.port);
    bool ok = setNonBlocking(fd, true);
    if (ok && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // A non-blocking connect normally answers EINPROGRESS, and EINTR also leaves the attempt
        // running. Waiting for POLLOUT bounds it by timeoutMs.
        ok = (errno == EINPROGRESS || errno == EINTR) && waitFor(fd, POLLOUT, timeoutMs);
        if (ok) {
            int failure = 0;
            socklen_t length = sizeof failure;
            // SO_ERROR holds the outcome of the attempt. A refusal is copied into errno for
            // lastNetErrorCode.
            ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) == 0;
            if (ok && failure != 0) {
                errno = failure;
                ok = false;
            }
        }
    }
    // Transfers are small request/answer exchanges: no coalescing of small writes.
    int noDelay = 1;
    // Reached after an immediate success as well as after waiting. The socket returns to blocking
    // mode for sendAll and receiveAll.
    ok = ok && setNonBlocking(fd, false) && setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay) == 0;
    if (!ok) {
        closeKeepingError(fd);
        return invalidSocket;
    }
    return Socket(fd);
}

// A zero value disables that direction's timeout. When one expires, the blocking calls below
// return false.
bool setTimeouts(Socket socket, uint32_t receiveMs, uint32_t sendMs) {
    timeval receive = toTimeval(receiveMs);
    timeval send = toTimeval(sendMs);
    return setsockopt(int(socket), SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive) == 0 &&
           setsockopt(int(socket), SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send) == 0;
}

bool sendAll(Socket socket, const void* data, size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < length) {
        // MSG_NOSIGNAL: a peer that has gone away is an error here, not a SIGPIPE for the process.
        ssize_t sent = send(int(socket), bytes + done, length - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        done += size_t(sent);
    }
    return true;
}

bool receiveAll(Socket socket, void* buffer, size_t length) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < length) {
        ssize_t got = recv(int(socket), bytes + done, length - done, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // recv returns 0 when the peer closed before length bytes arrived, and that fails like an
        // error.
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    return true;
}

// Returns how many bytes were accepted, possibly fewer than length, or -1 on error.
long sendSome(Socket socket, const void* data, size_t length) {
    for (;;) {
        ssize_t sent = send(int(socket), data, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        return sent < 0 ? -1 : long(sent);
    }
}

long receiveSome(Socket socket, void* buffer, size_t capacity) {
    for (;;) {
        ssize_t got = recv(int(socket), buffer, capacity, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // 0 means the peer closed its side. -1 covers errors, including an expired receive
        // timeout.
        return got < 0 ? -1 : long(got);
    }
}

void shutdownSend(Socket socket) {
    // Only the sending direction closes. The peer sees end of stream while this side can still
    // receive its answer.
    if (socket != invalidSocket)
        shutdown(int(socket), SHUT_WR);
}

}  // namespace mp::platform
