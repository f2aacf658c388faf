#pragma once
// 32-bit sequences and revisions: 0 means none, so advancing skips it; order is by signed difference.
#include <cstdint>

namespace mp {

constexpr uint32_t advanceSequence(uint32_t sequence) {
    ++sequence;
    if (sequence == 0) ++sequence;
    return sequence;
}

// Whether b is newer than a.
constexpr bool isNewer(uint32_t b, uint32_t a) {
    return static_cast<int32_t>(b - a) > 0;
}

static_assert(advanceSequence(0xFFFFFFFFu) == 1);
static_assert(isNewer(1, 0xFFFFFFFFu) && !isNewer(0xFFFFFFFFu, 1) && !isNewer(5, 5));

}  // namespace mp
