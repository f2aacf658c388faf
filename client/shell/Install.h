#pragma once
#include <cstdint>

#include "client/facts/Installed.h"

// The plug-in's entry: the build check, the frame patch and the table of every other patch.
namespace mp {

// Checks the host build and redirects its frame call to the callback, then installs the rest.
// False only when the build check or the frame patch fails.
bool installFrame(void (*callback)());

// Reroutes the hunter brain lookup through a block that skips the following load when it is null.
bool guardMissingHunterBrain();

}  // namespace mp

// Called once by the ASI loader.
extern "C" void InitializeASI();
