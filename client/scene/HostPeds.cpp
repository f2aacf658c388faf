// Wrappers of the host's ped routines and fields, each checking its pointers first.
#include "client/scene/HostPeds.h"

#include <cmath>
#include <cstring>

#include "client/facts/HostFacts.h"
#include "client/facts/SceneFacts.h"
#include "client/scene/NativeSkeleton.h"
#include "host/Call.h"

namespace mp {

namespace F = sceneFacts;

host::Addr findEntity(const char* name) { return host::callPlain(facts::findEntity, host::local(name)); }

host::Addr createHostPed(const char* name, const char* model, const Vec& at) {
    // Positions go to the host as four floats with w set to 1.
    const float position[4] = {at.x, at.y, at.z, 1.0f};
    return host::callPlain(F::createPed, host::local(name), host::local(model), host::local(position, sizeof(position)));
}

host::Addr pedModelInfo(const char* model) {
    const host::Addr info = host::callPlain(F::findModelInfo, host::local(model));
    // Only a ped-type model with a loaded clump is returned.
    if (!info || host::read<uint32_t>(info + F::modelInfo::type) != F::modelInfo::pedModel) return 0;
    return host::read<uint32_t>(info + F::modelInfo::clump) ? info : 0;
}

void destroyHostPed(host::Addr ped) {
    if (ped) host::callThis(F::destroyPed, ped);
}

void setHidden(host::Addr ped, bool hidden) {
    if (!ped) return;
    const uint32_t vtable = host::read<uint32_t>(ped);
    if (!vtable) return;
    // Hiding goes through the ped's virtual table entry at hiddenSlot, called with 1 or 0.
    const host::Addr slot = host::read<uint32_t>(vtable + 4 * F::hiddenSlot);
    if (slot) host::callThis(slot, ped, hidden ? 1u : 0u);
}

// Hidden is read back as bit 0x08 of the ped's hidden byte.
bool isHidden(host::Addr ped) { return ped && (host::read<uint8_t>(ped + F::ped::hiddenByte) & 0x08); }

void placePed(host::Addr ped, const Vec& at) {
    if (!ped) return;
    const float position[4] = {at.x, at.y, at.z, 1.0f};
    host::callThis(F::placePed, ped, host::local(position, sizeof(position)), 1u);
}

void setPedHeadingIfSupported(host::Addr ped, float degrees) {
    if (!ped) return;
    const uint32_t vtable = host::read<uint32_t>(ped);
    // Calls the heading routine only when the ped's virtual entry is that exact routine, so other
    // ped classes are left alone.
    if (!vtable || host::read<uint32_t>(vtable + 4 * F::headingSlot) != F::setPedHeading) return;
    host::callThis(F::setPedHeading, ped, degrees, 1u);
}

float pedHealth(host::Addr ped) { return ped ? host::read<float>(ped + facts::ped::health) : 0.0f; }

void setPedHealth(host::Addr ped, float health) {
    if (ped) host::callThis(F::setPedHealth, ped, health);
}

host::Addr frameOf(host::Addr ped) {
    const host::Addr model = ped ? host::read<uint32_t>(ped + facts::ped::model) : 0;
    return model ? host::read<uint32_t>(model + facts::model::frame) : 0;
}

bool framePosition(host::Addr ped, Vec& out) {
    const host::Addr frame = frameOf(ped);
    if (!frame) return false;
    // The frame matrix rows are 16 bytes apart; offset 48 is the row after right, up and at, read
    // as the position.
    out = host::read<Vec>(frame + facts::frame::matrix + 48);
    return true;
}

host::Addr validSkeletonOf(host::Addr ped) {
    const host::Addr model = ped ? host::read<uint32_t>(ped + facts::ped::model) : 0;
    const host::Addr skeleton = model ? host::read<uint32_t>(model + facts::model::skeleton) : 0;
    if (!skeleton) return 0;
    const NativeSkeleton header = host::read<NativeSkeleton>(skeleton);
    // A skeleton with 0 or more than 128 bones, or a null descriptor or transform array, is
    // rejected.
    if (header.boneCount < 1 || header.boneCount > 128 || !header.descriptors || !header.transforms) return 0;
    return skeleton;
}

void rebuildSkeleton(host::Addr skeleton) {
    if (skeleton) host::callThis(F::rebuildSkeleton, skeleton);
}

void updateFrame(host::Addr frame) {
    if (frame) host::callPlain(F::updateFrame, frame);
}

bool isHunterPed(host::Addr object) {
    // The object's first word must be the hunter class, and flag bit 0x02 must be clear.
    return object && host::read<uint32_t>(object) == F::hunterClass && !(host::read<uint8_t>(object + F::ped::flags) & 0x02);
}

bool modelNameOf(host::Addr ped, char (&out)[64]) {
    out[0] = 0;
    const host::Addr record = ped ? host::read<uint32_t>(ped + F::ped::modelRecord) : 0;
    const host::Addr name = record ? host::read<uint32_t>(record + F::modelRecord::name) : 0;
    if (!name) return false;
    // At most 63 bytes are copied and the last byte is forced to 0, so out is always terminated.
    host::load(name, out, sizeof(out) - 1);
    out[sizeof(out) - 1] = 0;
    return out[0] != 0;
}

host::Addr executionTargetOf(host::Addr player) {
    // The target field is read only while the host reports the player as executing.
    if (!player || !host::callThisBool(F::isExecuting, player)) return 0;
    return host::read<uint32_t>(player + F::ped::executionTarget);
}

Rotation normalizedRotation(const Rotation& q) {
    const float s = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // A non-finite or near-zero squared length yields the all-zero rotation, which callers test
    // with zeroRotation.
    if (!std::isfinite(s) || s < 0.0001f) return Rotation{0, 0, 0, 0};
    const float l = std::sqrt(s);
    return Rotation{q.x / l, q.y / l, q.z / l, q.w / l};
}

void writeHeading(host::Addr ped, const Rotation& h) {
    const host::Addr frame = frameOf(ped);
    if (!frame || h.x * h.x + h.y * h.y + h.z * h.z + h.w * h.w == 0) return;
    Rotation q = normalizedRotation(h);
    // A rotation that normalizes to all zeros is written as the identity.
    if (zeroRotation(q)) q = Rotation{0, 0, 0, 1};
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    // Quaternion to rotation matrix rows. Example: q=(0,0,0,1) gives rows (1,0,0), (0,1,0) and
    // (0,0,1).
    const float rows[12] = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0,
                            2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0,
                            2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0};
    // Only 12 of each row's 16 bytes are written, so the host's fourth word of each row is
    // untouched.
    for (int row = 0; row < 3; ++row) host::store(frame + facts::frame::matrix + 16 * row, rows + 4 * row, 12);
    // The host applies the new rows only after the frame update.
    updateFrame(frame);
}

