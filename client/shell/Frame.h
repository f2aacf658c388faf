#pragma once
#include <atomic>
#include <cstdint>

#include "host/Host.h"

// The per-frame hook: the host's frame call reaches `frame`, which runs the plug-in's callback and
// continues into the routine the call reached before (the frontend accessor).
namespace mp {

// What the frame call reached before the patch; natively named for the jump at the end of `frame`.
#if defined(_WIN32) && defined(__i386__)
extern host::Addr original asm("korva_original");
#else
extern host::Addr original;
#endif
extern void (*onFrame)();               // the per-frame callback
// Id of the thread that last ran `frame`; written on the render thread, read by hooks on any thread.
extern std::atomic<uint32_t> gameplayThread;

// Records the thread and runs onFrame; `frame` calls it before continuing into original.
void frameBody() noexcept;

// The address at which the host reaches `frame`.
host::Addr frameAddress();

}  // namespace mp
