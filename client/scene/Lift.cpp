// The first level's lift: a floor called here is offered to the room as the prop state, and the
// floor the room agreed is where every machine sends it.
#include "client/facts/FurnitureFacts.h"
#include "client/scene/Furniture.h"
#include "client/scene/SceneSteps.h"
#include "client/scene/WorldEntities.h"
#include "host/Call.h"

namespace mp {

// Name of the lift entity, looked up by name each frame; an entity that is not of the lift class
// counts as no lift.
const char* const liftName = "real_asylum_elev";
// Floor 1 is liftStops[0] and floor 2 is liftStops[1]; floor 0 means none.
const Vec liftStops[2] = {{-31.81f, 7.37312f, 34.305f}, {-31.81f, 24.4f, 34.305f}};
// The lift entity that the floor and revision state below belong to; when the lookup yields
// another address, that state starts over.
host::Addr liftSource = 0;
uint32_t liftRevision = 0;
uint8_t appliedLiftFloor = 0;
uint8_t requestedLiftFloor = 0;

// Gives floor k+1 when the target lies within 0.01 of stop k (squared distance at most 0.0001).
// For example, a target at y 24.4 gives 2, and any point away from both stops gives 0.
uint8_t liftFloorAt(const Vec& target) {
    for (uint8_t k = 0; k < 2; ++k) {
        const float x = target.x - liftStops[k].x, y = target.y - liftStops[k].y, z = target.z - liftStops[k].z;
        if (x * x + y * y + z * z <= 0.0001f) return uint8_t(k + 1);
    }
    return 0;
}

void syncLift(const IncomingScene& scene, OutgoingScene& outgoing) {
    host::Addr lift = findNamedEntity(liftName);
    if (classWordOf(lift) != facts::liftClass) lift = 0;
    if (lift != liftSource) {
        liftSource = lift;
        appliedLiftFloor = 0;
        requestedLiftFloor = 0;
        liftRevision = 0;
    }
    if (!lift) return;

    const PropsPacket& incoming = scene.props;
    // A pending request is offered only while the room has no revision yet or still holds the one
    // already applied, and the room's state differs from it. The offer carries liftRevision as the
    // revision it builds on.
    if ((incoming.propRevision == 0 || incoming.propRevision == liftRevision) && requestedLiftFloor != 0 &&
        requestedLiftFloor != incoming.propState) {
        outgoing.props.propRevision = liftRevision;
        outgoing.props.propOwner = 0;
        outgoing.props.propState = requestedLiftFloor;
    }
    // A new room revision is taken once. Its floor moves the lift only when it is 1 or 2 and not
    // already applied. Any new revision drops the pending request, even one with an unusable
    // floor.
    if (incoming.propRevision != 0 && incoming.propRevision != liftRevision) {
        liftRevision = incoming.propRevision;
        const uint8_t floor = incoming.propState;
        if (floor != appliedLiftFloor && (floor == 1 || floor == 2)) {
            const Vec& stop = liftStops[floor - 1];
            host::callThis(facts::moveLift, lift, stop.x, stop.y, stop.z, 0u);
            host::callThis(facts::startLift, lift);
            appliedLiftFloor = floor;
        }
        requestedLiftFloor = 0;
    }
}

}  // namespace mp
