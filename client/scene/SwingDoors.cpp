// The first level's swing doors: a leaf pushed here is offered to the room for a moment, and a leaf
// another player pushed is set once per agreed revision and not echoed back.
#include <cmath>
#include <cstring>

#include "client/facts/FurnitureFacts.h"
#include "client/facts/HostFacts.h"
#include "client/scene/Furniture.h"
#include "client/scene/HostInterface.h"
#include "client/scene/SceneSteps.h"
#include "client/scene/WorldEntities.h"
#include "host/Call.h"

namespace mp {

// Indexed by slot, in the same order as the swing entries of the incoming and outgoing scene
// records.
const char* const asylumSwingDoors[swingDoors] = {
    "doorJumpTut2_closed(D)", "doorJumpTut1_closed(D)", "E1_Door3(D)",        "asylum_doorA_SL(D)",
    "asylum_doorA_SR(D)",     "E1_Cell_Door_(D)01",     "E1_Cell_Door_(D)03", "asylum_door_(D)",
    "E1_Door3(D)01",          "asylum_doorA_(D)",
};

namespace {

// After a remote leaf is written, local motion is not reported for 260 ms, so the door settling
// from that write is not offered back to the room.
constexpr uint64_t echoSuppression = 260;
// Each detected push keeps the leaf offered for 130 ms from the latest push.
constexpr uint64_t reportWindow = 130;
constexpr float nearSquared = 9.0f;  // 3 units

// Memory for one door between frames; it is zeroed whenever the named entity's address changes, so
// a rebuilt door starts fresh.
struct SwingSlot {
    host::Addr door;
    uint32_t appliedRevision;
    uint64_t suppressUntil;
    Rotation lastRotation;
    float lastSpeed;
    uint64_t reportUntil;
};
static_assert(sizeof(SwingSlot) == 48);

SwingSlot slots[swingDoors];

// Scales each component back from the 32767 range and renormalises; for example packed
// (0,0,0,32767) gives (0,0,0,1). A non-finite or near-zero length gives the all-zero rotation.
Rotation unpacked(const PackedRotation& p) {
    Rotation q{p.x / 32767.0f, p.y / 32767.0f, p.z / 32767.0f, p.w / 32767.0f};
    const float s = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (!std::isfinite(s) || s < 0.0001f) return Rotation{0, 0, 0, 0};
    const float length = std::sqrt(s);
    return Rotation{q.x / length, q.y / length, q.z / length, q.w / length};
}

// Rounds half away from zero: 1.0 gives 32767 and -0.5 gives -16384.
int16_t packComponent(float v) { return int16_t(std::lround(v * 32767.0f)); }

bool zero(const Rotation& q) { return q.x == 0 && q.y == 0 && q.z == 0 && q.w == 0; }

// The absolute value makes q and -q, which are the same orientation, compare as equal.
float absDot(const Rotation& a, const Rotation& b) { return std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w); }

void syncSwingDoor(SwingSlot& slot, const char* name, const SwingState& incoming, uint32_t ownId, const Pose& pose,
                   SwingState& out, uint64_t now) {
    const host::Addr door = findNamedEntity(name);
    // A new address also zeroes lastRotation, so the first frame only records a baseline and
    // cannot count as a push.
    if (door != slot.door) {
        std::memset(&slot, 0, sizeof(slot));
        slot.door = door;
    }
    if (classWordOf(door) != facts::swingDoorClass) return;
    const host::Addr frame = entityFrame(door);
    if (!frame) return;
    const host::Addr controller = host::read<uint32_t>(door + facts::swingDoor::controller);
    if (classWordOf(controller) != facts::swingControllerClass) return;
    // The controller must drive this very frame's matrix; otherwise the door is left alone.
    if (host::read<uint32_t>(controller + facts::swingController::matrix) != frame + facts::frame::matrix) return;
    const host::Addr speedAt = controller + facts::swingController::angularSpeed;

    // Each agreed revision is looked at once. Only another player's leaf is written here; with
    // owner 0 or this machine, the frame goes on to local detection.
    if (incoming.revision != slot.appliedRevision) {
        slot.appliedRevision = incoming.revision;
        if (incoming.owner != 0 && incoming.owner != ownId) {
            const Rotation q = unpacked(incoming.rotation);
            writeFrameRotation(frame, q);
            host::write<float>(speedAt, incoming.angularSpeed);
            host::callPlain(facts::updateFrame, frame);
            slot.lastRotation = q;
            slot.lastSpeed = incoming.angularSpeed;
            slot.suppressUntil = now + echoSuppression;
            slot.reportUntil = 0;
            return;
        }
    }

    const Rotation q = rotationOf(frame + facts::frame::matrix);
    const float speed = host::read<float>(speedAt);
    if (zero(q) || !std::isfinite(speed) || std::fabs(speed) > 20.0f) return;
    // A push is a turn beyond the dot-product threshold or a speed change above 0.006.
    const bool moved = absDot(q, slot.lastRotation) < 0.999997f || std::fabs(speed - slot.lastSpeed) > 0.006f;
    if (!zero(slot.lastRotation) && moved && now >= slot.suppressUntil) {
        Vec at{0, 0, 0};
        entityPosition(door, at);
        const float x = pose.position.x - at.x, y = pose.position.y - at.y, z = pose.position.z - at.z;
        // The push counts only if this player is active within 3 units of the door. Otherwise it
        // only extends an open window while the room names this machine as owner.
        if (pose.active && x * x + y * y + z * z < nearSquared) {
            slot.reportUntil = now + reportWindow;
        } else if (incoming.owner == ownId && now < slot.reportUntil) {
            slot.reportUntil = now + reportWindow;
        }
    }
    if (now < slot.reportUntil) {
        // The report carries the revision it was based on, with owner 0.
        out.revision = incoming.revision;
        out.owner = 0;
        out.rotation = PackedRotation{packComponent(q.x), packComponent(q.y), packComponent(q.z), packComponent(q.w)};
        out.angularSpeed = speed;
    }
    // Skipped on the early returns, so a rejected reading never becomes the baseline.
    slot.lastRotation = q;
    slot.lastSpeed = speed;
}

}  // namespace

void syncSwingDoors(const IncomingScene& scene, uint32_t ownId, const Pose& pose, OutgoingScene& outgoing, uint64_t now) {
    for (int k = 0; k < swingDoors; ++k) {
        syncSwingDoor(slots[k], asylumSwingDoors[k], scene.props.swings[k], ownId, pose, outgoing.props.swings[k], now);
    }
}

void resetSwingDoorsAndLift() {
    std::memset(slots, 0, sizeof(slots));
    liftSource = 0;
    liftRevision = 0;
    appliedLiftFloor = 0;
    requestedLiftFloor = 0;
}

}  // namespace mp
