/*
 * Asks the host whether a ped's collision sphere meets a trigger. The sphere is copied into host
 * memory once, then the trigger's shape-kind word picks one of three shape pointers and the host
 * test for that kind.
 */
#include "client/scene/SceneContains.h"

#include "client/facts/FurnitureFacts.h"
#include "host/Call.h"

namespace mp {

bool sceneContains(host::Addr trigger, const CollisionSphere& sphere) {
    if (!trigger) return false;
    const host::Local block = host::local(&sphere, sizeof(sphere));
    switch (host::read<uint32_t>(trigger + facts::trigger::shapeKind)) {
        case 1: {
            const host::Addr shape = host::read<uint32_t>(trigger + facts::trigger::shapeA);
            return shape && host::callThis(facts::triggerTestA, shape, block) != 0;
        }
        case 2: {
            const host::Addr shape = host::read<uint32_t>(trigger + facts::trigger::shapeB);
            return shape && host::callThis(facts::triggerTestB, shape, block) != 0;
        }
        case 3: {
            const host::Addr shape = host::read<uint32_t>(trigger + facts::trigger::shapeC);
            // Kind 3 uses a plain call with the sphere first and the shape second; kinds 1 and 2
            // are calls on the shape.
            return shape && host::callPlain(facts::triggerTestC, block, shape) != 0;
        }
        default:
            return false;
    }
}

}  // namespace mp
