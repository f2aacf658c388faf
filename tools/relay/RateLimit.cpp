#include "tools/relay/RateLimit.h"

namespace mp::relay {

RateBucket fullBucket(const RateLimit& limit, uint64_t now) { return RateBucket{now, uint64_t(limit.burst) * 1000}; }

bool takeToken(RateBucket& bucket, const RateLimit& limit, uint64_t now) {
    const uint64_t capacity = uint64_t(limit.burst) * 1000;
    if (now > bucket.updatedAt) {
        // perSecond tokens a second are perSecond thousandths a millisecond; a long pause only fills.
        const uint64_t elapsed = now - bucket.updatedAt;
        const uint64_t added = elapsed >= capacity ? capacity : elapsed * limit.perSecond;
        bucket.milliTokens = capacity - bucket.milliTokens <= added ? capacity : bucket.milliTokens + added;
        bucket.updatedAt = now;
    }
    if (bucket.milliTokens < 1000)
        return false;
    bucket.milliTokens -= 1000;
    return true;
}

}  // namespace mp::relay
