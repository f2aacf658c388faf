#pragma once
#include <cstdint>

// Where the simulated game keeps what the replicas and hunters need: its ped routines, the virtual
// slots of the ped classes, the AI registry and relations, the entity pools, animation nodes, the
// AI controller, executions and collision shapes.
namespace mp::sim::layout {

// Routines.
constexpr uint32_t createPedRoutine = 0x4E1920;
constexpr uint32_t findModelInfo = 0x4E9130;
constexpr uint32_t destroyPed = 0x4E4A00;
constexpr uint32_t setHidden = 0x4E5F40;       // reached through virtual slot 25 only
constexpr uint32_t setPedHeading = 0x4FAE20;   // reached through virtual slot 112
constexpr uint32_t updateFrame = 0x5C08C0;
constexpr uint32_t setPedHealth = 0x4E1D20;
constexpr uint32_t selectInventorySlot = 0x4F63B0;
constexpr uint32_t giveWeapon = 0x4F6500;
constexpr uint32_t weaponModelName = 0x525D60;
constexpr uint32_t aiLookup = 0x41D890;
constexpr uint32_t registerAi = 0x42E0C0;
constexpr uint32_t unregisterAi = 0x42E100;
constexpr uint32_t relationAdd = 0x434E70;
constexpr uint32_t relationRemove = 0x434EA0;
constexpr uint32_t aiIsIdle = 0x42E740;
constexpr uint32_t setClipTime = 0x4AAA10;
constexpr uint32_t isExecuting = 0x5981B0;
constexpr uint32_t hunterMove = 0x51FFF0;
constexpr uint32_t shapeTestA = 0x4D8540;
constexpr uint32_t shapeTestB = 0x4D7E50;
constexpr uint32_t shapeTestC = 0x4D67E0;

// Virtual slots (four bytes each from the class word).
constexpr uint32_t hiddenSlot = 25;
constexpr uint32_t headingSlot = 112;
constexpr uint32_t moveSlot = 15;               // the hunter class's move slot, 0x65F5E8

// Execution routines and the sites the game runs them from.
constexpr uint32_t executionSites[6] = {0x5A2F9E, 0x5A347E, 0x5A5FDA, 0x5A9405, 0x5A940E, 0x5A9417};
constexpr uint32_t executionRoutines[6] = {0x599950, 0x599AE0, 0x599A60, 0x5A72B0, 0x5A7970, 0x5A7F20};
constexpr uint32_t executionVictim[6] = {0x1144, 0x1144, 0x1144, 0x12D8, 0x12D8, 0x12D8};

// Words and tables.
constexpr uint32_t aiRegistry = 0x6E5FF0;
constexpr uint32_t aiRegistrar = 0x6E5F78;
constexpr uint32_t aiSlots = 0x6E5A70;
constexpr uint32_t aiRelations = 0x6E6D80;
constexpr uint32_t relationPairs = 0x6E6E48;
constexpr uint32_t relationCount = 0x6E7248;
constexpr uint32_t entityPools = 0x757638;

// Class words.
constexpr uint32_t blendNodeClass = 0x659520;
constexpr uint32_t aiControllerClass = 0x63E250;
constexpr uint32_t attackState = 0x63E21C;
constexpr uint32_t movementState = 0x63E26C;
constexpr uint32_t idleState = 0x63E28C;

namespace ped {
constexpr uint32_t flags = 0x74;        // bit 1: being removed; bit 11: not active (hidden)
constexpr uint32_t modelInfo = 0x6C;    // the model record it was built from
constexpr uint32_t aiHandle = 0xAC;
constexpr uint32_t executionTarget = 0x1144;
constexpr uint32_t executionVictim = 0x12D8;
constexpr uint32_t aiController = 0xF40;
}  // namespace ped
namespace modelInfo {
constexpr uint32_t type = 0x4;          // 31: a ped model
constexpr uint32_t name = 0xC;
constexpr uint32_t clump = 0x20;
constexpr uint32_t size = 0x40;
constexpr uint32_t pedModel = 31;
}  // namespace modelInfo
namespace instance {
constexpr uint32_t nodes = 0xC;         // animation node list
}
namespace node {
constexpr uint32_t next = 0x4;
constexpr uint32_t animation = 0x10;
constexpr uint32_t weight = 0x14;
constexpr uint32_t time = 0x20;
constexpr uint32_t size = 0x30;
}  // namespace node
namespace animation {
constexpr uint32_t name = 0x0;
constexpr uint32_t duration = 0x10;
constexpr uint32_t size = 0x20;
}  // namespace animation
namespace controller {
constexpr uint32_t state = 0x8;
constexpr uint32_t size = 0x20;
}  // namespace controller
namespace registry {
constexpr uint32_t records = 0xC;       // record pointers, four bytes each
constexpr uint32_t count = 0xCC;        // byte
constexpr uint32_t maxRecords = 48;
}  // namespace registry
namespace aiRecord {
constexpr uint32_t entry = 0x1C;
constexpr uint32_t busy = 0xD0;
constexpr uint32_t size = 0x100;
}  // namespace aiRecord
namespace aiEntry {
constexpr uint32_t slot = 0x10;
constexpr uint32_t size = 0x20;
}  // namespace aiEntry
namespace trigger {
constexpr uint32_t shapeKind = 0x1EC;
constexpr uint32_t shapes = 0x1F0;      // kinds 1, 2, 3 at +0x1F0, +0x1F4, +0x1F8
constexpr uint32_t size = 0x200;
}  // namespace trigger

}  // namespace mp::sim::layout
