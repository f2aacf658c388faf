/*
 * Unpaced stream helpers of the skin protocol. They cover fixed-size sends and receives split into
 * skinSharePiece pieces, single bytes and raw manifests. They also cover the deadline-bound reads
 * a server uses for the magic and the request.
 */
#include "skins/SkinStream.h"

#include <cstring>

#include "platform/Clock.h"

namespace mp {

bool sendPieces(platform::Socket socket, const void* data, size_t length) {
    auto bytes = static_cast<const uint8_t*>(data);
    for (size_t done = 0; done < length;) {
        // A 40000-byte buffer goes out as 16384, 16384 and 7232 bytes.
        size_t piece = length - done < skinSharePiece ? length - done : skinSharePiece;
        if (!platform::sendAll(socket, bytes + done, piece)) return false;
        done += piece;
    }
    return true;
}

bool receivePieces(platform::Socket socket, void* buffer, size_t length) {
    auto bytes = static_cast<uint8_t*>(buffer);
    for (size_t done = 0; done < length;) {
        size_t piece = length - done < skinSharePiece ? length - done : skinSharePiece;
        if (!platform::receiveAll(socket, bytes + done, piece)) return false;
        done += piece;
    }
    return true;
}

bool receiveBefore(platform::Socket socket, void* buffer, size_t length, uint64_t deadline) {
    auto bytes = static_cast<uint8_t*>(buffer);
    for (size_t done = 0; done < length;) {
        const uint64_t now = platform::tickCount();
        // The deadline is an absolute tick, checked before each byte, so a peer that trickles
        // bytes still runs out of time.
        if (now >= deadline) return false;
        // A wait cut short by a signal just looks again; the deadline still holds.
        if (!platform::waitReadable(&socket, 1, uint32_t(deadline - now))) continue;
        // One byte at a time: a readable socket never blocks for it, and nothing is read ahead.
        if (!platform::receiveAll(socket, bytes + done, 1)) return false;
        ++done;
    }
    return true;
}

RequestKind readRequestKind(platform::Socket socket, uint64_t deadline) {
    uint8_t magic[4];
    // A timeout or a closed connection reads as unknown, the same as a wrong magic.
    if (!receiveBefore(socket, magic, sizeof magic, deadline)) return RequestKind::unknown;
    return requestKind(magic);
}

bool readSkinRequest(platform::Socket socket, SkinRequest& request, uint64_t deadline) {
    // The 57 bytes arrive raw into the packed struct, and the request counts only if
    // validSkinRequest accepts it.
    return receiveBefore(socket, &request, sizeof request, deadline) && validSkinRequest(request);
}

void skinRequestMessage(const SkinRequest& request, uint8_t (&message)[skinRequestMessageSize]) {
    // The message is the four magic bytes followed directly by the packed request, with no length
    // or padding between them.
    std::memcpy(message, skinRequestMagic, sizeof skinRequestMagic);
    std::memcpy(message + sizeof skinRequestMagic, &request, sizeof request);
}

bool sendSkinRequest(platform::Socket socket, const SkinRequest& request) {
    uint8_t message[skinRequestMessageSize];
    skinRequestMessage(request, message);
    return platform::sendAll(socket, message, sizeof message);
}

bool sendManifest(platform::Socket socket, const SkinManifest& manifest) {
    return platform::sendAll(socket, &manifest, sizeof manifest);
}

bool readManifest(platform::Socket socket, SkinManifest& manifest) {
    return platform::receiveAll(socket, &manifest, sizeof manifest);
}

bool sendByte(platform::Socket socket, uint8_t value) { return platform::sendAll(socket, &value, 1); }

bool readByte(platform::Socket socket, uint8_t& value) { return platform::receiveAll(socket, &value, 1); }

}  // namespace mp
