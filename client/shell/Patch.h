#pragma once
#include <cstdint>

#include "host/Host.h"

// Writers that redirect host code: a 5-byte relative call or jump, or a 4-byte code pointer.
namespace mp {

// Where the relative call or jump at site goes now: site + 5 + its displacement.
host::Addr currentTarget(host::Addr site);

// Rewrites the call at site to reach target, without looking at it. True when the page protection
// could be changed (and so the bytes were written).
bool patchCall(host::Addr site, uint32_t target);

// As patchCall, only when site holds a relative call (E8) that reaches expected now.
bool hookCall(host::Addr site, uint32_t expected, uint32_t replacement);

// As hookCall with the given opcode (E9 for a relative jump).
bool hookBranch(host::Addr site, uint8_t opcode, uint32_t expected, uint32_t replacement);

// Replaces the code pointer at slot only when it holds expected.
bool hookPointer(host::Addr slot, uint32_t expected, uint32_t replacement);

}  // namespace mp
