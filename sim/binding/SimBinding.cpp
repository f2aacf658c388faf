// Simulated binding of host/Host.h and host/Call.h: everything is forwarded to the simulated game.
#include "host/Call.h"
#include "sim/game/Dispatch.h"
#include "sim/game/Game.h"
#include "sim/game/Memory.h"
#include "sim/game/Work.h"

namespace mp::host {

// Host protection values are passed to and from the simulated pages unconverted, by `protect` and
// `query` below, so each host constant must equal its simulated counterpart.
static_assert(uint32_t(protectExecuteReadWrite) == sim::pageExecuteReadWrite &&
              uint32_t(protectReadWrite) == sim::pageReadWrite && uint32_t(protectExecuteRead) == sim::pageExecuteRead &&
              uint32_t(protectGuard) == sim::pageGuard && uint32_t(protectNoAccess) == sim::pageNoAccess);
// `simCall` and `simRegisterEntry` cast `Shape` straight to `CallShape`, which is only correct
// while these three values match.
static_assert(uint8_t(Shape::thisCall) == uint8_t(sim::CallShape::thisCall) &&
              uint8_t(Shape::plainCall) == uint8_t(sim::CallShape::plainCall) &&
              uint8_t(Shape::stdCall) == uint8_t(sim::CallShape::stdCall));

void load(Addr at, void* out, uint32_t length) { sim::load(at, out, length); }
void store(Addr at, const void* in, uint32_t length) { sim::store(at, in, length); }

bool query(Addr at, Region& out) {
    sim::PageRun run;
    if (!sim::queryPages(at, run)) {
        // Free address space: the system still describes it, as uncommitted.
        out = Region{at & ~(sim::pageSize - 1), sim::pageSize, false, protectNoAccess};
        // `query` never fails: mapped and free addresses both produce a region.
        return true;
    }
    out = Region{run.base, run.size, true, run.protection};
    return true;
}

bool protect(Addr at, uint32_t length, uint32_t protection, uint32_t& previous) {
    return sim::protectPages(at, length, protection, previous);
}

void flushCode(Addr, uint32_t) {}

Addr allocate(uint32_t length) { return sim::allocateBlock(length); }
void release(Addr block) { sim::releaseBlock(block); }

Addr imageBase() { return sim::reportedImageBase(); }
uint32_t currentThread() { return sim::currentThread(); }
std::filesystem::path executablePath() { return sim::executablePath(); }
uint16_t keyState(int virtualKey) { return sim::keyState(virtualKey); }

namespace detail {

// Counts the host call, then runs the routine as game time. The saved side is restored rather than
// forced to plugin, so a call made while the game side already runs leaves it running. Any
// return-elsewhere address `invoke` sets is discarded.
uint32_t simCall(Shape shape, Addr routine, Addr object, const uint32_t* args, uint32_t count) {
    Addr returnTo = 0;
    sim::countHostCall();
    const sim::Side before = sim::crossTo(sim::Side::game);
    const uint32_t result = sim::invoke(routine, sim::CallShape(shape), object, args, count, returnTo);
    sim::crossTo(before);
    return result;
}

Addr simScratch(const void* data, uint32_t length) { return sim::scratchCopy(data, length); }
uint32_t simScratchMark() { return sim::scratchMark(); }
void simScratchReset(uint32_t mark) { sim::scratchReset(mark); }

Addr simRegisterEntry(Shape shape, uint32_t argumentCount, Adapter adapter) {
    return sim::registerEntry(sim::CallShape(shape), argumentCount, adapter);
}

}  // namespace detail
}  // namespace mp::host
