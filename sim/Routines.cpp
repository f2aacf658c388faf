// Game routines that the plug-in's replacements stand in front of but whose effects the simulation
// does not need yet: each is answered at its address with its call shape and does little.
#include <bit>

#include "sim/Layout.h"
#include "sim/State.h"

namespace mp::sim {
namespace {

namespace L = layout;

uint32_t nothing(const Call&) { return 0; }

// takeDamage(amount, kind, attacker, flag): health falls by amount.
uint32_t takeDamage(const Call& call) {
    float amount = std::bit_cast<float>(call.args[0]);
    float health = peek<float>(call.object + L::ped::health);
    poke<float>(call.object + L::ped::health, health - amount);
    return 1;
}


struct Quiet {
    Addr at;
    const char* name;
    CallShape shape;
    uint32_t argumentCount;
    Routine routine;
};

constexpr Quiet quiet[] = {
    {0x521B70, "hunter damage", CallShape::thisCall, 4, takeDamage},
    {0x599540, "player damage", CallShape::thisCall, 4, takeDamage},
    {0x5B9270, "execution blood", CallShape::thisCall, 5, nothing},
    {0x5E6190, "blood spray", CallShape::plainCall, 15, nothing},
    {0x4F7C50, "head sever", CallShape::thisCall, 1, nothing},
    {0x503050, "head burst", CallShape::thisCall, 3, nothing},
    {0x586440, "execution prop", CallShape::thisCall, 2, nothing},
    {0x4BDC40, "player sound", CallShape::thisCall, 3, nothing},
    {0x429A10, "noise report", CallShape::thisCall, 4, nothing},
    {0x4C7850, "execution sound preparation", CallShape::thisCall, 3, nothing},
    {0x4C5A00, "execution sound", CallShape::thisCall, 2, nothing},
};

}  // namespace

void defineOtherRoutines() {
    for (const Quiet& q : quiet) defineRoutine(q.at, q.name, q.shape, q.argumentCount, q.routine);
}

}  // namespace mp::sim