void hideHeadOf(host::Addr ped) {
    const host::Addr head = ped ? host::read<uint32_t>(ped + facts::ped::head) : 0;
    // Only a head of the head class whose flag 0x08 is clear is hidden.
    if (!head || host::read<uint32_t>(head) != facts::headClass) return;
    if (host::read<uint8_t>(head + facts::head::flags) & 0x08) return;
    host::callThis(facts::hideHead, head, 1u);
}

float yawDegrees(const Rotation& q) {
    // The result is converted from radians to degrees. Example: a 90° turn about up,
    // q=(0,0.7071,0,0.7071), gives atan2(1,0), which is 90. A yaw of −90 is returned as 270.
    float yaw = std::atan2(2 * (q.x * q.z + q.w * q.y), 1 - 2 * (q.x * q.x + q.y * q.y)) * 57.29577951f;
    return yaw < 0 ? yaw + 360.0f : yaw;
}

// One 4096-byte load of all 256 rows.
void readEntityPools(EntityPoolRow (&rows)[entityPoolRows]) { host::load(F::entityPools, rows, sizeof(rows)); }

bool usableRange(const EntityPoolRow& row) {
    if (!row.begin || row.end <= row.begin) return false;
    const uint32_t length = row.end - row.begin;
    // A usable range holds whole 8-byte pairs, is at most 64 KB long and is readable now.
    return length % 8 == 0 && length <= 65536 && host::readable(row.begin, length);
}

}  // namespace mp
