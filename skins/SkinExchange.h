#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/Net.h"
#include "skins/AvatarPair.h"
#include "skins/NameRules.h"
#include "skins/SkinProtocol.h"

// The exchanges of the skin-share protocol, each over one connected socket that the caller opens
// and closes. Every exchange alternates strictly and reads nothing ahead.
namespace mp {

// Connects to the room server's skin share within skinConnectTimeoutMs, then allows each send
// and receive skinTransferTimeoutMs. invalidSocket on failure.
platform::Socket openSkinConnection(const platform::SocketAddress& server);

// The two client exchanges run under the client pace (SkinPace.h) from their first byte, on top of
// each call's own limit, so a room cannot hold them by trickling.
// Client: publishes pair (its manifest already described). True when the server answered "already
// shared", or asked for the pair and then confirmed it stored.
bool uploadSkin(platform::Socket socket, const SkinRequest& request, const AvatarPair& pair);
// Client: fetches a shared skin into pair. True only for a pair that matches the manifest the
// server announced and passes both archive checks.
bool downloadSkin(platform::Socket socket, const SkinRequest& request, AvatarPair& pair);

// One file of the game-folder catalogue.
struct CatalogEntry {
    std::string name;            // relative to the root, UTF-8, '/' separators
    std::filesystem::path path;  // full path
    uint64_t size;
    uint16_t nameLength;         // bytes of name
};

// Server, after "KRVB": offers each entry in order and sends the digest, then the bytes, of those
// the client chooses. The file must still lie safely below root with its catalogued size. False
// when the client answers anything but 0 or 1, a file no longer qualifies, or the connection fails.
bool serveCatalogue(platform::Socket socket, const std::filesystem::path& root, const CatalogEntry* entries,
                    uint32_t count);

// Client side of the catalogue, one step at a time.
bool readCatalogueCount(platform::Socket socket, uint32_t& count);
// An entry header and its name (NUL-terminated into name); false for a name breaking the rule.
bool readCatalogueEntry(platform::Socket socket, uint64_t& size, char (&name)[maxCatalogueName + 1]);
bool readFileDigest(platform::Socket socket, uint8_t (&digest)[32]);

}  // namespace mp
