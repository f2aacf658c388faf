/*
 * Runs both sides of the skin share over one connected socket. A client upload or download sends
 * the magic-prefixed request, then the manifest and the pair, all through one PacedSocket so the
 * whole exchange is held to the client pace. The server side of the catalogue sends each file's
 * header and waits for the client's choice. It then sends the digest, and after a second choice
 * the raw bytes. The remaining readers are the client's matching catalogue steps.
 */
#include "skins/SkinExchange.h"

#include <cstring>

#include "platform/Clock.h"
#include "platform/RegularFile.h"
#include "skins/LocalPaths.h"
#include "skins/Sha.h"
#include "skins/SkinStream.h"

namespace mp {
namespace {

// The catalogue name as a path relative to the root, on every system's native encoding.
bool relativePath(const std::string& name, std::filesystem::path& out) {
    try {
        // The bytes are taken as UTF-8 through u8string, so the name becomes the matching native
        // path under either native encoding; a conversion error yields false.
        out = std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(name.data()), name.size()));
        return true;
    } catch (...) {
        return false;
    }
}

bool streamFile(platform::Socket socket, const std::filesystem::path& path, uint64_t size) {
    platform::File file = platform::openRegularFile(path);
    if (file == platform::invalidFile) return false;
    bool streamed = true;
    char piece[skinSharePiece];
    // streamed is rechecked on each turn, so the first failed read or send stops the loop, and the
    // file is still closed.
    for (uint64_t left = size; streamed && left > 0;) {
        size_t want = left < skinSharePiece ? size_t(left) : skinSharePiece;
        streamed = platform::readFile(file, piece, want) && platform::sendAll(socket, piece, want);
        left -= want;
    }
    platform::closeFile(file);
    return streamed;
}

bool sendRequest(PacedSocket& link, const SkinRequest& request) {
    uint8_t message[skinRequestMessageSize];
    skinRequestMessage(request, message);
    return pacedSend(link, message, sizeof message);
}

bool readChoice(platform::Socket socket, uint8_t& choice) {
    // Any byte other than 0 or 1 counts as a failure, and that ends the whole catalogue.
    return readByte(socket, choice) && (choice == choiceSkip || choice == choiceGoOn);
}

bool offerEntry(platform::Socket socket, const std::filesystem::path& root, const CatalogEntry& entry) {
    // The stored length must match the name, and the name must pass allowedName, before anything
    // is sent.
    if (entry.nameLength != entry.name.size() || !allowedName(entry.name)) return false;
    uint8_t header[sizeof(CatalogueEntryHeader) + maxCatalogueName];
    CatalogueEntryHeader fields{entry.size, entry.nameLength};
    std::memcpy(header, &fields, sizeof fields);
    std::memcpy(header + sizeof fields, entry.name.data(), entry.nameLength);
    // The header and name go out in one send, in this machine's byte order: for a 7-byte name that
    // is 10 + 7 = 17 bytes.
    if (!platform::sendAll(socket, header, sizeof fields + entry.nameLength)) return false;
    uint8_t choice;
    if (!readChoice(socket, choice)) return false;
    if (choice == choiceSkip) return true;

    std::filesystem::path relative;
    uint8_t digest[32];
    // Only an accepted entry is checked against root and hashed, and hashFile also requires a
    // regular file of exactly entry.size bytes.
    if (!relativePath(entry.name, relative) || !safeLocal(root, relative)) return false;
    std::filesystem::path file = root / relative;
    if (!hashFile(file, entry.size, digest)) return false;
    if (!platform::sendAll(socket, digest, sizeof digest)) return false;
    if (!readChoice(socket, choice)) return false;
    // The second choice lets the client decline the bytes after seeing the digest; otherwise
    // exactly entry.size bytes follow.
    return choice == choiceSkip || streamFile(socket, file, entry.size);
}

}  // namespace

platform::Socket openSkinConnection(const platform::SocketAddress& server) {
    platform::Socket socket = platform::tcpConnect(server, skinConnectTimeoutMs);
    if (socket == platform::invalidSocket) return socket;
    if (!platform::setTimeouts(socket, skinTransferTimeoutMs, skinTransferTimeoutMs)) {
        platform::closeSocket(socket);
        return platform::invalidSocket;
    }
    return socket;
}

bool uploadSkin(platform::Socket socket, const SkinRequest& request, const AvatarPair& pair) {
    if (!validSkinRequest(request) || request.upload != 1 || !validManifest(pair.manifest)) return false;
    PacedSocket link = pacedSocket(socket, platform::tickCount());
    // The four magic bytes and the packed 57-byte request go first, then the 72-byte manifest, all
    // counted against the pace from the tick taken just above.
    if (!sendRequest(link, request) || !pacedSend(link, &pair.manifest, sizeof pair.manifest)) return false;
    uint8_t status;
    if (!pacedReceive(link, &status, 1)) return false;
    // An already-shared answer ends the upload without sending either file.
    if (status == statusAlreadyShared) return true;
    if (status != statusSendPair || !sendPair(link, pair)) return false;
    return pacedReceive(link, &status, 1) && status == statusStored;
}

bool downloadSkin(platform::Socket socket, const SkinRequest& request, AvatarPair& pair) {
    if (!validSkinRequest(request) || request.upload != 0) return false;
    PacedSocket link = pacedSocket(socket, platform::tickCount());
    if (!sendRequest(link, request) || !pacedReceive(link, &pair.manifest, sizeof pair.manifest)) return false;
    return receivePair(link, pair);
}

bool serveCatalogue(platform::Socket socket, const std::filesystem::path& root, const CatalogEntry* entries,
                    uint32_t count) {
    // The count goes out as four raw bytes before any entry, so the client knows how many headers
    // to read.
    if (!platform::sendAll(socket, &count, sizeof count)) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!offerEntry(socket, root, entries[i])) return false;
    return true;
}

bool readCatalogueCount(platform::Socket socket, uint32_t& count) {
    return platform::receiveAll(socket, &count, sizeof count);
}

bool readCatalogueEntry(platform::Socket socket, uint64_t& size, char (&name)[maxCatalogueName + 1]) {
    CatalogueEntryHeader header;
    if (!platform::receiveAll(socket, &header, sizeof header)) return false;
    // Lengths of 0 and lengths above maxCatalogueName are refused before the name is read, which
    // keeps the name inside the buffer with room left for the terminator.
    if (header.nameLength < 1 || header.nameLength > maxCatalogueName) return false;
    if (!platform::receiveAll(socket, name, header.nameLength)) return false;
    name[header.nameLength] = 0;
    if (!allowedName(std::string_view(name, header.nameLength))) return false;
    size = header.size;
    return true;
}

bool readFileDigest(platform::Socket socket, uint8_t (&digest)[32]) {
    return platform::receiveAll(socket, digest, sizeof digest);
}

}  // namespace mp
