#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/Net.h"
#include "skins/SkinManifest.h"
#include "skins/SkinProtocol.h"

// Reading and writing the records of a skin-share connection. Every function moves exactly its
// record (in pieces of at most skinSharePiece bytes) and reports false on any short transfer.
namespace mp {

bool sendPieces(platform::Socket socket, const void* data, size_t length);
bool receivePieces(platform::Socket socket, void* buffer, size_t length);

// The four-byte magic that opens every request.
RequestKind readRequestKind(platform::Socket socket);
// The 57-byte body after "KRVS"; false when it does not arrive or is not valid.
bool readSkinRequest(platform::Socket socket, SkinRequest& request);
// Magic and request in one write, as the client opens a skin exchange.
bool sendSkinRequest(platform::Socket socket, const SkinRequest& request);

bool sendManifest(platform::Socket socket, const SkinManifest& manifest);
bool readManifest(platform::Socket socket, SkinManifest& manifest);
bool sendByte(platform::Socket socket, uint8_t value);
bool readByte(platform::Socket socket, uint8_t& value);

}  // namespace mp
