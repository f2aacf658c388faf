#pragma once
// korva-lossy's command line: the port games send to, the room server behind it, and the chances
// of the link between them.
#include <cstdint>

#include "platform/Net.h"
#include "platform/Options.h"
#include "tools/lossy/LossModel.h"

namespace mp::lossy {

struct LossyOptions {
    uint16_t listenPort = 0;     // on 127.0.0.1; 0 lets the system choose
    platform::SocketAddress to{};  // the room server, on loopback
    LossSettings settings;
    uint64_t seed = 0;
    bool seeded = false;         // --seed given; otherwise the run draws its own
};

using platform::OptionsResult;

// On refusal, problem says what was wrong in a sentence fit for the console.
OptionsResult parseLossyOptions(int argc, const char* const* argv, LossyOptions& out, const char*& problem);

extern const char* const lossyUsageText;

}  // namespace mp::lossy
