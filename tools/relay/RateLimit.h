#pragma once
// A token bucket over datagrams: perSecond tokens a second, at most burst in store.
#include <cstdint>

namespace mp::relay {

struct RateBucket {
    uint64_t updatedAt = 0;
    uint64_t milliTokens = 0;  // thousandths of a datagram
};

struct RateLimit {
    uint32_t perSecond;
    uint32_t burst;
};

// A full bucket as of now.
RateBucket fullBucket(const RateLimit& limit, uint64_t now);
// Takes one token when one is there; a clock that went back adds nothing.
bool takeToken(RateBucket& bucket, const RateLimit& limit, uint64_t now);

}  // namespace mp::relay
