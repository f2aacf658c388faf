#pragma once
#include <cstddef>
#include <cstdint>

// The desktop the game runs on: which window has the keyboard, the Caps Lock toggle, the
// clipboard, and the few windows and controls of the chat panel. On Windows these are the system's
// (platform/win32); elsewhere the simulated game answers them with its own window system, which its
// frame pumps like the game's message loop.
namespace mp::platform {

using Window = uintptr_t;
constexpr Window noWindow = 0;

Window foregroundWindow();
// Id of the process that owns window; 0 for none.
uint32_t windowProcessId(Window window);
bool capsLockOn();
// The clipboard's Unicode text up to its first zero unit; false when there is none or it does not
// fit capacity - 1 units (too long texts are not cut into something else).
bool clipboardText(char16_t* out, size_t capacity, size_t& length);

enum class WindowMessage : uint8_t { command, close, destroy, keyDown };
// A window procedure: value is the control id of a command or the virtual key of a key-down.
// True when the message was handled; otherwise the default (or the control's own) procedure runs.
using WindowProc = bool (*)(Window window, WindowMessage message, uint32_t value);
enum class Control : uint8_t { label, list, edit, button };
struct Rect {
    int32_t left, top, right, bottom;
};

// One panel class per process; registering it again replaces nothing and succeeds.
bool registerPanelClass(const char16_t* className, WindowProc proc);
// A top-most tool pop-up with caption and system menu, owned by owner, at screen position.
Window createPanel(const char16_t* className, const char16_t* title, Window owner, int32_t x, int32_t y,
                   int32_t width, int32_t height);
// A visible child control in the default GUI font; list boxes have a border, a vertical scroll bar
// and no integral height, edit boxes a border and horizontal scrolling, buttons are default buttons.
Window createControl(Window parent, Control kind, const char16_t* text, int32_t x, int32_t y, int32_t width,
                     int32_t height, uint32_t id);
// Routes the control's messages through proc first; unhandled ones reach its own procedure.
bool subclassControl(Window control, WindowProc proc);
void sendCommand(Window to, uint32_t id);
void sendClose(Window to);
void destroyWindow(Window window);
bool windowRect(Window window, Rect& out);
void setWindowText(Window window, const char16_t* text);
// The window's text (at most capacity - 1 units); its length.
size_t windowText(Window window, char16_t* out, size_t capacity);
void listAdd(Window list, const char16_t* text);
void limitEditText(Window edit, uint32_t units);
// Shows the panel, brings it to the foreground and gives focus the keyboard.
void showPanel(Window panel, Window focus);
void bringToFront(Window window);
// Drops the key-down and key-up messages of virtualKey that wait at the head of this thread's
// queue: a key already read from the key state must not reach the window that has the focus next.
void discardQueuedKey(uint32_t virtualKey);

}  // namespace mp::platform
