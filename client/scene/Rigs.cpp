// Skeleton snapshots: capturing a host skeleton into a Rig and writing a blend of two Rigs back.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "client/scene/HostInterface.h"
#include "client/scene/NativeSkeleton.h"
#include "protocol/Hash.h"

namespace mp {

namespace {

// Bones are read from the host in blocks of this size into stack arrays, so any bone count is
// walked in pieces; 150 bones are loaded as 64, 64 and 22.
constexpr uint32_t chunk = 64;  // bones read from the host at once
// A unit quaternion component in [-1, 1] maps to the int16 range ±32767; 0.5 packs to
// lround(16383.5) = 16384.
constexpr float rotationScale = 32767.0f;
// Translations are kept in 1/1024 units; the ±8 limit in captureRig gives at most 8192, which fits
// an int16.
constexpr float offsetScale = 1024.0f;

struct Quaternion {
    float x, y, z, w;
};

// A non-finite or near-zero squared length (below 0.0001, a length under 0.01) gives the zero
// quaternion, which callers test with zero() and treat as no usable rotation.
Quaternion normalized(const Quaternion& q) {
    const float s = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (!std::isfinite(s) || s < 0.0001f) return Quaternion{0, 0, 0, 0};
    const float length = std::sqrt(s);
    return Quaternion{q.x / length, q.y / length, q.z / length, q.w / length};
}

bool zero(const Quaternion& q) { return q.x == 0 && q.y == 0 && q.z == 0 && q.w == 0; }

// The inverse of quantized: 16384 decodes to about 0.50002. Callers renormalize the result because
// rounding leaves it slightly off unit length.
Quaternion decoded(const PackedRotation& p) {
    return Quaternion{p.x / rotationScale, p.y / rotationScale, p.z / rotationScale, p.w / rotationScale};
}

// There is no clamping here; callers only pass normalized quaternion components or translations
// already limited to ±8.
int16_t quantized(float value, float scale) { return int16_t(std::lround(value * scale)); }

// The skeleton's header when it has bones and both arrays.
bool skeletonHeader(host::Addr skeleton, NativeSkeleton& header) {
    // A null skeleton is rejected before any host read.
    if (!skeleton) return false;
    header = host::read<NativeSkeleton>(skeleton);
    return header.boneCount && header.descriptors && header.transforms;
}

// Folds every descriptor id, in skeleton order, through skeletonHashStep, starting from
// fnv32Basis. Skeletons with the same ids in the same order hash alike; captureRig stores this
// value and applyRig compares it.
uint32_t hashOf(const NativeSkeleton& header) {
    uint32_t hash = fnv32Basis;
    BoneDescriptor rows[chunk];
    for (uint32_t first = 0; first < header.boneCount; first += chunk) {
        const uint32_t count = std::min(chunk, header.boneCount - first);
        host::load(header.descriptors + first * sizeof(BoneDescriptor), rows, count * sizeof(BoneDescriptor));
        for (uint32_t i = 0; i < count; ++i) hash = skeletonHashStep(hash, rows[i].id);
    }
    return skeletonHashFinish(hash);
}

// Caps the count at maxBones so a rig with a corrupt boneCount never indexes past its bones array.
uint32_t entries(const Rig& rig) { return std::min<uint32_t>(rig.boneCount, maxBones); }

// Spherical interpolation from one quaternion to the other by t. With d = 0 and t = 0.5, theta is
// π/2 and both weights are sin(π/4) ≈ 0.7071.
Quaternion blended(Quaternion from, Quaternion to, float t) {
    float d = from.x * to.x + from.y * to.y + from.z * to.z + from.w * to.w;
    // q and -q are the same rotation, so the target is flipped to take the shorter arc.
    if (d < 0) {
        to = Quaternion{-to.x, -to.y, -to.z, -to.w};
        d = -d;
    }
    float wFrom = 1 - t;
    float wTo = t;
    // Near-parallel inputs keep the linear weights, because sin(theta) near zero would make the
    // divisions unstable; the final normalize repairs the length.
    if (d < 0.9995f) {
        // Clamping d to 1 keeps acos in its domain when rounding pushes the dot product slightly
        // above 1.
        const float theta = std::acos(std::min(d, 1.0f));
        const float s = std::sin(theta);
        wFrom = std::sin((1 - t) * theta) / s;
        wTo = std::sin(t * theta) / s;
    }
    return normalized(Quaternion{from.x * wFrom + to.x * wTo, from.y * wFrom + to.y * wTo, from.z * wFrom + to.z * wTo,
                                 from.w * wFrom + to.w * wTo});
}

}  // namespace

// Returns 0 for a null skeleton or one with no bones or arrays.
uint32_t skeletonHashOf(host::Addr skeleton) {
    NativeSkeleton header;
    return skeletonHeader(skeleton, header) ? hashOf(header) : 0;
}

Rig captureRig(host::Addr skeleton) {
    Rig rig;
    // The rig is zeroed first, so a failed capture returns boneCount 0 and hash 0.
    std::memset(&rig, 0, sizeof(rig));
    NativeSkeleton header;
    if (!skeletonHeader(skeleton, header)) return rig;
    rig.hash = hashOf(header);

    BoneDescriptor ids[chunk];
    BoneTransform transforms[chunk];
    // Capture stops once maxBones entries are filled; later bones are dropped.
    for (uint32_t first = 0; first < header.boneCount && rig.boneCount < maxBones; first += chunk) {
        const uint32_t count = std::min(chunk, header.boneCount - first);
        host::load(header.descriptors + first * sizeof(BoneDescriptor), ids, count * sizeof(BoneDescriptor));
        host::load(header.transforms + first * sizeof(BoneTransform), transforms, count * sizeof(BoneTransform));
        for (uint32_t i = 0; i < count && rig.boneCount < maxBones; ++i) {
            const BoneTransform& bone = transforms[i];
            const Quaternion q = normalized(Quaternion{bone.rotation[0], bone.rotation[1], bone.rotation[2], bone.rotation[3]});
            // Skipped bones leave no gap, so rig indices stop matching skeleton positions.
            // applyRig therefore matches bones by id.
            if (ids[i].id == -1 || zero(q)) continue;
            // A translation beyond 8 units (or not a number) does not fit the record's offsets.
            if (!(std::fabs(bone.translation[0]) <= 8 && std::fabs(bone.translation[1]) <= 8 &&
                  std::fabs(bone.translation[2]) <= 8)) {
                continue;
            }
            Bone& entry = rig.bones[rig.boneCount++];
            entry.id = ids[i].id;
            entry.rotation = PackedRotation{quantized(q.x, rotationScale), quantized(q.y, rotationScale),
                                            quantized(q.z, rotationScale), quantized(q.w, rotationScale)};
            // A translation of 1.5 is stored as 1536.
            for (int axis = 0; axis < 3; ++axis) entry.offset[axis] = quantized(bone.translation[axis], offsetScale);
        }
    }
    return rig;
}

// For each bone of this skeleton whose id appears in `to`, writes the rotation blended from `from`
// toward `to` by t. It also writes the offset when the rule below allows it.
void applyRig(host::Addr skeleton, const Rig& from, const Rig& to, float t) {
    NativeSkeleton header;
    if (!skeletonHeader(skeleton, header)) return;
    const uint32_t ownHash = hashOf(header);
    const uint32_t toCount = entries(to);
    const uint32_t fromCount = entries(from);
    // Bones are only paired by position when both rigs come from skeletons with the same hash.
    const bool sameSkeletons = from.hash == to.hash;

    BoneDescriptor ids[chunk];
    for (uint32_t first = 0; first < header.boneCount; first += chunk) {
        const uint32_t count = std::min(chunk, header.boneCount - first);
        host::load(header.descriptors + first * sizeof(BoneDescriptor), ids, count * sizeof(BoneDescriptor));
        for (uint32_t i = 0; i < count; ++i) {
            const int16_t id = ids[i].id;
            if (id == -1) continue;
            uint32_t k = 0;
            while (k < toCount && to.bones[k].id != id) ++k;
            if (k == toCount) continue;

            const Quaternion target = normalized(decoded(to.bones[k].rotation));
            // Blending needs the same index and the same id in `from`; otherwise the bone snaps to
            // the target.
            const bool useFrom = sameSkeletons && k < fromCount && from.bones[k].id == id;
            const Bone& source = useFrom ? from.bones[k] : to.bones[k];
            Quaternion rotation = target;
            if (useFrom) {
                const Quaternion start = normalized(decoded(from.bones[k].rotation));
                // A degenerate stored start rotation leaves the target unchanged.
                if (!zero(start)) rotation = blended(start, target, t);
            }

            float values[7] = {rotation.x, rotation.y, rotation.z, rotation.w};
            // By default only the four rotation floats at the start of the bone's transform are
            // stored, leaving its translation as the host had it.
            uint32_t length = sizeof(float) * 4;
            // Offsets only fit this skeleton when it is the sender's, except for the root and head bones.
            if (ownHash == to.hash || id == 1000 || id == 1045) {
                for (int axis = 0; axis < 3; ++axis) {
                    const float h = source.offset[axis];
                    // A linear blend in stored units: h = 1024, target 2048 and t = 0.25 give
                    // 1280, written as 1.25.
                    values[4 + axis] = (h + (to.bones[k].offset[axis] - h) * t) / offsetScale;
                }
                length = sizeof(values);
            }
            host::store(header.transforms + (first + i) * sizeof(BoneTransform), values, length);
        }
    }
}

}  // namespace mp
