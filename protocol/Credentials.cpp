/*
 * Derives and checks room credentials with a keyed HMAC-SHA-256 cut to 16 bytes. A join cookie
 * binds a nonce, a time bucket and the source address and port, so the server can check it later
 * without keeping state. The host-code proof binds the same nonce and cookie under the host code.
 * Parsing of host codes and room addresses clears its outputs on any failure, and the local room
 * key hand-off wraps the platform shared section.
 */
#include "protocol/Credentials.h"

#include <cstring>

#include "platform/Crypto.h"

namespace mp {
namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

// Least significant byte first, so the hashed input does not depend on the machine's byte order.
void putLittle64(uint8_t* out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out[i] = uint8_t(value >> (8 * i));
}

Tag cookieFor(const Tag& cookieKey, uint64_t nonce, uint64_t bucket, const platform::SocketAddress& source) {
    // 22 bytes: the nonce at 0, the bucket at 8, the four address octets at 16, then the port high
    // byte first at 20.
    uint8_t input[22];
    putLittle64(input, nonce);
    putLittle64(input + 8, bucket);
    for (int i = 0; i < 4; ++i) input[16 + i] = platform::octet(source.ip, i);
    input[20] = uint8_t(source.port >> 8);
    input[21] = uint8_t(source.port);
    return authBytes(cookieKey, input, sizeof input);
}

int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Reads exactly 32 hexadecimal digits into code; false when any of them is something else.
template <class Char>
bool readHexCode(const Char* text, Tag& code) {
    for (int i = 0; i < tagSize; ++i) {
        // A NUL reads as a non-digit, so a short text stops here without reading past its end.
        const int high = hexValue(char16_t(text[2 * i]));
        if (high < 0) return false;
        const int low = hexValue(char16_t(text[2 * i + 1]));
        if (low < 0) return false;
        code.bytes[i] = uint8_t(high << 4 | low);
    }
    return true;
}

template <class Char>
bool parseHostCodeText(const Char* text, Tag& code) {
    code = Tag{};
    // The character after the 32 digits must end the text, and an all-zero code is refused.
    if (text != nullptr && readHexCode(text, code) && text[2 * tagSize] == 0 && hasTag(code)) return true;
    code = Tag{};
    return false;
}

bool isDecimal(char16_t c) { return c >= u'0' && c <= u'9'; }

bool parseAddressParts(const char16_t* text, platform::SocketAddress& address, Tag& code) {
    if (text == nullptr || text[0] == 0) return false;

    char16_t host[16] = {};
    size_t at = 0;
    while (text[at] != 0 && text[at] != u':' && text[at] != u'/') {
        if (at == 15) return false;
        host[at] = text[at];
        ++at;
    }

    uint32_t port = defaultRoomPort;
    if (text[at] == u':') {
        ++at;
        port = 0;
        int digits = 0;
        while (isDecimal(text[at])) {
            // More than five digits are refused before port can overflow; five digits can still
            // exceed 65535 and are caught below.
            if (++digits > 5) return false;
            port = port * 10 + uint32_t(text[at] - u'0');
            ++at;
        }
        if (digits == 0 || port < 1 || port > 65535) return false;
    }

    if (text[at] == u'/') {
        ++at;
        if (!readHexCode(text + at, code) || !hasTag(code)) return false;
        // readHexCode succeeded, so all 32 digits exist and skipping them stays inside the text.
        at += 2 * tagSize;
    }

    if (text[at] != 0) return false;

    uint32_t ip = 0;
    // The host is parsed only after the rest of the text was accepted; an empty host, as in
    // ":27920", fails here.
    if (host[0] == 0 || !platform::parseIpv4(host, ip)) return false;
    const uint8_t first = platform::octet(ip, 0);
    if (first == 0 || first >= 224) return false;

    address.ip = ip;
    address.port = uint16_t(port);
    return true;
}

}  // namespace

