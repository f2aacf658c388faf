#pragma once
#include <cstdint>

#include "protocol/Packets.h"

// Small host primitives of the menu: a line of text over the game, and spreading guests over the
// first level's start cell.
namespace mp {

// Prints text at the left of the screen at height y (a fraction of the screen height).
void draw(const char* text, float y, bool selected);

// Moves a guest off the first level's start cell once per local player, so that players do not
// start inside one another; the room's host stays.
void placeLocalPlayer(const World& world, uint32_t ownId);

}  // namespace mp
