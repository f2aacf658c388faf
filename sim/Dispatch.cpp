/*
 * Routes simulated calls to whatever answers their target address. invoke looks in this order: a
 * routine defined at that address, then a registered replacement entry, then, at or above
 * blockBase, a guard block whose bytes must match a fixed template. Anything else is a fault. Each
 * path checks the caller's call shape and argument count against what the target declares, and a
 * depth counter stops runaway nesting. callSite and callSlot find the target from a relative call
 * instruction or a stored pointer before invoking.
 */
#include "sim/Dispatch.h"

#include <cstring>

namespace mp::sim {
namespace {

struct Defined {
    Addr at;
    const char* name;
    CallShape shape;
    uint32_t argumentCount;
    Routine routine;
};

struct Registered {
    CallShape shape;
    uint32_t argumentCount;
    Adapter adapter;
};

constexpr int maxRoutines = 256;
Defined routines[maxRoutines];
int routineCount = 0;

constexpr int maxEntries = 256;
Registered entries[maxEntries];
int entryCount = 0;

// How many invoke calls are nested right now; 64 at most.
int depth = 0;
constexpr int maxDepth = 64;

const char* shapeName(CallShape shape) {
    switch (shape) {
        case CallShape::thisCall: return "this-call";
        case CallShape::plainCall: return "plain call";
        case CallShape::stdCall: return "callee-cleaned plain call";
    }
    return "?";
}

// Open-addressed index of the routines by address: the game makes thousands of calls a frame.
constexpr uint32_t indexSize = 1024;
int16_t routineIndex[indexSize];  // routine number + 1, 0 empty

// Multiplies the address and keeps the bits above bit 22; with a 32-bit Addr that leaves 0 to
// 1023, one value per index slot.
uint32_t slotOf(Addr at) { return (at * 2654435761u) >> 22; }

// Linear probing from the hashed slot. At most 256 routines share 1024 slots, so an empty slot
// always exists, and both this loop and the lookup's loop end.
void indexRoutine(int number) {
    for (uint32_t slot = slotOf(routines[number].at);; slot = (slot + 1) % indexSize) {
        if (routineIndex[slot] == 0) {
            routineIndex[slot] = int16_t(number + 1);
            return;
        }
    }
}

// Stops at the first empty slot. Entries are only cleared all at once, so no routine sits past a
// gap in its probe chain.
const Defined* findRoutine(Addr at) {
    for (uint32_t slot = slotOf(at);; slot = (slot + 1) % indexSize) {
        const int16_t entry = routineIndex[slot];
        if (entry == 0) return nullptr;
        if (routines[entry - 1].at == at) return &routines[entry - 1];
    }
}

bool shapeMatches(Addr target, const char* name, CallShape wantShape, uint32_t wantCount, CallShape shape,
                  uint32_t count) {
    if (wantShape == shape && wantCount == count) return true;
    fault("0x%08X (%s) reached as a %s with %u arguments; it takes a %s with %u", target, name, shapeName(shape),
          count, shapeName(wantShape), wantCount);
    return false;
}

// The null-brain guard: push the caller's argument, call a routine, and return elsewhere when the
// result is null. Its two addresses are read from the block.
constexpr uint8_t guardTemplate[25] = {0xFF, 0x74, 0x24, 0x04, 0xB8, 0, 0, 0, 0, 0xFF, 0xD0, 0x85, 0xC0,
                                       0x75, 0x07, 0xC7, 0x04, 0x24, 0, 0, 0, 0, 0xC2, 0x04, 0x00};

// Checks all 25 bytes against the template, skipping the two 4-byte address fields at bytes 5 to 8
// and 18 to 21. It also requires a callee-cleaned call with one argument. The routine read from
// the block gets that argument. A zero result sends the caller to the resume address read from the
// block; any other result leaves returnTo as it was.
uint32_t runBlock(Addr target, CallShape shape, const uint32_t* args, uint32_t count, Addr& returnTo) {
    uint8_t code[25];
    if (!executable(target, sizeof(code))) {
        fault("execution of non-executable memory at 0x%08X", target);
        return 0;
    }
    load(target, code, sizeof(code));
    for (uint32_t i = 0; i < sizeof(code); ++i) {
        bool immediate = (i >= 5 && i < 9) || (i >= 18 && i < 22);
        if (!immediate && code[i] != guardTemplate[i]) {
            fault("unknown code at 0x%08X (byte %u is %02X)", target, i, code[i]);
            return 0;
        }
    }
    if (!shapeMatches(target, "guard block", CallShape::stdCall, 1, shape, count)) return 0;
    Addr routine;
    Addr resume;
    std::memcpy(&routine, code + 5, 4);
    std::memcpy(&resume, code + 18, 4);
    Addr inner = target + 11;
    uint32_t result = invoke(routine, CallShape::stdCall, 0, args, 1, inner);
    if (result == 0) returnTo = resume;
    return result;
}

}  // namespace

void clearRoutines() {
    routineCount = 0;
    std::memset(routineIndex, 0, sizeof(routineIndex));
}

void defineRoutine(Addr at, const char* name, CallShape shape, uint32_t argumentCount, Routine routine) {
    // Defining an address again replaces its entry in place; the index already points at that
    // entry.
    for (int i = 0; i < routineCount; ++i) {
        if (routines[i].at == at) {
            routines[i] = Defined{at, name, shape, argumentCount, routine};
            return;
        }
    }
    if (routineCount < maxRoutines) {
        routines[routineCount] = Defined{at, name, shape, argumentCount, routine};
        indexRoutine(routineCount++);
    }
}

const char* routineName(Addr at) {
    const Defined* d = findRoutine(at);
    return d ? d->name : nullptr;
}

Addr registerEntry(CallShape shape, uint32_t argumentCount, Adapter adapter) {
    // A full table returns 0 instead of an address.
    if (entryCount == maxEntries) return 0;
    entries[entryCount] = Registered{shape, argumentCount, adapter};
    // Entry n lives at entryBase + n * entrySpacing. isEntry inverts this and accepts only exact
    // multiples below the current count.
    return entryBase + entrySpacing * uint32_t(entryCount++);
}

bool isEntry(Addr at) {
    return at >= entryBase && (at - entryBase) % entrySpacing == 0 && (at - entryBase) / entrySpacing < uint32_t(entryCount);
}

uint32_t invoke(Addr target, CallShape shape, Addr object, const uint32_t* args, uint32_t count, Addr& returnTo) {
    if (faulted()) return 0;
    if (depth >= maxDepth) {
        fault("call depth exceeded reaching 0x%08X", target);
        return 0;
    }
    // Counts this call while it runs; the destructor takes the count back on every return below.
    struct Depth {
        Depth() { ++depth; }
        ~Depth() { --depth; }
    } guard;
    if (const Defined* d = findRoutine(target)) {
        if (!shapeMatches(target, d->name, d->shape, d->argumentCount, shape, count)) return 0;
        return d->routine(Call{shape, object, args, count});
    }
    if (isEntry(target)) {
        const Registered& e = entries[(target - entryBase) / entrySpacing];
        if (!shapeMatches(target, "replacement", e.shape, e.argumentCount, shape, count)) return 0;
        return e.adapter(object, args);
    }
    if (target >= blockBase) return runBlock(target, shape, args, count, returnTo);
    fault("call of 0x%08X, which nothing answers", target);
    return 0;
}

Addr relativeTarget(Addr site, uint8_t opcode) {
    uint8_t code[5];
    if (!load(site, code, 5)) return 0;
    if (code[0] != opcode) {
        fault("expected opcode %02X at 0x%08X, found %02X", opcode, site, code[0]);
        return 0;
    }
    int32_t displacement;
    std::memcpy(&displacement, code + 1, 4);
    // The displacement counts from the end of the 5-byte instruction. A site of 0x401000 with
    // displacement 0x10 targets 0x401015, and a negative displacement wraps through the unsigned
    // add.
    return Addr(site + 5 + uint32_t(displacement));
}

Outcome callSite(Addr site, CallShape shape, Addr object, const uint32_t* args, uint32_t count) {
    // By default execution resumes after the 5-byte call; a guard block can replace this return
    // point.
    Outcome outcome{0, site + 5};
    Addr target = relativeTarget(site, 0xE8);
    if (faulted()) return outcome;
    outcome.result = invoke(target, shape, object, args, count, outcome.returnTo);
    return outcome;
}

uint32_t callSlot(Addr slot, CallShape shape, Addr object, const uint32_t* args, uint32_t count) {
    Addr target = peek<uint32_t>(slot);
    Addr returnTo = 0;
    return invoke(target, shape, object, args, count, returnTo);
}

}  // namespace mp::sim
