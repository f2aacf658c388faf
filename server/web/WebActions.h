#pragma once
// Kicks, bans and unbans asked for on the web side, carried out by the main loop through the
// console's own commands: the same lines on the console, the same status file.
#include <cstdint>

#include "server/Console.h"

namespace mp {

constexpr int webActionCapacity = 16;

// Any thread. Only kick, ban and unban are taken; false when the line is full or the command is
// another.
bool queueWebAction(const ConsoleCommand& command);
// Main loop: runs what is waiting, oldest first, and returns how many ran. A busy lock leaves them
// for the next pass.
int runWebActions(uint64_t now, ConsoleWrite write);

}  // namespace mp
