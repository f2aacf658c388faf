#pragma once
#include <cstdint>

#include "sim/game/Memory.h"

// How control moves in the simulated game: host routines answered at their addresses, the plug-in's
// replacements at the addresses registered for them, the one code block the plug-in writes (the
// null-brain guard), and call sites decoded from the code bytes.
namespace mp::sim {

enum class CallShape : uint8_t { thisCall, plainCall, stdCall };

struct Call {
    CallShape shape;
    Addr object;          // this-calls only
    const uint32_t* args;  // stack words, first argument first
    uint32_t count;
};

using Routine = uint32_t (*)(const Call& call);
using Adapter = uint32_t (*)(uint32_t object, const uint32_t* args);

constexpr Addr entryBase = 0x10000000;  // where the plug-in's replacements are reached
constexpr uint32_t entrySpacing = 16;

// Host routines; cleared with the game, defined again when it boots.
void clearRoutines();
void defineRoutine(Addr at, const char* name, CallShape shape, uint32_t argumentCount, Routine routine);
const char* routineName(Addr at);

struct DefinedRoutine {
    Addr at;
    const char* name;
    CallShape shape;
    uint32_t argumentCount;
    Routine routine;
};
// The routine the game answers at, or null.
const DefinedRoutine* definedRoutine(Addr at);
const char* shapeName(CallShape shape);

// Replacements stay registered for the life of the process, like the plug-in's code (the emulated
// engine's; natively the plug-in's replacements are its own code).
Addr registerEntry(CallShape shape, uint32_t argumentCount, Adapter adapter);
bool isEntry(Addr at);

// Runs whatever answers at target (each engine in its own way). returnTo receives where the callee returns (normally the
// caller's next instruction, passed in; the guard block may replace it). Faults on anything unknown.
uint32_t invoke(Addr target, CallShape shape, Addr object, const uint32_t* args, uint32_t count, Addr& returnTo);

// The target of the relative call or jump at site (opcode E8 or E9); 0 after a fault.
Addr relativeTarget(Addr site, uint8_t opcode);

// The site whose call the next invoke makes (callSite and callSlot say it themselves); taken once.
void noteSite(Addr site);
Addr takeSite();

struct Outcome {
    uint32_t result;
    Addr returnTo;  // site + 5 unless the callee changed it
};
// Executes the 5-byte relative call at site.
Outcome callSite(Addr site, CallShape shape, Addr object, const uint32_t* args, uint32_t count);
// Calls through a 4-byte code pointer.
uint32_t callSlot(Addr slot, CallShape shape, Addr object, const uint32_t* args, uint32_t count);

}  // namespace mp::sim
