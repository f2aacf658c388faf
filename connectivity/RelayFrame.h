#pragma once
// The relay frame: how a room server and a public relay talk. Every frame is authenticated with
// the relay key and carries a per-link counter that the receiver runs through a replay window.
#include <cstddef>
#include <cstdint>

#include "platform/Crypto.h"
#include "platform/Net.h"
#include "protocol/Tag.h"

namespace mp {

constexpr char relayMagic[4] = {'K', 'V', 'R', 'L'};
constexpr uint8_t relayVersion = 1;
constexpr size_t relayHeaderSize = 30;
constexpr size_t relayOverhead = relayHeaderSize + tagSize;  // 46
constexpr size_t relayMaxPayload = 1200;
constexpr size_t relayMaxFrame = relayMaxPayload + relayOverhead;  // 1246
constexpr size_t relayChallengeSize = 16;
// Guest datagrams are room packets, which all begin with an 8-byte header.
constexpr size_t relayMinGuestDatagram = 8;

enum RelayFrameType : uint8_t {
    relayRegister = 1,   // server → relay, 16 zero bytes
    relayChallenge = 2,  // relay → server, 16 bytes
    relayAnswer = 3,     // server → relay, the challenge bytes
    relayEndpoint = 4,   // relay → server, empty; guest fields hold the room's public address
    relayKeepAlive = 5,  // server → relay, empty
    relayFromGuest = 6,  // relay → server, a guest's datagram
    relayToGuest = 7,    // server → relay, a datagram for a guest
    relayClose = 8,      // server → relay, empty
};

#pragma pack(push, 1)
struct RelayFrameHeader {
    uint8_t magic[4];
    uint8_t version;
    uint8_t type;
    uint16_t payloadLength;
    uint64_t linkId;
    uint64_t counter;
    uint32_t guestIp;    // network byte order
    uint16_t guestPort;  // plain number
};
#pragma pack(pop)
static_assert(sizeof(RelayFrameHeader) == relayHeaderSize);
static_assert(offsetof(RelayFrameHeader, magic) == 0);
static_assert(offsetof(RelayFrameHeader, version) == 4);
static_assert(offsetof(RelayFrameHeader, type) == 5);
static_assert(offsetof(RelayFrameHeader, payloadLength) == 6);
static_assert(offsetof(RelayFrameHeader, linkId) == 8);
static_assert(offsetof(RelayFrameHeader, counter) == 16);
static_assert(offsetof(RelayFrameHeader, guestIp) == 24);
static_assert(offsetof(RelayFrameHeader, guestPort) == 28);

// The relay key with its hash state prepared once, so that a frame's tag costs one pass over the
// frame. Without a prepared state (or when preparing failed) tags are computed with authBytes.
struct RelayKey {
    Tag value{};
    platform::HmacKey* prepared = nullptr;
};
void setRelayKey(RelayKey& relayKey, const Tag& key);
// Forgets the key and releases its prepared state.
void clearRelayKey(RelayKey& relayKey);
// authBytes under the key: HMAC-SHA-256 cut to 16 bytes, all zero on failure.
Tag relayTag(const RelayKey& relayKey, const void* data, size_t length);

// Writes a complete frame (header, payload, tag) into out and returns its length; 0 when the
// payload is longer than relayMaxPayload, out is too small, or the tag comes out all zero.
size_t buildRelayFrame(const RelayKey& key, uint8_t type, uint64_t linkId, uint64_t counter,
                       const platform::SocketAddress& guest, const void* payload, size_t length, uint8_t* out,
                       size_t capacity);
size_t buildRelayFrame(const Tag& key, uint8_t type, uint64_t linkId, uint64_t counter,
                       const platform::SocketAddress& guest, const void* payload, size_t length, uint8_t* out,
                       size_t capacity);

// A received frame whose shape holds; payload points into the received bytes.
struct RelayFrameView {
    RelayFrameHeader header;
    const uint8_t* payload;
    size_t length;
};

// Shape only, cheapest first: length ≥ 46, magic, version, payload ≤ 1200 and length = L + 46.
bool readRelayFrame(const uint8_t* data, size_t length, RelayFrameView& out);
// The trailing tag is not all zero and equals the one the key gives for the rest of the frame.
bool relayTagMatches(const RelayKey& key, const uint8_t* data, size_t length);
bool relayTagMatches(const Tag& key, const uint8_t* data, size_t length);

// The guest fields as a socket address.
platform::SocketAddress relayGuest(const RelayFrameHeader& header);
// An address the room server takes as a guest: 1.0.0.0–223.255.255.255 outside 127.0.0.0/8, and
// a non-zero port.
bool relayGuestAddressAllowed(const platform::SocketAddress& guest);

// Which of the last 64 counters have been seen: bit d of mask stands for latest − d.
struct ReplayWindow {
    uint64_t latest = 0;
    uint64_t mask = 0;
};
// Accepts a counter the first time it is seen and while it is at most 63 behind the newest;
// refuses 0, repeats and anything older.
bool acceptCounter(ReplayWindow& window, uint64_t counter);

}  // namespace mp
