/*
 * Keeps the simulated game's routines by address and carries calls from the game's code to them.
 * `defineRoutine` stores each routine in a table and in a hash index that `definedRoutine` probes.
 * `callSite` decodes a relative call instruction and `callSlot` reads a pointer slot; both record
 * the calling address with `noteSite` before `invoke`, which takes it back through `takeSite`.
 * `clearRoutines` empties the index; routines defined afterwards start again from number 0.
 */
#include "sim/game/Dispatch.h"

#include <cstring>

#include "sim/game/Engine.h"

namespace mp::sim {
namespace {

constexpr int maxRoutines = 256;
DefinedRoutine routines[maxRoutines];
int routineCount = 0;

// Open-addressed index of the routines by address: the game makes thousands of calls a frame.
constexpr uint32_t indexSize = 1024;
// With at most 256 routines in 1024 slots, the index always has empty slots, so every probe loop
// ends.
int16_t routineIndex[indexSize];  // routine number + 1, 0 empty

// The product keeps its top 10 bits after the shift by 22, giving a slot from 0 to 1023.
uint32_t slotOf(Addr at) { return (at * 2654435761u) >> 22; }

// Linear probing: a taken slot passes the routine to the next one, wrapping at 1024.
void indexRoutine(int number) {
    for (uint32_t slot = slotOf(routines[number].at);; slot = (slot + 1) % indexSize) {
        if (routineIndex[slot] == 0) {
            routineIndex[slot] = int16_t(number + 1);
            return;
        }
    }
}

Addr pendingSite = 0;

}  // namespace

// The site is held for exactly one call; `takeSite` clears it so a later call does not inherit it.
void noteSite(Addr site) { pendingSite = site; }
Addr takeSite() {
    const Addr site = pendingSite;
    pendingSite = 0;
    return site;
}

const DefinedRoutine* definedRoutine(Addr at) {
    for (uint32_t slot = slotOf(at);; slot = (slot + 1) % indexSize) {
        const int16_t entry = routineIndex[slot];
        if (entry == 0) return nullptr;
        if (routines[entry - 1].at == at) return &routines[entry - 1];
    }
}

const char* shapeName(CallShape shape) {
    switch (shape) {
        case CallShape::thisCall: return "this-call";
        case CallShape::plainCall: return "plain call";
        case CallShape::stdCall: return "callee-cleaned plain call";
    }
    return "?";
}

void clearRoutines() {
    routineCount = 0;
    std::memset(routineIndex, 0, sizeof(routineIndex));
}

// Redefining an address replaces its routine in place, and the index entry stays valid because the
// routine number is unchanged. Beyond 256 routines, new definitions are ignored.
void defineRoutine(Addr at, const char* name, CallShape shape, uint32_t argumentCount, Routine routine) {
    for (int i = 0; i < routineCount; ++i) {
        if (routines[i].at == at) {
            routines[i] = DefinedRoutine{at, name, shape, argumentCount, routine};
            engine::placeEntry(at, shape, argumentCount);
            return;
        }
    }
    if (routineCount < maxRoutines) {
        routines[routineCount] = DefinedRoutine{at, name, shape, argumentCount, routine};
        indexRoutine(routineCount++);
        engine::placeEntry(at, shape, argumentCount);
    }
}

const char* routineName(Addr at) {
    const DefinedRoutine* d = definedRoutine(at);
    return d ? d->name : nullptr;
}

// The target is relative to the end of the 5-byte instruction: at site 0x401000 with displacement
// 0x10, it is 0x401015.
Addr relativeTarget(Addr site, uint8_t opcode) {
    uint8_t code[5];
    if (!load(site, code, 5)) return 0;
    if (code[0] != opcode) {
        fault("expected opcode %02X at 0x%08X, found %02X", opcode, site, code[0]);
        return 0;
    }
    int32_t displacement;
    std::memcpy(&displacement, code + 1, 4);
    return Addr(site + 5 + uint32_t(displacement));
}

// `returnTo` starts as the instruction after the call, and `invoke` may change it, as a guard
// block does when its result is null.
Outcome callSite(Addr site, CallShape shape, Addr object, const uint32_t* args, uint32_t count) {
    Outcome outcome{0, site + 5};
    Addr target = relativeTarget(site, 0xE8);
    if (faulted()) return outcome;
    noteSite(site);
    outcome.result = invoke(target, shape, object, args, count, outcome.returnTo);
    return outcome;
}

// The target is whatever address the slot holds at call time, and any change to the return address
// is discarded.
uint32_t callSlot(Addr slot, CallShape shape, Addr object, const uint32_t* args, uint32_t count) {
    Addr target = peek<uint32_t>(slot);
    Addr returnTo = 0;
    noteSite(slot);
    return invoke(target, shape, object, args, count, returnTo);
}

}  // namespace mp::sim
