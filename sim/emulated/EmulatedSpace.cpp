// The emulated engine's memory: each region is a block of ours, and the game's page protections
// are checked by the game alone.
#include <cstdlib>
#include <cstring>

#include "sim/game/Engine.h"

namespace mp::sim::engine {

Addr placeRegion(Addr preferred, uint32_t) { return preferred; }
uint8_t* backRegion(Addr, uint32_t size) { return static_cast<uint8_t*>(std::calloc(size, 1)); }
void dropRegion(Addr, uint8_t* bytes, uint32_t) { std::free(bytes); }
bool protectBacking(Addr, uint32_t, uint32_t) { return true; }
void writeRaw(Addr, uint8_t* to, const void* from, uint32_t length) { std::memcpy(to, from, length); }
bool loadOutside(Addr, void*, uint32_t) { return false; }
bool storeOutside(Addr, const void*, uint32_t) { return false; }

}  // namespace mp::sim::engine
