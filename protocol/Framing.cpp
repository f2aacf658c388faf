/*
 * Classifies received datagrams and re-stamps prepared packets in place. classifyDatagram checks
 * the length first, so it reads a header only from a datagram whose length belongs to some kind.
 * packetToken and the setters do no checks and rely on the caller having classified the buffer.
 */
#include "protocol/Framing.h"

namespace mp {

uint16_t classifyDatagram(const void* data, size_t length) {
    if (data == nullptr) return 0;
    const KindCandidates& candidates = candidateKinds(length);
    if (candidates.count == 0) return 0;
    Header header;
    // Every length that has candidates is at least 16, so copying the 8-byte header stays in
    // bounds.
    std::memcpy(&header, data, sizeof header);
    if (std::memcmp(header.magic, packetMagic, sizeof packetMagic) != 0) return 0;
    if (header.version != protocolVersion) return 0;
    // Up to four kinds share a length, so the header's kind decides among them.
    for (uint8_t i = 0; i < candidates.count; ++i)
        if (candidates.kinds[i] == header.kind) return header.kind;
    return 0;
}

uint64_t packetToken(const void* data) {
    uint64_t token;
    // memcpy allows the unaligned read at offset 8.
    std::memcpy(&token, static_cast<const uint8_t*>(data) + 8, sizeof token);
    return token;
}

void setPacketToken(void* data, uint64_t token) {
    std::memcpy(static_cast<uint8_t*>(data) + 8, &token, sizeof token);
}

void setPacketKind(void* data, uint16_t kind) {
    std::memcpy(static_cast<uint8_t*>(data) + offsetof(Header, kind), &kind, sizeof kind);
}

}  // namespace mp
