#include <cmath>

#include "client/scene/HostInterface.h"

namespace mp {

namespace {

float dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec cross(const Vec& a, const Vec& b) {
    return Vec{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A vector whose squared length is not finite or below 0.0001 is degenerate and becomes zero.
Vec normalized(const Vec& v) {
    const float s = dot(v, v);
    if (!std::isfinite(s) || s < 0.0001f) return Vec{0, 0, 0};
    const float length = std::sqrt(s);
    return Vec{v.x / length, v.y / length, v.z / length};
}

Rotation normalized(const Rotation& q) {
    const float s = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (!std::isfinite(s) || s < 0.0001f) return Rotation{0, 0, 0, 0};
    const float length = std::sqrt(s);
    return Rotation{q.x / length, q.y / length, q.z / length, q.w / length};
}

}  // namespace

Rotation rotationFromBasis(const Basis& basis) {
    const Vec r = normalized(basis.right);
    const Vec u = normalized(basis.up);
    const Vec c = normalized(cross(r, u));
    const Vec a = normalized(basis.at);
    // The at row must agree with right x up (within about 18 degrees); a mirrored or broken basis fails.
    if (!(dot(a, c) >= 0.95f)) return Rotation{0, 0, 0, 0};
    const Vec v = cross(c, r);

    // The matrix with columns r, v, c, turned into a quaternion.
    Rotation q;
    const float trace = r.x + v.y + c.z;
    if (trace > 0) {
        const float s = 2.0f * std::sqrt(trace + 1.0f);
        q = Rotation{(v.z - c.y) / s, (c.x - r.z) / s, (r.y - v.x) / s, s / 4};
    } else if (r.x >= v.y && r.x >= c.z) {
        const float s = 2.0f * std::sqrt(1.0f + r.x - v.y - c.z);
        q = Rotation{s / 4, (r.y + v.x) / s, (r.z + c.x) / s, (v.z - c.y) / s};
    } else if (v.y >= c.z) {
        const float s = 2.0f * std::sqrt(1.0f + v.y - r.x - c.z);
        q = Rotation{(r.y + v.x) / s, s / 4, (c.y + v.z) / s, (c.x - r.z) / s};
    } else {
        const float s = 2.0f * std::sqrt(1.0f + c.z - r.x - v.y);
        q = Rotation{(c.x + r.z) / s, (c.y + v.z) / s, s / 4, (r.y - v.x) / s};
    }
    return normalized(q);
}

Rotation rotationOf(host::Addr matrix) {
    if (!matrix) return Rotation{0, 0, 0, 0};
    float rows[12];
    host::load(matrix, rows, sizeof(rows));
    const Basis basis{{rows[0], rows[1], rows[2]}, {rows[4], rows[5], rows[6]}, {rows[8], rows[9], rows[10]}};
    return rotationFromBasis(basis);
}

}  // namespace mp
