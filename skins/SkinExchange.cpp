#include "skins/SkinExchange.h"

#include <cstring>
#include <fstream>

#include "skins/LocalPaths.h"
#include "skins/Sha.h"
#include "skins/SkinStream.h"

namespace mp {
namespace {

// The catalogue name as a path relative to the root, on every system's native encoding.
bool relativePath(const std::string& name, std::filesystem::path& out) {
    try {
        out = std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(name.data()), name.size()));
        return true;
    } catch (...) {
        return false;
    }
}

bool streamFile(platform::Socket socket, const std::filesystem::path& path, uint64_t size) {
    std::ifstream file;
    file.rdbuf()->pubsetbuf(nullptr, 0);
    file.open(path, std::ios::binary);
    if (!file) return false;
    char piece[skinSharePiece];
    for (uint64_t left = size; left > 0;) {
        size_t want = left < skinSharePiece ? size_t(left) : skinSharePiece;
        if (!file.read(piece, std::streamsize(want)) || size_t(file.gcount()) != want) return false;
        if (!platform::sendAll(socket, piece, want)) return false;
        left -= want;
    }
    return true;
}

bool readChoice(platform::Socket socket, uint8_t& choice) {
    return readByte(socket, choice) && (choice == choiceSkip || choice == choiceGoOn);
}

bool offerEntry(platform::Socket socket, const std::filesystem::path& root, const CatalogEntry& entry) {
    if (entry.nameLength != entry.name.size() || !allowedName(entry.name)) return false;
    uint8_t header[sizeof(CatalogueEntryHeader) + maxCatalogueName];
    CatalogueEntryHeader fields{entry.size, entry.nameLength};
    std::memcpy(header, &fields, sizeof fields);
    std::memcpy(header + sizeof fields, entry.name.data(), entry.nameLength);
    if (!platform::sendAll(socket, header, sizeof fields + entry.nameLength)) return false;
    uint8_t choice;
    if (!readChoice(socket, choice)) return false;
    if (choice == choiceSkip) return true;

    std::filesystem::path relative;
    uint8_t digest[32];
    if (!relativePath(entry.name, relative) || !safeLocal(root, relative)) return false;
    std::filesystem::path file = root / relative;
    if (!hashFile(file, entry.size, digest)) return false;
    if (!platform::sendAll(socket, digest, sizeof digest)) return false;
    if (!readChoice(socket, choice)) return false;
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
    if (!sendSkinRequest(socket, request) || !sendManifest(socket, pair.manifest)) return false;
    uint8_t status;
    if (!readByte(socket, status)) return false;
    if (status == statusAlreadyShared) return true;
    if (status != statusSendPair || !sendPair(socket, pair)) return false;
    return readByte(socket, status) && status == statusStored;
}

bool downloadSkin(platform::Socket socket, const SkinRequest& request, AvatarPair& pair) {
    if (!validSkinRequest(request) || request.upload != 0) return false;
    if (!sendSkinRequest(socket, request) || !readManifest(socket, pair.manifest)) return false;
    return receivePair(socket, pair);
}

bool serveCatalogue(platform::Socket socket, const std::filesystem::path& root, const CatalogEntry* entries,
                    uint32_t count) {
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
