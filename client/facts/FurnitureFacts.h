#pragma once
#include <cstdint>

#include "host/Host.h"

// Facts of the host build about the level's furniture and progress: doors, usable objects, swing
// doors, the lift, scene triggers and checkpoints. Valid only after the build check has passed.
namespace mp::facts {

using host::Addr;

// Class words.
constexpr uint32_t slidingDoorClass = 0x6612F4;
constexpr uint32_t swingDoorClass = 0x660E7C;
constexpr uint32_t swingControllerClass = 0x668964;
constexpr uint32_t liftClass = 0x661274;
constexpr uint32_t triggerClass = 0x661414;

// Routines.
// void __thiscall SlidingDoor::command(int target) at 0x530850: 1 toward closed, 3 toward open
constexpr Addr commandDoor = 0x530850;
// bool __cdecl isUsableObject(void* entity) at 0x5E0AE0
constexpr Addr isUsableObject = 0x5E0AE0;
// int __thiscall Usable::state(void) at 0x5312B0: 0 or 1
constexpr Addr usableObjectState = 0x5312B0;
// void __thiscall Usable::setState(bool) at 0x5312E0
constexpr Addr setUsableObjectState = 0x5312E0;
// void __cdecl updateFrame(Frame* frame) at 0x5C08C0
constexpr Addr updateFrame = 0x5C08C0;
// void __thiscall Lift::setTarget(float x, float y, float z, int) at 0x5D2800
constexpr Addr moveLift = 0x5D2800;
// void __thiscall Lift::start(void) at 0x52F5E0
constexpr Addr startLift = 0x52F5E0;
// void __cdecl streamEntities(void) at 0x5C55B0
constexpr Addr streamEntities = 0x5C55B0;
// int __thiscall Checkpoint::save(void) at 0x531740
constexpr Addr saveNativeCheckpoint = 0x531740;
// int __thiscall Shape::touches(CollisionSphere* sphere) at 0x4D8540 and 0x4D7E50
constexpr Addr triggerTestA = 0x4D8540;
constexpr Addr triggerTestB = 0x4D7E50;
// int __cdecl touches(CollisionSphere* sphere, Shape* shape) at 0x4D67E0
constexpr Addr triggerTestC = 0x4D67E0;
// int __cdecl sendTriggerEvent(void* entity, int event) at 0x5DF960: event 4 fires
constexpr Addr sendTriggerEvent = 0x5DF960;
// int __thiscall Trigger::check(Ped* ped) at 0x5D2AD0
constexpr Addr triggerCheck = 0x5D2AD0;
// void __thiscall Script::run(Ped* ped) at 0x556F10
constexpr Addr runTriggerScript = 0x556F10;

// Tables.
constexpr Addr entityPools = 0x757638;
constexpr uint32_t entityPoolRows = 256;
constexpr uint32_t entityPoolRowSize = 16;

// Object fields.
namespace entity {
constexpr uint32_t flags = 0x74;  // bit 1: being removed
constexpr uint32_t name = 0xAC;
constexpr uint32_t model = 0xB8;
}  // namespace entity
namespace slidingDoor {
constexpr uint32_t state = 0x1E4;  // 0..3
}
namespace swingDoor {
constexpr uint32_t controller = 0xC0;
}
namespace swingController {
constexpr uint32_t matrix = 0x8;  // the frame's matrix it drives
constexpr uint32_t angularSpeed = 0x7C;
}  // namespace swingController
namespace lift {
constexpr uint32_t target = 0x1C4;  // three floats
}
namespace trigger {
constexpr uint32_t shapeKind = 0x1EC;
constexpr uint32_t shapeA = 0x1F0;
constexpr uint32_t shapeB = 0x1F4;
constexpr uint32_t shapeC = 0x1F8;
constexpr uint32_t script = 0x1FC;
constexpr uint32_t fireable = 0x204;
constexpr uint32_t armed = 0x218;
constexpr uint32_t armedValue = 0x200;
}  // namespace trigger
namespace player {
constexpr uint32_t flags = 0x74;  // bits 1 and 2 clear: may use the exit
constexpr uint32_t collision = 0x78;
}  // namespace player
namespace collision {
constexpr uint32_t sphere = 0x18;
}
constexpr uint32_t collisionSphereSize = 24;

}  // namespace mp::facts
