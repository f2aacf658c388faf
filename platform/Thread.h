#pragma once

namespace mp::platform {

// Starts a detached thread running body(argument); false when it cannot be started.
bool startThread(void (*body)(void*), void* argument);

// Keeps the module that holds address loaded for the life of the process (a plug-in whose threads
// outlive any unload request must never be unmapped under them).
bool pinModule(const void* address);

}  // namespace mp::platform
