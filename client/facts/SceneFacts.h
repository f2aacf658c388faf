#pragma once
#include <cstdint>

#include "host/Host.h"

// Facts of the host build that replicas and hunters use: ped routines and virtual slots, the AI
// registry and relations, the entity pools, animation nodes, AI controllers, executions and
// collision shapes. Valid only after the build check of installFrame has passed.
namespace mp::sceneFacts {

using host::Addr;

// Ped* __cdecl createPed(const char* name, const char* model, const float* position)
constexpr Addr createPed = 0x4E1920;
// ModelInfo* __cdecl findModelInfo(const char* name)
constexpr Addr findModelInfo = 0x4E9130;
// void __thiscall Ped::destroy(void)
constexpr Addr destroyPed = 0x4E4A00;
// void __thiscall Ped::place(const float* position, int)
constexpr Addr placePed = 0x4E8620;
// void __thiscall Ped::setHeading(float degrees, int); supported when virtual slot 112 holds it
constexpr Addr setPedHeading = 0x4FAE20;
constexpr uint32_t headingSlot = 112;
// void __thiscall Ped::setHidden(int): virtual slot 25
constexpr uint32_t hiddenSlot = 25;
// void __cdecl updateFrame(Frame*)
constexpr Addr updateFrame = 0x5C08C0;
// void __thiscall Skeleton::rebuild(void)
constexpr Addr rebuildSkeleton = 0x4AE0A0;
// void __thiscall Ped::setHealth(float)
constexpr Addr setPedHealth = 0x4E1D20;
// void __thiscall Ped::selectSlot(int index, int) and Ped::giveWeapon(int type, int)
constexpr Addr selectInventorySlot = 0x4F63B0;
constexpr Addr giveWeapon = 0x4F6500;
// void __cdecl weaponModelName(int type, char* buffer128)
constexpr Addr weaponModelName = 0x525D60;
// int __thiscall AiRegistry::lookup(const char* name)
constexpr Addr aiRegistry = 0x6E5FF0;
constexpr Addr aiLookup = 0x41D890;
// void __thiscall AiRegistrar::add/remove(const char* name)
constexpr Addr aiRegistrar = 0x6E5F78;
constexpr Addr registerAi = 0x42E0C0;
constexpr Addr unregisterAi = 0x42E100;
constexpr Addr aiSlots = 0x6E5A70;
// void __thiscall Relations::add/remove(int subject, int slot)
constexpr Addr aiRelations = 0x6E6D80;
constexpr Addr relationAdd = 0x434E70;
constexpr Addr relationRemove = 0x434EA0;
constexpr Addr relationPairs = 0x6E6E48;
constexpr Addr relationCount = 0x6E7248;
// int __cdecl aiIsIdle(void* handle)
constexpr Addr aiIsIdle = 0x42E740;
// void __thiscall AnimationNode::setTime(float seconds)
constexpr Addr setClipTime = 0x4AAA10;
// bool __thiscall Player::isExecuting(void)
constexpr Addr isExecuting = 0x5981B0;
// int shape tests: A and B this-calls on the shape with the sphere; C a plain call (sphere, shape)
constexpr Addr shapeTestA = 0x4D8540;
constexpr Addr shapeTestB = 0x4D7E50;
constexpr Addr shapeTestC = 0x4D67E0;
constexpr Addr entityPools = 0x757638;
constexpr uint32_t entityPoolRows = 256;

// Class words.
constexpr uint32_t hunterClass = 0x65F5AC;
constexpr uint32_t blendNodeClass = 0x659520;
constexpr uint32_t aiControllerClass = 0x63E250;
constexpr uint32_t attackStates[5] = {0x63E21C, 0x63E2F4, 0x63E314, 0x63E538, 0x63E598};
constexpr uint32_t movementStates[4] = {0x63E26C, 0x63E2CC, 0x63E344, 0x63E388};
constexpr uint32_t idleState = 0x63E28C;

namespace ped {
constexpr uint32_t modelRecord = 0x6C;
constexpr uint32_t flags = 0x74;        // bit 1 being removed; bit 11 not active (hidden)
constexpr uint32_t hiddenByte = 0x75;   // bit 3: bit 11 of the flags
constexpr uint32_t aiHandle = 0xAC;
constexpr uint32_t aiController = 0xF40;
constexpr uint32_t executionTarget = 0x1144;
}  // namespace ped
namespace modelRecord {
constexpr uint32_t name = 0xC;
}
namespace modelInfo {
constexpr uint32_t type = 0x4;
constexpr uint32_t clump = 0x20;
constexpr uint32_t pedModel = 31;
}  // namespace modelInfo
namespace instance {
constexpr uint32_t nodes = 0xC;
}
namespace node {
constexpr uint32_t next = 0x4;
constexpr uint32_t animation = 0x10;
constexpr uint32_t weight = 0x14;
constexpr uint32_t time = 0x20;
}  // namespace node
namespace animation {
constexpr uint32_t duration = 0x10;
}
namespace registry {
constexpr uint32_t records = 0xC;
constexpr uint32_t count = 0xCC;
}  // namespace registry
namespace aiRecord {
constexpr uint32_t entry = 0x1C;
constexpr uint32_t busy = 0xD0;
}  // namespace aiRecord
namespace aiEntry {
constexpr uint32_t slot = 0x10;
}
namespace trigger {
constexpr uint32_t shapeKind = 0x1EC;
constexpr uint32_t shapeA = 0x1F0;
constexpr uint32_t shapeB = 0x1F4;
constexpr uint32_t shapeC = 0x1F8;
}  // namespace trigger

}  // namespace mp::sceneFacts
