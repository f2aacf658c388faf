// The room server's side of the relay link: every frame the relay (or anyone) sends it. The input
// is a run of frames, each [flags][length: 2 bytes][bytes]; flags bit 0 re-signs the frame for the
// link (link id and a true tag), so the checks past the tag are reached too; bit 1 advances the
// clock by a second.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzRecords.h"

#include "connectivity/PublicRelay.h"
#include "protocol/Credentials.h"

namespace {

constexpr mp::Tag key{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
constexpr uint64_t linkId = 0x0123456789ABCDEFull;


void dispatcher(mp::platform::Socket, const uint8_t* data, size_t length, const mp::platform::SocketAddress&,
                uint64_t) {
    fuzz::touch(data, length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mp::PublicRelay link;
    mp::setRelayKey(link.key, key);
    link.linkId = linkId;
    uint64_t now = 5000;
    static uint8_t frame[4096];
    size_t at = 0;
    fuzz::Record record;
    while (fuzz::nextRecord(data, size, at, record)) {
        const uint8_t flags = record.flags;
        const size_t length = record.length < sizeof frame ? record.length : sizeof frame;
        std::memcpy(frame, record.bytes, length);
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
