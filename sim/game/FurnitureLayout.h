#pragma once
#include <cstdint>

// Where the simulated game keeps its level furniture: doors, usable objects, swing doors, the lift,
// scene triggers with their shapes, checkpoints, the entity pools and the player's collision sphere.
namespace mp::sim::layout {

// Class words.
constexpr uint32_t slidingDoorClass = 0x6612F4;
constexpr uint32_t swingDoorClass = 0x660E7C;
constexpr uint32_t swingControllerClass = 0x668964;
constexpr uint32_t usableClass = 0x6615C0;      // the game's switches, valves and lockers
constexpr uint32_t checkpointClass = 0x661380;

// Routines.
constexpr uint32_t commandDoor = 0x530850;
constexpr uint32_t isUsableObject = 0x5E0AE0;
constexpr uint32_t usableObjectState = 0x5312B0;
constexpr uint32_t setUsableObjectState = 0x5312E0;
constexpr uint32_t updateFrame = 0x5C08C0;
constexpr uint32_t moveLift = 0x5D2800;
constexpr uint32_t startLift = 0x52F5E0;
constexpr uint32_t saveCheckpoint = 0x531740;
constexpr uint32_t triggerTestA = 0x4D8540;
constexpr uint32_t triggerTestB = 0x4D7E50;
constexpr uint32_t triggerTestC = 0x4D67E0;
constexpr uint32_t sendTriggerEvent = 0x5DF960;
constexpr uint32_t triggerCheck = 0x5D2AD0;
constexpr uint32_t runTriggerScript = 0x556F10;

// Call and jump sites.
constexpr uint32_t liftStartSite = 0x5D48C0;
constexpr uint32_t checkpointCallSite = 0x5DB6F7;
constexpr uint32_t checkpointJumpSite = 0x532F54;
constexpr uint32_t enterTestSite = 0x532A46;    // test A, then the event at enterEventSite
constexpr uint32_t enterEventSite = 0x532A77;
constexpr uint32_t insideTestSiteA = 0x532CCF;  // tests A, B and C, then the event at insideEventSite
constexpr uint32_t insideTestSiteB = 0x532B6F;
constexpr uint32_t insideTestSiteC = 0x532C5E;
constexpr uint32_t insideEventSite = 0x532D00;

// Tables.
constexpr uint32_t entityPools = 0x757638;  // 256 rows of 16 bytes: begin at +4, end at +8

// Objects.
namespace entity {
constexpr uint32_t flags = 0x74;  // bit 1: being removed
constexpr uint32_t size = 0x300;
}  // namespace entity
namespace slidingDoor {
constexpr uint32_t state = 0x1E4;   // 0 closed, 1 opening, 2 open... 3 fully open
constexpr uint32_t target = 0x1E8;  // state word it moves toward, one step a frame
}  // namespace slidingDoor
namespace usable {
constexpr uint32_t state = 0x1E4;  // 0 or 1
}
namespace swingDoor {
constexpr uint32_t controller = 0xC0;
}
namespace swingController {
constexpr uint32_t matrix = 0x8;
constexpr uint32_t angularSpeed = 0x7C;
constexpr uint32_t size = 0x80;
}  // namespace swingController
namespace lift {
constexpr uint32_t target = 0x1C4;
constexpr uint32_t moving = 0x1D0;
}  // namespace lift
namespace trigger {
constexpr uint32_t shapeKind = 0x1EC;
constexpr uint32_t shapeA = 0x1F0;
constexpr uint32_t shapeB = 0x1F4;
constexpr uint32_t shapeC = 0x1F8;
constexpr uint32_t script = 0x1FC;
constexpr uint32_t fireable = 0x204;
constexpr uint32_t armed = 0x218;
constexpr uint32_t armedValue = 0x200;
constexpr uint32_t path = 0x220;  // the game's own: 0 tested on entering, 1 while inside
}  // namespace trigger
namespace shape {
constexpr uint32_t centre = 0x0;
constexpr uint32_t extent = 0xC;  // A: half sizes x, y, z; B: radius; C: radius, height
constexpr uint32_t size = 0x20;
}  // namespace shape
namespace script {
constexpr uint32_t action = 0x0;  // 1: the level is over
constexpr uint32_t size = 0x10;
}  // namespace script
namespace player {
constexpr uint32_t flags = 0x74;
constexpr uint32_t collision = 0x78;
}  // namespace player
namespace collision {
constexpr uint32_t sphere = 0x18;
constexpr uint32_t size = 0x20;
}  // namespace collision
namespace sphere {
constexpr uint32_t centre = 0x0;
constexpr uint32_t radius = 0xC;
constexpr uint32_t size = 24;
}  // namespace sphere

}  // namespace mp::sim::layout
