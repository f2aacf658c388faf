/*
 * Implements a sliding replay window over one sender's action ids.
 */
#include "protocol/ActionHistory.h"

#include "protocol/Sequence.h"

namespace mp {

bool ActionHistory::accepts(uint32_t id) const {
    if (latest_ == 0 || isNewer(id, latest_)) return true;
    // Unsigned subtraction gives how far back id lies; example: latest 100 and id 97 give age 3,
    // so bit 3 decides.
    const uint32_t age = latest_ - id;
    return age <= 63 && (mask_ & (uint64_t(1) << age)) == 0;
}

void ActionHistory::remember(uint32_t id) {
    if (latest_ != 0 && !isNewer(id, latest_)) {
        const uint32_t age = latest_ - id;
        if (age <= 63) mask_ |= uint64_t(1) << age;
        return;
    }
    const uint32_t step = id - latest_;
    // Shifting keeps each bit naming the same id relative to the new latest; a jump of 64 or more
    // forgets them all.
    mask_ = step >= 64 ? 0 : mask_ << step;
    mask_ |= 1;
    latest_ = id;
}

void ActionHistory::clear() {
    latest_ = 0;
    mask_ = 0;
}

}  // namespace mp
