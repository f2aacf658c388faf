#pragma once
// Which action ids of one sender were already taken: the newest id and a mask of the 63 before it.
#include <cstdint>

namespace mp {

class ActionHistory {
public:
    // True for an id newer than the newest, or one of the last 63 not yet seen.
    bool accepts(uint32_t id) const;
    // Records id as taken; call after acting on an accepted id.
    void remember(uint32_t id);
    void clear();

    uint32_t latest() const { return latest_; }
    uint64_t mask() const { return mask_; }

private:
    uint32_t latest_ = 0;   // 0: nothing seen yet
    uint64_t mask_ = 0;     // bit d: id latest_ - d was seen
};

}  // namespace mp
