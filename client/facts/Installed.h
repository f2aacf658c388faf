#pragma once
#include <atomic>
#include <cstdint>

#include "host/Host.h"

// What the install found and the frame hook keeps up to date, for the hooks and the scene below the
// shell that writes them.
namespace mp {

// What the frame call reached before the patch; natively named for the jump at the end of `frame`.
#if defined(_WIN32) && defined(__i386__)
extern host::Addr original asm("korva_original");
#else
extern host::Addr original;
#endif
// Id of the thread that last ran `frame`; written on the render thread, read by hooks on any thread.
extern std::atomic<uint32_t> gameplayThread;

// True only when all six scene-trigger patches went in; the trigger gates stay open otherwise.
extern bool sceneHooksInstalled;

}  // namespace mp
