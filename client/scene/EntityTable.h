#pragma once
#include <cstdint>

#include "client/scene/HostPeds.h"

// Name lookups that reuse what an earlier frame found. The frame looks up several hundred names
// every frame; the host's lookup searches its names, while an answer already known is checked with
// two small reads of the host's entity pools.
namespace mp {

// One batch of lookups of a frame: the table's generation and the frame's time.
struct EntityLookups {
    uint32_t generation;
    uint64_t now;
};
EntityLookups beginEntityLookups(uint64_t now);

// What a lookup found last: the entity and the pool pair (entity, name) that lists it under the
// name, found in the given table generation. pair 0: nothing to reuse.
struct EntitySlot {
    host::Addr entity;
    host::Addr pair;
    host::Addr nameText;
    uint32_t generation;
};

// findEntity(name). The slot's answer is reused only while the table is the one it was found in and
// its pair still lists the same entity under the same name text, read from the host now; otherwise
// the host is asked and the slot placed again. An entity the host finds but no usable pool pair
// lists under that name is asked of the host every time.
host::Addr lookupEntity(const char* name, EntitySlot& slot, const EntityLookups& batch);

}  // namespace mp
