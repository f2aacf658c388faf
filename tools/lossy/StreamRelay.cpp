/*
 * Relays each accepted TCP connection to the server on two threads, one for each direction, capped
 * by the shared open counter. acceptStream builds a StreamPair and hands it to connectAndPumpUp,
 * which connects, starts pumpDown and then pumps the other way itself. pumps counts the threads
 * still using the pair, and whichever calls finish last closes both sockets and frees the pair.
 */
#include "tools/lossy/StreamRelay.h"

#include <atomic>
#include <cstdint>
#include <new>

#include "platform/Thread.h"

namespace mp::lossy {
namespace {

constexpr uint32_t connectMs = 3000;
constexpr uint32_t idleMs = 60000;  // longer than any wait of the skin exchange itself
constexpr size_t pieceBytes = 16384;

std::atomic<int> open{0};
std::atomic<int> relayed{0};

struct StreamPair {
    platform::Socket game = platform::invalidSocket;
    platform::Socket server = platform::invalidSocket;
    platform::SocketAddress serverAddress{};
    std::atomic<int> pumps{2};
};

void finish(StreamPair* pair) {
    // Each path that runs only one thread sets pumps to 1 first, so that a single finish frees the
    // pair.
    if (--pair->pumps != 0)
        return;
    platform::closeSocket(pair->game);
    if (pair->server != platform::invalidSocket)
        platform::closeSocket(pair->server);
    delete pair;
    --open;
}

// One direction until its sender closes or fails; then the receiver reads the end too.
void pump(platform::Socket from, platform::Socket to) {
    uint8_t piece[pieceBytes];
    for (;;) {
        const long got = platform::receiveSome(from, piece, sizeof piece);
        if (got <= 0 || !platform::sendAll(to, piece, size_t(got)))
            break;
    }
    // Half-closing the receiver passes the end of stream on, while the other direction keeps
    // running.
    platform::shutdownSend(to);
}

void pumpDown(void* argument) {
    auto* pair = static_cast<StreamPair*>(argument);
    pump(pair->server, pair->game);
    finish(pair);
}

void connectAndPumpUp(void* argument) {
    auto* pair = static_cast<StreamPair*>(argument);
    pair->server = platform::tcpConnect(pair->serverAddress, connectMs);
    if (pair->server == platform::invalidSocket) {
        pair->pumps = 1;
        finish(pair);
        return;
    }
    platform::setTimeouts(pair->game, idleMs, idleMs);
    platform::setTimeouts(pair->server, idleMs, idleMs);
    if (!platform::startThread(&pumpDown, pair)) {
        platform::shutdownSend(pair->game);
        pair->pumps = 1;
        finish(pair);
        return;
    }
    pump(pair->game, pair->server);
    finish(pair);
}

}  // namespace

bool acceptStream(platform::Socket listener, const platform::SocketAddress& server) {
    platform::SocketAddress from;
    const platform::Socket game = platform::tcpAccept(listener, 0, from);
    if (game == platform::invalidSocket)
        return false;
    // Over the cap the connection is closed, but true is still returned, so the caller's accept
    // loop keeps draining waiting connections.
    StreamPair* pair = open.load() < maxStreams ? new (std::nothrow) StreamPair : nullptr;
    if (pair == nullptr) {
        platform::closeSocket(game);
        return true;
    }
    ++open;
    ++relayed;
    pair->game = game;
    pair->serverAddress = server;
    if (!platform::startThread(&connectAndPumpUp, pair)) {
        pair->pumps = 1;
        finish(pair);
    }
    return true;
}

int streamsRelayed() { return relayed.load(); }
int streamsOpen() { return open.load(); }

}  // namespace mp::lossy
