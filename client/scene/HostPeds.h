#pragma once
#include <cstdint>

#include "host/Host.h"
#include "protocol/Records.h"
#include "protocol/Validators.h"

// The host routines and fields replicas and hunters are moved through. Every one tolerates a
// null ped and does nothing (or yields the neutral result) then.
namespace mp {

host::Addr findEntity(const char* name);
host::Addr createHostPed(const char* name, const char* model, const Vec& at);
// The model record of a loaded ped model (type 31 with a clump), else 0.
host::Addr pedModelInfo(const char* model);
void destroyHostPed(host::Addr ped);
void setHidden(host::Addr ped, bool hidden);
bool isHidden(host::Addr ped);
void placePed(host::Addr ped, const Vec& at);
// Calls the host's heading routine only when the ped's virtual slot holds it.
void setPedHeadingIfSupported(host::Addr ped, float degrees);
float pedHealth(host::Addr ped);
void setPedHealth(host::Addr ped, float health);
host::Addr frameOf(host::Addr ped);
bool framePosition(host::Addr ped, Vec& out);
// The ped's skeleton when it has 1..128 bones and both arrays, else 0.
host::Addr validSkeletonOf(host::Addr ped);
void rebuildSkeleton(host::Addr skeleton);
void updateFrame(host::Addr frame);
// A hunter ped: the hunter class and not being removed.
bool isHunterPed(host::Addr object);
// The ped's model name (model record +0xc); false when it has none.
bool modelNameOf(host::Addr ped, char (&out)[64]);
// The ped the local player executes, 0 when he does not.
host::Addr executionTargetOf(host::Addr player);
// Rewrites the frame's right, up and at rows from a heading (degenerate: the identity) and commits
// the frame; nothing without a frame or with an all-zero heading.
void writeHeading(host::Addr ped, const Rotation& heading);
// Hides the head object of a ped wearing an avatar, when it is still shown.
void hideHeadOf(host::Addr ped);
// Degrees about the up axis of a normalized rotation, in 0..360.
float yawDegrees(const Rotation& q);
Rotation normalizedRotation(const Rotation& q);

// Calls visit(entity, name text) for every pair of the host's entity pools with both present.
// visit returns false to stop. Malformed ranges are skipped.
template <class F>
void forEachEntity(F&& visit);
// The pool table, read at once; a row's range when it is usable.
struct EntityPoolRow {
    uint32_t unknown0;
    uint32_t begin;
    uint32_t end;
    uint32_t unknown12;
};
static_assert(sizeof(EntityPoolRow) == 16);
constexpr uint32_t entityPoolRows = 256;
void readEntityPools(EntityPoolRow (&rows)[entityPoolRows]);
bool usableRange(const EntityPoolRow& row);
// The pool table as last read: its rows, which of them hold a usable range, and a generation that
// advances whenever the table differs from the previous read. Reading costs one 4 KB copy; whether a
// range is readable is asked of the system only when the table changed.
struct EntityTableView {
    const EntityPoolRow* rows;
    const bool* usable;
    uint32_t generation;
};
EntityTableView readEntityTable();

template <class F>
void forEachEntity(F&& visit) {
    const EntityTableView table = readEntityTable();
    for (uint32_t r = 0; r < entityPoolRows; ++r) {
        if (!table.usable[r]) continue;
        const EntityPoolRow& row = table.rows[r];
        uint32_t pairs[2 * 64];
        for (host::Addr at = row.begin; at < row.end;) {
            const uint32_t bytes = row.end - at < sizeof(pairs) ? row.end - at : uint32_t(sizeof(pairs));
            host::load(at, pairs, bytes);
            for (uint32_t i = 0; i + 1 < bytes / 4; i += 2) {
                if (pairs[i] && pairs[i + 1] && !visit(host::Addr(pairs[i]), host::Addr(pairs[i + 1]))) return;
            }
            at += bytes;
        }
    }
}

}  // namespace mp
