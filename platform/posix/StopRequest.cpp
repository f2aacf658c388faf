#include "platform/StopRequest.h"

#include <signal.h>

namespace mp::platform {
namespace {

volatile sig_atomic_t requested = 0;

void onTerminate(int) { requested = 1; }

}  // namespace

bool watchStopRequests() {
    struct sigaction action{};
    action.sa_handler = &onTerminate;
    sigemptyset(&action.sa_mask);
    // Restarted calls: the loop polls and never waits long in one.
    action.sa_flags = SA_RESTART;
    return sigaction(SIGTERM, &action, nullptr) == 0;
}

bool stopRequested() { return requested != 0; }

void stopHandled() {}

}  // namespace mp::platform
