/*
 * Builds, parses and authenticates relay frames and keeps the replay window over their counters. A
 * frame is the packed 30-byte header, the payload and a 16-byte tag over both. The overloads
 * taking a plain Tag wrap it without prepared state, so their tags come from authBytes. A receiver
 * checks shape with readRelayFrame, then the tag with relayTagMatches, then the counter with
 * acceptCounter.
 */
#include "connectivity/RelayFrame.h"

#include <cstring>

#include "protocol/Credentials.h"

namespace mp {

void setRelayKey(RelayKey& relayKey, const Tag& key) {
    // Clearing first releases any state prepared for an earlier key.
    clearRelayKey(relayKey);
    relayKey.value = key;
    // When preparing fails this stays null and relayTag falls back to authBytes.
    relayKey.prepared = platform::hmacKeyCreate(key.bytes, sizeof key.bytes);
}

void clearRelayKey(RelayKey& relayKey) {
    platform::hmacKeyRelease(relayKey.prepared);
    relayKey = RelayKey{};
}

Tag relayTag(const RelayKey& relayKey, const void* data, size_t length) {
    if (relayKey.prepared == nullptr)
        return authBytes(relayKey.value, data, length);
    uint8_t digest[32];
    Tag tag{};
    if (platform::hmacSha256Prepared(relayKey.prepared, data, length, digest))
        std::memcpy(tag.bytes, digest, sizeof tag.bytes);
    return tag;
}

size_t buildRelayFrame(const Tag& key, uint8_t type, uint64_t linkId, uint64_t counter,
                       const platform::SocketAddress& guest, const void* payload, size_t length, uint8_t* out,
                       size_t capacity) {
    return buildRelayFrame(RelayKey{key, nullptr}, type, linkId, counter, guest, payload, length, out, capacity);
}

bool relayTagMatches(const Tag& key, const uint8_t* data, size_t length) {
    return relayTagMatches(RelayKey{key, nullptr}, data, length);
}

size_t buildRelayFrame(const RelayKey& key, uint8_t type, uint64_t linkId, uint64_t counter,
                       const platform::SocketAddress& guest, const void* payload, size_t length, uint8_t* out,
                       size_t capacity) {
    // A null payload is allowed only with length 0.
    if (length > relayMaxPayload || capacity < length + relayOverhead || (payload == nullptr && length != 0))
        return 0;
    RelayFrameHeader header{};
    std::memcpy(header.magic, relayMagic, sizeof header.magic);
    header.version = relayVersion;
    header.type = type;
    header.payloadLength = uint16_t(length);
    header.linkId = linkId;
    header.counter = counter;
    header.guestIp = guest.ip;
    header.guestPort = guest.port;
    std::memcpy(out, &header, sizeof header);
    if (length != 0)
        std::memcpy(out + relayHeaderSize, payload, length);
    const Tag tag = relayTag(key, out, relayHeaderSize + length);
    // A zero tag would be refused by relayTagMatches, so no such frame is built.
    if (!hasTag(tag))
        return 0;
    std::memcpy(out + relayHeaderSize + length, tag.bytes, tagSize);
    // A 16-byte challenge answer gives 16 + 46 = 62 bytes.
    return length + relayOverhead;
}

bool readRelayFrame(const uint8_t* data, size_t length, RelayFrameView& out) {
    if (length < relayOverhead || length > relayMaxFrame)
        return false;
    // Copying out of the buffer avoids reading the packed header in place at any alignment.
    std::memcpy(&out.header, data, sizeof out.header);
    if (std::memcmp(out.header.magic, relayMagic, sizeof relayMagic) != 0)
        return false;
    if (out.header.version != relayVersion)
        return false;
    // The length must match exactly: a payloadLength of 16 needs a 62-byte datagram.
    if (out.header.payloadLength > relayMaxPayload || length != size_t(out.header.payloadLength) + relayOverhead)
        return false;
    // The payload points into the caller's buffer and is valid only while it lives.
    out.payload = data + relayHeaderSize;
    out.length = out.header.payloadLength;
    return true;
}

bool relayTagMatches(const RelayKey& key, const uint8_t* data, size_t length) {
    if (length < relayOverhead)
        return false;
    Tag received;
    // The tag is the frame's last 16 bytes.
    std::memcpy(received.bytes, data + length - tagSize, tagSize);
    if (!hasTag(received))
        return false;
    const Tag expected = relayTag(key, data, length - tagSize);
    return hasTag(expected) && equalTag(received, expected);
}

platform::SocketAddress relayGuest(const RelayFrameHeader& header) {
    return platform::SocketAddress{header.guestIp, header.guestPort};
}

bool relayGuestAddressAllowed(const platform::SocketAddress& guest) {
    const uint8_t first = platform::octet(guest.ip, 0);
    // First octets 0, 127 and 224 and above are refused, as is port 0.
    return guest.port != 0 && first >= 1 && first <= 223 && first != 127;
}

bool acceptCounter(ReplayWindow& window, uint64_t counter) {
    if (counter == 0)
        return false;
    if (counter > window.latest) {
        const uint64_t ahead = counter - window.latest;
        // With latest 100, counter 103 shifts the mask by 3, so 100 moves to bit 3; a jump of 64
        // or more clears the mask, as shifting by 64 is undefined.
        window.mask = ahead >= 64 ? 0 : window.mask << ahead;
        window.mask |= 1;
        window.latest = counter;
        return true;
    }
    const uint64_t behind = window.latest - counter;
    // With latest 103, counter 40 (63 behind) is still checked, while 39 is refused.
    if (behind > 63)
        return false;
    const uint64_t bit = uint64_t(1) << behind;
    if (window.mask & bit)
        return false;
    window.mask |= bit;
    return true;
}

}  // namespace mp
