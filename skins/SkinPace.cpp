#include "skins/SkinPace.h"

#include <atomic>
#include <cstdint>

#include "platform/Clock.h"
#include "skins/SkinProtocol.h"

namespace mp {
namespace {

std::atomic<uint32_t> floorBytesPerSecond{clientSkinPace.floorBytesPerSecond};
std::atomic<uint32_t> allowanceMs{clientSkinPace.allowanceMs};

// Resetting the socket's limits costs a system call; a limit up to this much shorter than the time
// actually left is kept, since it ends the call at most this much early.
constexpr uint32_t limitSlackMs = 100;

// Points the socket's limits at what is left before the deadline; false once nothing is left.
bool limitNextCall(PacedSocket& link) {
    const uint64_t now = platform::tickCount();
    const uint64_t deadline = paceDeadline(link);
    if (now >= deadline) return false;
    const uint64_t left = deadline - now;
    const uint32_t limit = left < skinTransferTimeoutMs ? uint32_t(left) : skinTransferTimeoutMs;
    if (link.limitMs == 0 || limit < link.limitMs || limit > link.limitMs + limitSlackMs) {
        if (!platform::setTimeouts(link.socket, limit, limit)) return false;
        link.limitMs = limit;
    }
    return true;
}

}  // namespace

SkinPace setClientSkinPace(SkinPace pace) {
    SkinPace previous = currentClientSkinPace();
    floorBytesPerSecond.store(pace.floorBytesPerSecond);
    allowanceMs.store(pace.allowanceMs);
    return previous;
}

SkinPace currentClientSkinPace() { return {floorBytesPerSecond.load(), allowanceMs.load()}; }

PacedSocket pacedSocket(platform::Socket socket, uint64_t now) {
    return PacedSocket{socket, currentClientSkinPace(), now};
}

uint64_t paceDeadline(const PacedSocket& link) {
    if (link.pace.floorBytesPerSecond == 0) return UINT64_MAX;
    return link.start + link.pace.allowanceMs + link.moved * 1000 / link.pace.floorBytesPerSecond;
}

bool pacedSend(PacedSocket& link, const void* data, size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t done = 0; done < length;) {
        if (!limitNextCall(link)) return false;
        const size_t piece = length - done < skinSharePiece ? length - done : skinSharePiece;
        const long sent = platform::sendSome(link.socket, bytes + done, piece);
        if (sent <= 0) return false;
        done += size_t(sent);
        link.moved += uint64_t(sent);
    }
    return true;
}

bool pacedReceive(PacedSocket& link, void* buffer, size_t length) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (size_t done = 0; done < length;) {
        if (!limitNextCall(link)) return false;
        const size_t piece = length - done < skinSharePiece ? length - done : skinSharePiece;
        const long got = platform::receiveSome(link.socket, bytes + done, piece);
        if (got <= 0) return false;
        done += size_t(got);
        link.moved += uint64_t(got);
    }
    return true;
}

}  // namespace mp
