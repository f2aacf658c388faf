#pragma once
// The operator's commands on korva-lossy's standard input, one a line.
#include <cstdint>

#include "tools/lossy/LossyLink.h"

namespace mp::lossy {

// Acts on one line (without its line end): "outage MS", "stats", "games"; blank lines are
// ignored. Each line of the answer goes to print; problem is set for a line that was refused.
void lossyCommand(LossyLink& link, const char* line, uint64_t now, void (*print)(const char* text, bool problem));

}  // namespace mp::lossy
