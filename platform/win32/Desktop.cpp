// The system's own windows for the chat panel, its keyboard focus and its clipboard.
#include "platform/Desktop.h"

#include "platform/win32/WindowsHeaders.h"

namespace mp::platform {

namespace {

// A Window is the raw window handle in both directions. wide() relies on char16_t and wchar_t
// sharing the same 16-bit layout on Windows.
HWND native(Window window) { return reinterpret_cast<HWND>(window); }
Window ours(HWND window) { return reinterpret_cast<Window>(window); }
const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

// One panel class per process: its procedure is ours, reached through this trampoline.
WindowProc panelProcedure = nullptr;
// Set only by a successful registration. A later call just swaps panelProcedure, so every panel of
// the class reaches the latest procedure.
bool classRegistered = false;

// Only command, close and destroy reach our procedure, and a command passes just the control id
// from the low word. Anything unhandled, or any message before a procedure is set, goes to the
// default procedure.
LRESULT CALLBACK panelTrampoline(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (panelProcedure) {
        bool handled = false;
        switch (message) {
            case WM_COMMAND: handled = panelProcedure(ours(window), WindowMessage::command, LOWORD(w)); break;
            case WM_CLOSE: handled = panelProcedure(ours(window), WindowMessage::close, 0); break;
            case WM_DESTROY: handled = panelProcedure(ours(window), WindowMessage::destroy, 0); break;
            default: break;
        }
        if (handled) return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

// Subclassed controls: the replaced procedure of each is kept to pass on what ours leaves.
struct Subclass {
    HWND control;
    WNDPROC original;
    WindowProc proc;
};
// At most four controls can be subclassed at once; a slot whose control is null is free.
Subclass subclasses[4];

// Finds the window's slot. A key-down goes to our procedure first and stops there if handled. On
// WM_NCDESTROY, the last message a window gets, the slot is emptied before passing on, so a reused
// handle never meets a stale entry. A window without a slot falls back to the default procedure.
LRESULT CALLBACK controlTrampoline(HWND window, UINT message, WPARAM w, LPARAM l) {
    for (const Subclass& s : subclasses) {
        if (s.control != window) continue;
        if (message == WM_KEYDOWN && s.proc(ours(window), WindowMessage::keyDown, uint32_t(w))) return 0;
        if (message == WM_NCDESTROY) {
            // Copied first, because clearing the slot below zeroes s.original.
            WNDPROC original = s.original;
            for (Subclass& clear : subclasses)
                if (clear.control == window) clear = Subclass{};
            return CallWindowProcW(original, window, message, w, l);
        }
        return CallWindowProcW(s.original, window, message, w, l);
    }
    return DefWindowProcW(window, message, w, l);
}

}  // namespace

Window foregroundWindow() { return ours(GetForegroundWindow()); }

// Zero for a null window.
uint32_t windowProcessId(Window window) {
    if (!window) return 0;
    DWORD process = 0;
    GetWindowThreadProcessId(native(window), &process);
    return process;
}

// The low bit of the key state is the toggle, so this tells whether caps lock is on, not whether
// the key is held.
bool capsLockOn() { return (GetKeyState(VK_CAPITAL) & 1) != 0; }

// Copies the clipboard's UTF-16 text plus a terminator, or fails with nothing copied when both do
// not fit. Example: capacity 10 takes at most 9 units. The scan stops at the memory block's size
// in case the text has no terminator.
bool clipboardText(char16_t* out, size_t capacity, size_t& length) {
    length = 0;
    if (capacity == 0 || !OpenClipboard(nullptr)) return false;
    bool ok = false;
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (data) {
        const wchar_t* text = static_cast<const wchar_t*>(GlobalLock(data));
        if (text) {
            const size_t limit = GlobalSize(data) / sizeof(wchar_t);
            size_t units = 0;
            while (units < limit && text[units]) ++units;
            if (units < capacity) {
                for (size_t i = 0; i < units; ++i) out[i] = char16_t(text[i]);
                out[units] = 0;
                length = units;
                ok = true;
            }
            // Unlocked before the clipboard closes; the handle itself stays owned by the
            // clipboard.
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return ok;
}

// The procedure is replaced on every call, even after registration; className matters only the
// first time.
bool registerPanelClass(const char16_t* className, WindowProc proc) {
    panelProcedure = proc;
    if (classRegistered) return true;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = panelTrampoline;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // COLOR_WINDOW + 1 is how the system accepts a system color in place of a brush.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = wide(className);
    classRegistered = RegisterClassW(&windowClass) != 0;
    return classRegistered;
}

Window createPanel(const char16_t* className, const char16_t* title, Window owner, int32_t x, int32_t y,
                   int32_t width, int32_t height) {
    // A topmost tool window with a caption and close box, owned by owner, so it stays above it.
    return ours(CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, wide(className), wide(title),
                                WS_POPUP | WS_CAPTION | WS_SYSMENU, x, y, width, height, native(owner), nullptr,
                                GetModuleHandleW(nullptr), nullptr));
}

// Labels keep the STATIC class. The id becomes the control's identifier, which WM_COMMAND reports
// to the parent in its low word.
Window createControl(Window parent, Control kind, const char16_t* text, int32_t x, int32_t y, int32_t width,
                     int32_t height, uint32_t id) {
    const wchar_t* className = L"STATIC";
    DWORD style = WS_CHILD | WS_VISIBLE;
    switch (kind) {
        case Control::label: break;
        case Control::list:
            className = L"LISTBOX";
            style |= WS_BORDER | WS_VSCROLL | LBS_NOINTEGRALHEIGHT;
            break;
        case Control::edit:
            className = L"EDIT";
            style |= WS_BORDER | ES_AUTOHSCROLL;
            break;
        case Control::button:
            className = L"BUTTON";
            style |= BS_DEFPUSHBUTTON;
            break;
    }
    HWND control = CreateWindowExW(0, className, wide(text), style, x, y, width, height, native(parent),
                                   reinterpret_cast<HMENU>(uintptr_t(id)), GetModuleHandleW(nullptr), nullptr);
    // Controls made this way start with the system font; the stock GUI font is set to match
    // dialogs.
    if (control) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
    return ours(control);
}

// Takes the first free slot. Fails when all four slots are used or the control's procedure could
// not be replaced.
bool subclassControl(Window control, WindowProc proc) {
    for (Subclass& s : subclasses) {
        if (s.control) continue;
        WNDPROC original = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(native(control), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(controlTrampoline)));
        if (!original) return false;
        s = Subclass{native(control), original, proc};
        return true;
    }
    return false;
}

// Makes the target act as if a button with this id was clicked. SendMessage runs the handler
// before returning.
void sendCommand(Window to, uint32_t id) { SendMessageW(native(to), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
void sendClose(Window to) { SendMessageW(native(to), WM_CLOSE, 0, 0); }
void destroyWindow(Window window) { DestroyWindow(native(window)); }

bool windowRect(Window window, Rect& out) {
    RECT rect;
    if (!GetWindowRect(native(window), &rect)) return false;
    out = Rect{rect.left, rect.top, rect.right, rect.bottom};
    return true;
}

void setWindowText(Window window, const char16_t* text) { SetWindowTextW(native(window), wide(text)); }

// Always terminates out and returns the number of units copied: zero on failure or for empty text,
// at most capacity - 1.
size_t windowText(Window window, char16_t* out, size_t capacity) {
    if (capacity == 0) return 0;
    const int got = GetWindowTextW(native(window), reinterpret_cast<wchar_t*>(out), int(capacity));
    out[got > 0 ? got : 0] = 0;
    return got > 0 ? size_t(got) : 0;
}

void listAdd(Window list, const char16_t* text) {
    SendMessageW(native(list), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(text)));
}

// Caps how many UTF-16 units the user can type into the edit control.
void limitEditText(Window edit, uint32_t units) { SendMessageW(native(edit), EM_LIMITTEXT, units, 0); }

// The system may refuse the foreground change, and nothing here reports it.
void showPanel(Window panel, Window focus) {
    ShowWindow(native(panel), SW_SHOW);
    SetForegroundWindow(native(panel));
    SetFocus(native(focus));
}

void bringToFront(Window window) { SetForegroundWindow(native(window)); }

// Each pass peeks the earliest key message and removes that message only if it is a down or up of
// virtualKey. Example: with virtualKey A, a queue of down(A), up(A), down(B) loses the first two
// and keeps down(B).
void discardQueuedKey(uint32_t virtualKey) {
    // Input messages only: the messages other threads send us are not run from here.
    MSG message;
    while (PeekMessageW(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE | PM_QS_INPUT) &&
           (message.message == WM_KEYDOWN || message.message == WM_KEYUP) && message.wParam == virtualKey)
        PeekMessageW(&message, nullptr, message.message, message.message, PM_REMOVE | PM_QS_INPUT);
}

}  // namespace mp::platform
