// A short history of stamped poses and the pose between two of them.
#include <cmath>

#include "client/scene/HostPeds.h"
#include "client/scene/SceneState.h"

namespace mp {

namespace {

// Spherical interpolation as the rig blend does it: the shorter way, linear when nearly equal.
Rotation slerp(const Rotation& a, Rotation b, float t) {
    // A negative dot product means b lies the long way around. Negating b gives the same rotation
    // along the shorter arc.
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (d < 0) {
        b = Rotation{-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    float wa = 1 - t, wb = t;
    // When the rotations are nearly equal, the linear weights are kept, because sin(theta) is near
    // zero. fmin keeps acos inside its domain.
    if (d < 0.9995f) {
        const float theta = std::acos(std::fmin(d, 1.0f));
        const float s = std::sin(theta);
        wa = std::sin((1 - t) * theta) / s;
        wb = std::sin(t * theta) / s;
    }
    // The blend is normalized, since weighted sums shorten the quaternion.
    return normalizedRotation(Rotation{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb});
}

}  // namespace

void PoseTimeline::push(uint32_t stamp, const Pose& pose) {
    // When full, the oldest entry is dropped by shifting, so only the newest capacity entries
    // remain.
    if (count == capacity) {
        for (uint32_t i = 1; i < capacity; ++i) entries[i - 1] = entries[i];
        --count;
    }
    entries[count++] = Entry{stamp, pose};
}

Pose PoseTimeline::at(uint32_t tick) const {
    if (count == 0) return Pose{};
    const Entry& last = entries[count - 1];
    // Past the newest stamp, or with a single entry, the newest pose is held and never
    // extrapolated.
    if (count == 1 || int32_t(tick - last.stamp) > 0) return last.pose;
    uint32_t k = 1;
    while (k < count && int32_t(entries[k].stamp - tick) < 0) ++k;
    const Entry& a = entries[k - 1];
    const Entry& b = entries[k];
    if (int32_t(tick - a.stamp) <= 0) return a.pose;
    // For example, a stamped 100, b stamped 140 and tick 110 give f 0.25. b.stamp is always later
    // than tick here, so the span is never zero.
    const float f = float(int32_t(tick - a.stamp)) / float(int32_t(b.stamp - a.stamp));
    Pose pose = b.pose;
    pose.position = Vec{a.pose.position.x + (b.pose.position.x - a.pose.position.x) * f,
                        a.pose.position.y + (b.pose.position.y - a.pose.position.y) * f,
                        a.pose.position.z + (b.pose.position.z - a.pose.position.z) * f};
    // Every field but position comes from b. A zero rotation in b is kept, and a zero rotation in
    // a takes b's.
    if (zeroRotation(b.pose.rotation)) return pose;
    const Rotation from = normalizedRotation(a.pose.rotation);
    pose.rotation = zeroRotation(from) ? normalizedRotation(b.pose.rotation) : slerp(from, normalizedRotation(b.pose.rotation), f);
    return pose;
}

}  // namespace mp
