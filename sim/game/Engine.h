#pragma once
#include <cstdint>

#include "sim/game/Dispatch.h"
#include "sim/game/Memory.h"

// What differs between the game's two engines. The game itself (its image, routines, objects and
// frame) is written once against Memory.h and Dispatch.h; an engine decides where its memory lives
// and how a call from one address to another happens.
//   emulated (sim/emulated): memory is ours, calls are decoded and dispatched by address, shapes and
//     argument counts compared; the plug-in is linked in and reached through sim/binding.
//   native (sim/native): memory is the process's own at the game's addresses, each routine address
//     holds a real x86 entry, and every call is a real call whose stack and registers are checked.
namespace mp::sim::engine {

// Where a region the game does not need at a fixed address can go: preferred when there is room.
Addr placeRegion(Addr preferred, uint32_t size);
// Storage for a region of the game's address space, zero-filled and writable by the engine; null
// when the address space refuses it.
uint8_t* backRegion(Addr base, uint32_t size);
void dropRegion(Addr base, uint8_t* bytes, uint32_t size);
// Makes the backing's own protection what the game set (nothing to do when the engine checks alone).
bool protectBacking(Addr at, uint32_t length, uint32_t protection);
// Writes bytes of a region whatever its protection (building the image, tests corrupting it).
void writeRaw(Addr at, uint8_t* to, const void* from, uint32_t length);
// Memory the game did not map: the native game shares its process with the plug-in, whose blocks
// and texts it is handed; the emulated game has nothing there.
bool loadOutside(Addr at, void* out, uint32_t length);
bool storeOutside(Addr at, const void* in, uint32_t length);

// Called as the game defines a routine at its address.
void placeEntry(Addr at, CallShape shape, uint32_t argumentCount);
// An address of the image to which a callee may return instead of its caller's next instruction.
void placeLanding(Addr at);

}  // namespace mp::sim::engine
