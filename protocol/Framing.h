#pragma once
// Building packets and classifying received datagrams.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "protocol/Packets.h"

namespace mp {

// A packet of kind with its header filled and every other byte zero. The kind must be one that
// P carries (checked at compile time when kind is a constant expression, else at run time by
// returning an all-zero packet that no receiver accepts).
template <class P>
P makePacket(uint16_t kind) {
    P packet;
    std::memset(&packet, 0, sizeof packet);
    if (packetLength(kind) != sizeof(P)) return packet;
    Header& header = packet.header;
    std::memcpy(header.magic, packetMagic, sizeof packetMagic);
    header.version = protocolVersion;
    header.kind = kind;
    return packet;
}

// The kind of a received datagram, or 0 when it is no packet of ours: the length must be one of
// the catalogue's, then magic, version and a kind of that length must match.
uint16_t classifyDatagram(const void* data, size_t length);

// The 64-bit value at offset 8 (session token or nonce); the caller has classified the datagram.
uint64_t packetToken(const void* data);

// Re-stamps a prepared packet for one recipient or relay kind.
void setPacketToken(void* data, uint64_t token);
void setPacketKind(void* data, uint16_t kind);

}  // namespace mp
