/*
 * Exports the loader's entry point. It configures, installs the frame hook only when configuration
 * succeeded, writes a debug message if either step failed, and starts the log in every case.
 */
#include "client/shell/Config.h"
#include "client/shell/Install.h"
#include "client/shell/LogEvents.h"
#include "client/shell/MenuFrame.h"
#include "platform/Debug.h"

#if defined(_WIN32)
#define KORVA_EXPORT __declspec(dllexport)
#else
#define KORVA_EXPORT __attribute__((visibility("default")))
#endif

extern "C" KORVA_EXPORT void InitializeASI() {
    // The static guard turns every later call into a no-op.
    static bool attempted = false;
    if (attempted) return;
    attempted = true;
    const bool configured = mp::configure();
    const bool installed = configured && mp::installFrame(&mp::menuFrame);
    if (!installed) mp::platform::debugOutput("[KORVA] Unsupported or modified game render call.");
    mp::logStart(configured, installed);
}
