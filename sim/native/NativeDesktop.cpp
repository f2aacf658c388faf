// The native game's desktop is the system's: windows the plug-in opens get their messages from the
// game's frame, as in the real game's message loop.
#include <windows.h>

#include "sim/Desktop.h"

namespace mp::sim {

void resetDesktop() {}

void pumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace mp::sim
