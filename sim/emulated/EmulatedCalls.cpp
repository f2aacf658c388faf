// The emulated engine's calls: every call is dispatched by address, its shape and argument count
// compared with the callee's, and the one code block the plug-in writes (the null-brain guard) is
// read and carried out.
#include <cstring>

#include "sim/game/Engine.h"
#include "sim/game/Work.h"

namespace mp::sim {
namespace {

struct Registered {
    CallShape shape;
    uint32_t argumentCount;
    Adapter adapter;
};

constexpr int maxEntries = 256;
Registered entries[maxEntries];
int entryCount = 0;

int depth = 0;
constexpr int maxDepth = 64;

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
    // The block is the plug-in's code, and the routine it calls the plug-in's host call.
    countPluginEntry();
    countHostCall();
    Addr inner = target + 11;
    uint32_t result = invoke(routine, CallShape::stdCall, 0, args, 1, inner);
    if (result == 0) returnTo = resume;
    return result;
}

}  // namespace

namespace engine {
void placeEntry(Addr, CallShape, uint32_t) {}
void placeLanding(Addr) {}
}  // namespace engine

Addr registerEntry(CallShape shape, uint32_t argumentCount, Adapter adapter) {
    if (entryCount == maxEntries) return 0;
    entries[entryCount] = Registered{shape, argumentCount, adapter};
    return entryBase + entrySpacing * uint32_t(entryCount++);
}

bool isEntry(Addr at) {
    return at >= entryBase && (at - entryBase) % entrySpacing == 0 && (at - entryBase) / entrySpacing < uint32_t(entryCount);
}

uint32_t invoke(Addr target, CallShape shape, Addr object, const uint32_t* args, uint32_t count, Addr& returnTo) {
    takeSite();
    if (faulted()) return 0;
    if (depth >= maxDepth) {
        fault("call depth exceeded reaching 0x%08X", target);
        return 0;
    }
    struct Depth {
        Depth() { ++depth; }
        ~Depth() { --depth; }
    } guard;
    if (const DefinedRoutine* d = definedRoutine(target)) {
        if (!shapeMatches(target, d->name, d->shape, d->argumentCount, shape, count)) return 0;
        return d->routine(Call{shape, object, args, count});
    }
    if (isEntry(target)) {
        const Registered& e = entries[(target - entryBase) / entrySpacing];
        if (!shapeMatches(target, "replacement", e.shape, e.argumentCount, shape, count)) return 0;
        countPluginEntry();
        const Side before = crossTo(Side::plugin);
        const uint32_t result = e.adapter(object, args);
        crossTo(before);
        return result;
    }
    if (target >= blockBase) return runBlock(target, shape, args, count, returnTo);
    fault("call of 0x%08X, which nothing answers", target);
    return 0;
}

}  // namespace mp::sim
