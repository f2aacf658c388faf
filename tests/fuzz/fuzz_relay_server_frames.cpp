// The room server's side of the relay link: every frame the relay (or anyone) sends it. The input
// is a run of frames, each [flags][length: 2 bytes][bytes]; flags bit 0 re-signs the frame for the
// link (link id and a true tag), so the checks past the tag are reached too; bit 1 advances the
// clock by a second.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "connectivity/PublicRelay.h"
#include "protocol/Credentials.h"

namespace {

constexpr mp::Tag key{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
constexpr uint64_t linkId = 0x0123456789ABCDEFull;

volatile uint8_t sink;

void dispatcher(mp::platform::Socket, const uint8_t* data, size_t length, const mp::platform::SocketAddress&,
                uint64_t) {
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum = uint8_t(sum + data[i]);
    sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mp::PublicRelay link;
    mp::setRelayKey(link.key, key);
    link.linkId = linkId;
    uint64_t now = 5000;
    static uint8_t frame[4096];
    size_t at = 0;
    while (at + 3 <= size) {
        const uint8_t flags = data[at];
        size_t length = size_t(data[at + 1]) | size_t(data[at + 2]) << 8;
        at += 3;
        if (length > size - at)
            length = size - at;
        if (length > sizeof frame)
            length = sizeof frame;
        std::memcpy(frame, data + at, length);
        at += length;
        if (flags & 2)
            now += 1000;
        if ((flags & 1) && length >= mp::relayOverhead) {
            std::memcpy(frame + 8, &linkId, sizeof linkId);
            const mp::Tag tag = mp::authBytes(key, frame, length - mp::tagSize);
            std::memcpy(frame + length - mp::tagSize, tag.bytes, mp::tagSize);
        }
        link.receiveFrame(frame, length, mp::platform::invalidSocket, &dispatcher, now);
        // Whatever came in, the link's view stays one the main loop can print.
        if (link.endpoint.state != mp::endpointContactingRelay && link.endpoint.state != mp::endpointRelayAssigned &&
            link.endpoint.state != mp::endpointNone)
            __builtin_trap();
        if (link.endpoint.state == mp::endpointRelayAssigned && !mp::isPublicIPv4(link.endpoint.ip))
            __builtin_trap();
    }
    link.stop();
    return 0;
}
