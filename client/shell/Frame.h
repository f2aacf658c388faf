#pragma once
#include <cstdint>

#include "client/facts/Installed.h"
#include "host/Host.h"

// The per-frame hook: the host's frame call reaches `frame`, which runs the plug-in's callback and
// continues into the routine the call reached before (the frontend accessor).
namespace mp {

extern void (*onFrame)();               // the per-frame callback

// Records the thread and runs onFrame; `frame` calls it before continuing into original.
void frameBody() noexcept;

// The address at which the host reaches `frame`.
host::Addr frameAddress();

}  // namespace mp
