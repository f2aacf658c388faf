// Game routines that the plug-in's replacements stand in front of but whose effects the simulation
// does not need yet: each is answered at its address with its call shape and does little.
#include <bit>

#include "sim/Layout.h"
#include "sim/State.h"

namespace mp::sim {
namespace {

namespace L = layout;

uint32_t nothing(const Call&) { return 0; }
uint32_t success(const Call&) { return 1; }

// Trigger condition tests: A and B are this-calls on the shape with the sphere as their one stack
// argument, C a plain call (sphere, shape). Without shape volumes yet, a sphere touches any shape.
uint32_t shapeTouches(const Call& call) { return call.object && call.args[0] ? 1 : 0; }
uint32_t shapeTouchesSecond(const Call& call) { return call.args[0] && call.args[1] ? 1 : 0; }

struct Quiet {
    Addr at;
    const char* name;
    CallShape shape;
    uint32_t argumentCount;
    Routine routine;
};

constexpr Quiet quiet[] = {
    {0x52F5E0, "lift start", CallShape::thisCall, 0, nothing},
    {0x5C55B0, "entity streaming", CallShape::plainCall, 0, nothing},
    {0x531740, "checkpoint save", CallShape::thisCall, 0, success},
    {0x4D8540, "trigger test A", CallShape::thisCall, 1, shapeTouches},
    {0x4D7E50, "trigger test B", CallShape::thisCall, 1, shapeTouches},
    {0x4D67E0, "trigger test C", CallShape::plainCall, 2, shapeTouchesSecond},
    {0x5DF960, "trigger event", CallShape::plainCall, 2, success},
};

}  // namespace

void defineOtherRoutines() {
    for (const Quiet& q : quiet) defineRoutine(q.at, q.name, q.shape, q.argumentCount, q.routine);
}

}  // namespace mp::sim
