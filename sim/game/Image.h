#pragma once
#include <cstdint>

#include "sim/game/Memory.h"

// The game's executable as mapped at its load address: headers, code and data with their
// protections, every call site and table slot the game runs through holding its original target.
namespace mp::sim {

// One redirectable place of the code: a relative call (E8), a relative jump (E9) or a code pointer.
struct CodeSite {
    Addr site;
    uint8_t kind;  // 0xE8, 0xE9, or 0 for a code pointer
    Addr target;
};

const CodeSite* codeSites(uint32_t& count);

// Maps and fills the image. Returns false when the address space refuses it.
bool buildImage();

// Writes a relative call or jump at site reaching target, whatever the protection.
void placeBranch(Addr site, uint8_t opcode, Addr target);

}  // namespace mp::sim
