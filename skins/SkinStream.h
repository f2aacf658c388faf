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
// Exactly length bytes that must all have arrived before deadline (platform tick clock), however
// the sender spaces them: a per-receive limit alone lets a caller that trickles a byte at a time
// hold a connection for as long as it likes.
bool receiveBefore(platform::Socket socket, void* buffer, size_t length, uint64_t deadline);

// The four-byte magic that opens every request, complete before deadline.
RequestKind readRequestKind(platform::Socket socket, uint64_t deadline);
// The 57-byte body after "KRVS", complete before deadline; false when it does not arrive in time
// or is not valid.
bool readSkinRequest(platform::Socket socket, SkinRequest& request, uint64_t deadline);
// Magic and request in one write, as the client opens a skin exchange.
constexpr size_t skinRequestMessageSize = sizeof skinRequestMagic + sizeof(SkinRequest);
void skinRequestMessage(const SkinRequest& request, uint8_t (&message)[skinRequestMessageSize]);
bool sendSkinRequest(platform::Socket socket, const SkinRequest& request);

bool sendManifest(platform::Socket socket, const SkinManifest& manifest);
bool readManifest(platform::Socket socket, SkinManifest& manifest);
bool sendByte(platform::Socket socket, uint8_t value);
bool readByte(platform::Socket socket, uint8_t& value);

}  // namespace mp
