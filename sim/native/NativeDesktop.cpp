// The native game's desktop is the system's. The game has its window, in front when it starts, and
// the windows the plug-in opens get their messages from the game's frame, as in the game's own
// message loop. Without a display (Wine with none) there is no window, and nothing has the keyboard.
#include <windows.h>

#include "sim/game/Desktop.h"

namespace mp::sim {
namespace {

HWND window = nullptr;

LRESULT CALLBACK gameWindowProc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_CLOSE) return 0;  // the game ends with its run, not with its window
    return DefWindowProcW(hwnd, message, w, l);
}

}  // namespace

void resetDesktop() {
    if (window) return;
    WNDCLASSW type{};
    type.lpfnWndProc = gameWindowProc;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"KorvaNativeGame";
    RegisterClassW(&type);
    window = CreateWindowExW(0, type.lpszClassName, L"game", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600,
                             nullptr, nullptr, type.hInstance, nullptr);
    if (!window) return;
    SetForegroundWindow(window);
    SetFocus(window);
    pumpMessages();
}

void pumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace mp::sim