Tag authBytes(const Tag& key, const void* data, size_t length) {
    uint8_t digest[32];
    Tag tag{};
    if (platform::hmacSha256(key.bytes, sizeof key.bytes, data, length, digest))
        std::memcpy(tag.bytes, digest, sizeof tag.bytes);
    // The full digest is wiped from the stack whether or not the HMAC succeeded.
    std::memset(digest, 0, sizeof digest);
    return tag;
}

bool hasTag(const Tag& tag) {
    uint8_t any = 0;
    // Every byte is ORed in, with no early stop at the first non-zero one.
    for (uint8_t b : tag.bytes) any |= b;
    return any != 0;
}

bool equalTag(const Tag& a, const Tag& b) {
    uint8_t difference = 0;
    // Differences are collected over all 16 bytes with no early exit.
    for (int i = 0; i < tagSize; ++i) difference |= uint8_t(a.bytes[i] ^ b.bytes[i]);
    return difference == 0;
}

Tag makeCookie(const Tag& cookieKey, uint64_t nonce, uint64_t now, const platform::SocketAddress& source) {
    return cookieFor(cookieKey, nonce, now / cookieBucketMs, source);
}

bool validateCookie(const Tag& cookieKey, const platform::SocketAddress& source, const JoinProofPacket& proof,
                    uint64_t now) {
    if (proof.nonce == 0 || !hasTag(proof.cookie)) return false;
    const uint64_t bucket = now / cookieBucketMs;
    const Tag current = cookieFor(cookieKey, proof.nonce, bucket, source);
    // A cookie from a failed HMAC is all zero and is never taken as a match.
    if (hasTag(current) && equalTag(current, proof.cookie)) return true;
    // Before the first bucket ends there is no previous one, and bucket - 1 would wrap. Example:
    // now 20000 gives bucket 2 and also tries bucket 1, so a cookie stays valid for between 8 and
    // 16 seconds.
    if (now < cookieBucketMs) return false;
    const Tag previous = cookieFor(cookieKey, proof.nonce, bucket - 1, source);
    return hasTag(previous) && equalTag(previous, proof.cookie);
}

Tag hostCodeProof(const Tag& hostCode, uint64_t nonce, const Tag& cookie) {
    // 24 bytes: the nonce little-endian, then the 16 cookie bytes.
    uint8_t input[24];
    putLittle64(input, nonce);
    std::memcpy(input + 8, cookie.bytes, sizeof cookie.bytes);
    return authBytes(hostCode, input, sizeof input);
}

bool hostCodeProofMatches(const Tag& hostKey, const JoinProofPacket& proof) {
    if (!hasTag(hostKey)) return false;
    const Tag expected = hostCodeProof(hostKey, proof.nonce, proof.cookie);
    return hasTag(expected) && equalTag(expected, proof.proof);
}

void formatHostCode(const Tag& code, char (&out)[hostCodeTextSize]) {
    for (int i = 0; i < tagSize; ++i) {
        // The high nibble is written first; for example, byte 0x3A becomes "3A".
        out[2 * i] = hexDigits[code.bytes[i] >> 4];
        out[2 * i + 1] = hexDigits[code.bytes[i] & 0x0F];
    }
    out[2 * tagSize] = 0;
}

bool parseHostCode(const char* text, Tag& code) { return parseHostCodeText(text, code); }

bool parseHostCode(const char16_t* text, Tag& code) { return parseHostCodeText(text, code); }

bool parseRoomAddress(const char16_t* text, platform::SocketAddress& address, Tag& code) {
    // Outputs are cleared before and after parsing, so a failed parse never leaves partial values.
    address = platform::SocketAddress{};
    code = Tag{};
    if (parseAddressParts(text, address, code)) return true;
    address = platform::SocketAddress{};
    code = Tag{};
    return false;
}

platform::SharedSection publishLocalRoomKey(uint32_t processId, const Tag& key) {
    return platform::createSharedKey(processId, key.bytes);
}

bool readLocalRoomKey(uint32_t processId, Tag& key) {
    key = Tag{};
    if (platform::readSharedKey(processId, key.bytes) && hasTag(key)) return true;
    key = Tag{};
    return false;
}

}  // namespace mp
