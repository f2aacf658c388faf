#pragma once
#include <cstddef>
#include <cstdint>

// The TCP stream protocol that carries skins and game files: one request and its answer per
// connection, fixed records, no framing beyond the order of the exchange.
namespace mp {

constexpr uint8_t skinRequestMagic[4] = {'K', 'R', 'V', 'S'};
constexpr uint8_t catalogueRequestMagic[4] = {'K', 'R', 'V', 'B'};

// Each side writes and reads in pieces of at most this many bytes.
constexpr size_t skinSharePiece = 16384;
// The server's limit until it knows the request is well-formed and authorized.
constexpr uint32_t skinGreetingTimeoutMs = 3500;
// Send and receive limit once a transfer is under way, on both sides.
constexpr uint32_t skinTransferTimeoutMs = 45000;
constexpr uint32_t skinConnectTimeoutMs = 3000;

// Upload answers from the server.
enum SkinStatus : uint8_t {
    statusSendPair = 1,       // send the pair
    statusAlreadyShared = 2,  // an identical pair is held and now published for you: done
    statusStored = 3,         // the pair was stored and published: done
};

// Catalogue answers from the client.
enum CatalogueChoice : uint8_t { choiceSkip = 0, choiceGoOn = 1 };

#pragma pack(push, 1)
// Follows the "KRVS" magic.
struct SkinRequest {
    uint64_t token;     // the requester's session token
    uint32_t player;    // upload: the requester; download: whose skin is wanted
    uint32_t revision;  // download: the revision the skin is shared under; upload: 0
    uint8_t upload;     // 1 upload, 0 download
    char avatar[40];    // avatar file name
};

// Precedes each catalogue file name (nameLength bytes of UTF-8, no terminator).
struct CatalogueEntryHeader {
    uint64_t size;
    uint16_t nameLength;
};
#pragma pack(pop)
static_assert(sizeof(SkinRequest) == 57);
static_assert(offsetof(SkinRequest, token) == 0);
static_assert(offsetof(SkinRequest, player) == 8);
static_assert(offsetof(SkinRequest, revision) == 12);
static_assert(offsetof(SkinRequest, upload) == 16);
static_assert(offsetof(SkinRequest, avatar) == 17);
static_assert(sizeof(CatalogueEntryHeader) == 10);
static_assert(offsetof(CatalogueEntryHeader, size) == 0);
static_assert(offsetof(CatalogueEntryHeader, nameLength) == 8);

enum class RequestKind : uint8_t { unknown, skin, catalogue };
RequestKind requestKind(const uint8_t (&magic)[4]);

// Token and player non-zero; an upload carries revision 0 and a download a non-zero one; the
// upload byte is 0 or 1; the avatar name is valid.
bool validSkinRequest(const SkinRequest& request);

}  // namespace mp
