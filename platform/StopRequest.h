#pragma once
// A polite request from outside to end the process: SIGTERM on Linux (what a service manager or a
// container runtime sends before it kills), a console close, log-off or shutdown on Windows. The
// program notices it at its own pace and ends cleanly.

namespace mp::platform {

// Installs the handler once; false when it cannot be installed (the default action then stays).
bool watchStopRequests();
// True once a request has arrived; never reset.
bool stopRequested();
// The program has finished its clean end (Windows holds a console close open until this, for at
// most a few seconds, since the process dies when the handler returns).
void stopHandled();

}  // namespace mp::platform
