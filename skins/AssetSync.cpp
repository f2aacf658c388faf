/*
 * Runs the asset server. startAssetServerAt opens a listening socket and detaches a thread running
 * listenAssets, which accepts callers and passes each to startWorker, which detaches one
 * serveAssets thread per connection. serve reads the request kind under a greeting deadline and
 * dispatches to skin download, skin upload or the catalogue. Shared atomics tie the threads
 * together: activeTransfers caps concurrent connections at maxTransfers, runningThreads counts
 * every listener and worker so stopAssetServers can wait for them, and stopping tells listeners to
 * end. Each thread owns its heap context through a unique_ptr and gives back its counts as it
 * exits.
 */
#include "skins/AssetSync.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "connectivity/Address.h"
#include "platform/Clock.h"
#include "platform/Net.h"
#include "skins/AssetCatalogue.h"
#include "skins/AvatarPeers.h"
#include "skins/LocalPaths.h"
#include "skins/SkinStream.h"

namespace mp {
namespace {

// Connections beyond this many are closed right after accept, before any byte is read.
constexpr int maxTransfers = 8;
constexpr int listenBacklog = 4;
// How often an idle listener looks whether it was asked to stop.
constexpr uint32_t acceptWaitMs = 200;
constexpr const char* transferStoppedText = "Asset transfer stopped.\n";
constexpr const char* catalogueIndexedFormat = "Asset share: %u files indexed.\n";

// Raised before a worker starts and lowered when it ends, so it includes callers still in their
// greeting.
std::atomic<int> activeTransfers{0};
// Counts listener and worker threads together; lowering it is the last thing each thread does.
std::atomic<int> runningThreads{0};
std::atomic<bool> stopping{false};
// Read once per connection in serve, so a new limit affects only later connections.
std::atomic<uint32_t> greetingLimitMs{skinGreetingTimeoutMs};
std::atomic<uint64_t> transfersDone{0};
std::atomic<uint64_t> transferBytes{0};

// Relaxed order is enough because these counters are only statistics and no other data depends on
// them.
void countTransfer(const AvatarPair& pair) {
    transfersDone.fetch_add(1, std::memory_order_relaxed);
    transferBytes.fetch_add(pair.model.size() + pair.texture.size(), std::memory_order_relaxed);
}

struct Listener {
    platform::Socket socket;
    std::filesystem::path root;
    bool onLinkOnly;
};

struct Connection {
    platform::Socket socket;
    std::filesystem::path root;
    uint32_t ip;  // the caller's, network order
    bool onLinkOnly;
};

// Whether a connection ended in a way the operator should hear about.
enum class Served : uint8_t { closed, stopped };

void serveDownload(const Connection& connection, const SkinRequest& request) {
    bool authorized = false;
    // sharedAvatarFor sets authorized itself; an authorized request can still get an empty pair,
    // and then nothing is sent.
    SharedAvatarPair pair = sharedAvatarFor(request, connection.ip, authorized);
    if (!authorized || !platform::setTimeouts(connection.socket, skinTransferTimeoutMs, skinTransferTimeoutMs))
        return;
    // Streamed from memory without the lock: a published pair never changes and our reference
    // keeps it alive even if its owner leaves meanwhile.
    if (pair && sendManifest(connection.socket, pair->manifest) && sendPair(connection.socket, *pair))
        countTransfer(*pair);
}

void serveUpload(const Connection& connection, const SkinRequest& request) {
    if (!avatarRequestAuthorized(request, connection.ip) ||
        !platform::setTimeouts(connection.socket, skinTransferTimeoutMs, skinTransferTimeoutMs))
        return;
    // Held by shared_ptr because publishReceivedAvatar takes the pointer itself.
    auto received = std::make_shared<AvatarPair>();
    if (!readManifest(connection.socket, received->manifest) || !validManifest(received->manifest)) return;
    // The published outcome answers statusAlreadyShared and ends without receiving files; only
    // notHeld goes on to ask for the pair.
    switch (publishHeldAvatar(request, connection.ip, received->manifest)) {
    case PublishOutcome::refused:
        return;
    case PublishOutcome::published:
        sendByte(connection.socket, statusAlreadyShared);
        return;
    case PublishOutcome::notHeld:
        break;
    }
    // Upload order: manifest in, status byte out, pair in, then statusStored only when publishing
    // succeeds; a failed publish sends no final status.
    if (!sendByte(connection.socket, statusSendPair) || !receivePair(connection.socket, *received)) return;
    if (publishReceivedAvatar(request, connection.ip, received)) {
        countTransfer(*received);
        sendByte(connection.socket, statusStored);
    }
}

Served serveCatalogueRequest(const Connection& connection) {
    // A listener that accepts callers from off the local link never serves the catalogue; the
    // connection is just closed.
    if (!connection.onLinkOnly ||
        !platform::setTimeouts(connection.socket, skinTransferTimeoutMs, skinTransferTimeoutMs))
        return Served::closed;
    std::vector<CatalogEntry> entries;
    // A catalogue over its limits, or a failed walk, prints the transfer-stopped line and sends
    // the caller no reply.
    if (!buildCatalogue(connection.root, entries)) return Served::stopped;
    // The catalogue is rebuilt on every request, so it reflects the folder as it stands when the
    // request arrives.
    std::printf(catalogueIndexedFormat, unsigned(entries.size()));
    std::fflush(stdout);
    serveCatalogue(connection.socket, connection.root, entries.data(), uint32_t(entries.size()));
    return Served::closed;
}

Served serve(const Connection& connection) {
    const uint32_t greetingLimit = greetingLimitMs.load();
    if (!platform::setTimeouts(connection.socket, greetingLimit, greetingLimit)) return Served::closed;
    // Until the request is known and authorized the caller is nobody: the greeting limit bounds the
    // whole request, not each receive, so a trickling caller cannot keep one of the few slots.
    const uint64_t greetingDeadline = platform::tickCount() + greetingLimit;
    switch (readRequestKind(connection.socket, greetingDeadline)) {
    case RequestKind::skin: {
        SkinRequest request;
        if (!readSkinRequest(connection.socket, request, greetingDeadline)) return Served::closed;
        // Any upload value other than 1 is served as a download.
        if (request.upload == 1)
            serveUpload(connection, request);
        else
            serveDownload(connection, request);
        return Served::closed;
    }
    case RequestKind::catalogue:
        return serveCatalogueRequest(connection);
    case RequestKind::unknown:
        break;
    }
    return Served::closed;
}

void serveAssets(Connection* context) {
    std::unique_ptr<Connection> connection(context);
    Served outcome;
    try {
        outcome = serve(*connection);
    } catch (...) {
        // Any exception is reported as stopped, so it prints the same line on standard error.
        outcome = Served::stopped;
    }
    if (outcome == Served::stopped) std::fputs(transferStoppedText, stderr);
    // The slot is freed before the socket closes, but runningThreads drops only after the socket
    // is closed and the context freed, which is what stopAssetServers waits for.
    activeTransfers.fetch_sub(1);
    platform::closeSocket(connection->socket);
    connection.reset();
    runningThreads.fetch_sub(1);
}

// Hands an accepted connection to a worker thread of its own, which owns it from then on.
void startWorker(const Listener& listener, platform::Socket socket, uint32_t ip) {
    // Reserve first, then check: with 8 already active, fetch_add returns 8, 9 is over 8, so the
    // slot is given back and the socket closed.
    if (activeTransfers.fetch_add(1) + 1 > maxTransfers) {
        activeTransfers.fetch_sub(1);
        platform::closeSocket(socket);
        return;
    }
    // counted records whether runningThreads was already raised, so a failed thread start undoes
    // exactly what was done.
    bool counted = false;
    try {
        auto connection = std::make_unique<Connection>(Connection{socket, listener.root, ip, listener.onLinkOnly});
        runningThreads.fetch_add(1);
        counted = true;
        std::thread(serveAssets, connection.get()).detach();
        // Released only after the thread has started; if std::thread throws, the unique_ptr still
        // frees the context.
        connection.release();
    } catch (...) {
        if (counted) runningThreads.fetch_sub(1);
        activeTransfers.fetch_sub(1);
        platform::closeSocket(socket);
    }
}

void listenAssets(Listener* context) {
    std::unique_ptr<Listener> listener(context);
    // Every wait below is bounded by acceptWaitMs, so a stop request is seen within a few of those
    // intervals.
    while (!stopping.load()) {
        if (!platform::waitReadable(&listener->socket, 1, acceptWaitMs)) continue;
        platform::SocketAddress from;
        platform::Socket socket = platform::tcpAccept(listener->socket, acceptWaitMs, from);
        if (socket == platform::invalidSocket) {
            // A caller can withdraw its connection between the wake-up and the accept (some systems
            // then fail the accept); that must not end sharing for the whole room. Only a listening
            // socket that is itself gone ends it; a lasting shortage is looked at again after a pause.
            platform::SocketAddress bound;
            if (!platform::localAddress(listener->socket, bound)) break;
            platform::sleepMs(acceptWaitMs);
            continue;
        }
        // Off-link callers are dropped before they take a transfer slot.
        if (listener->onLinkOnly && !isOnLinkIPv4(from.ip)) {
            platform::closeSocket(socket);
            continue;
        }
        startWorker(*listener, socket, from.ip);
    }
    platform::closeSocket(listener->socket);
    listener.reset();
    runningThreads.fetch_sub(1);
}

}  // namespace

bool startAssetServerAt(const std::filesystem::path& root, unsigned short port, unsigned int ip, bool onLinkOnly,
                        unsigned short* boundPort) {
    std::error_code error;
    // The root must be an existing folder before any socket is opened.
    if (root.empty() || !std::filesystem::is_directory(root, error)) return false;
    platform::Socket socket = platform::tcpListen(ip, port, listenBacklog);
    if (socket == platform::invalidSocket) return false;
    platform::SocketAddress bound;
    if (boundPort != nullptr) {
        if (!platform::localAddress(socket, bound)) {
            platform::closeSocket(socket);
            return false;
        }
        *boundPort = bound.port;
    }
    bool counted = false;
    try {
        auto listener = std::make_unique<Listener>(Listener{socket, root, onLinkOnly});
        runningThreads.fetch_add(1);
        counted = true;
        std::thread(listenAssets, listener.get()).detach();
        // As in startWorker, ownership passes to the thread only once it is running.
        listener.release();
        return true;
    } catch (...) {
        if (counted) runningThreads.fetch_sub(1);
        platform::closeSocket(socket);
        return false;
    }
}

bool startAssetServer(unsigned short port, unsigned int ip, bool onLinkOnly) {
    return startAssetServerAt(executableRoot(), port, ip, onLinkOnly);
}

void stopAssetServers() {
    // Listeners notice stopping within their bounded waits; workers are not interrupted and are
    // waited for until their own timeouts end them.
    stopping.store(true);
    while (runningThreads.load() != 0) platform::sleepMs(5);
    // Cleared afterwards so that servers started later keep running.
    stopping.store(false);
}

uint32_t setAssetGreetingLimit(uint32_t milliseconds) { return greetingLimitMs.exchange(milliseconds); }

int activeAssetTransfers() { return activeTransfers.load(); }

AssetTransferCounts assetTransferCounts() {
    return AssetTransferCounts{transfersDone.load(std::memory_order_relaxed), transferBytes.load(std::memory_order_relaxed)};
}

}  // namespace mp
