#pragma once
// Room credentials: the keyed tag, join cookies, host-code proofs, the room address text and the
// hand-off of a room key from the game process to a server it starts.
#include <cstddef>
#include <cstdint>

#include "platform/Net.h"
#include "platform/SharedKey.h"
#include "protocol/Packets.h"
#include "protocol/Tag.h"

namespace mp {

constexpr uint64_t cookieBucketMs = 8000;
constexpr size_t hostCodeTextSize = 33;   // 32 digits and the NUL

// HMAC-SHA-256 of data under key, cut to 16 bytes; all zero on any failure.
Tag authBytes(const Tag& key, const void* data, size_t length);
// At least one byte is non-zero.
bool hasTag(const Tag& tag);
// All 16 bytes equal; takes the same time wherever they differ.
bool equalTag(const Tag& a, const Tag& b);

// The cookie for a join nonce from source in the time bucket of now.
Tag makeCookie(const Tag& cookieKey, uint64_t nonce, uint64_t now, const platform::SocketAddress& source);
// The proof's cookie was issued to source in the current or the previous bucket.
bool validateCookie(const Tag& cookieKey, const platform::SocketAddress& source, const JoinProofPacket& proof,
                    uint64_t now);

// The client's proof that it holds hostCode, bound to one join.
Tag hostCodeProof(const Tag& hostCode, uint64_t nonce, const Tag& cookie);
// The proof field matches the one hostKey gives for this join (and that one is not all zero).
bool hostCodeProofMatches(const Tag& hostKey, const JoinProofPacket& proof);

// 32 upper-case hexadecimal digits, byte 0 first, high nibble first.
void formatHostCode(const Tag& code, char (&out)[hostCodeTextSize]);
// Exactly 32 hexadecimal digits of either case and nothing more, forming a non-zero key.
bool parseHostCode(const char* text, Tag& code);
bool parseHostCode(const char16_t* text, Tag& code);

// "A", "A:P", "A/CODE" or "A:P/CODE": a dotted IPv4 address outside 0.0.0.0/8 and below
// 224.0.0.0, a port 1..65535 (default 27920) and an optional non-zero 32-digit code (zero when
// absent). Both outputs are cleared on failure.
bool parseRoomAddress(const char16_t* text, platform::SocketAddress& address, Tag& code);

// Game side of the hand-off: noSharedSection when the section exists already or cannot be made.
platform::SharedSection publishLocalRoomKey(uint32_t processId, const Tag& key);
// Server side: true when the owner's section was read and holds a non-zero key.
bool readLocalRoomKey(uint32_t processId, Tag& key);

}  // namespace mp
