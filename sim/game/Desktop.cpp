// The simulated desktop: a table of windows with their texts, a message queue the frame pumps,
// focus and foreground, the clipboard and the Caps Lock toggle.
#include "sim/game/Desktop.h"

#include <cstdio>
#include <cstring>

#include "platform/Process.h"
#include "platform/Text.h"

namespace mp::sim {
namespace {

constexpr int maxWindows = 16;
constexpr int maxItems = 32;
constexpr int textUnits = 256;
// Plug-in windows get ids 0x100 to 0x10F, one per table entry. The game and foreign ids lie
// outside that range, so `find` never returns them.
constexpr Window firstId = 0x100;
constexpr Window gameId = 0x10;
constexpr Window foreignId = 0x20;

// A panel is a top-level window whose `parent` is its owner. Any other window is a control of kind
// `kind` inside `parent`.
struct SimWindow {
    bool used;
    bool panel;
    platform::Control kind;
    Window parent;  // owner of a panel, parent of a control
    uint32_t controlId;
    char16_t text[textUnits];
    char16_t items[maxItems][textUnits];
    int itemCount;
    uint32_t limit;
    platform::WindowProc subclass;
    platform::Rect rect;
};

struct Posted {
    Window to;
    int key;          // a key-down, or 0
    char text[512];   // typed characters (UTF-8)
};

// The whole desktop is one value, so `resetDesktop` can clear it by assignment.
struct Desktop {
    SimWindow windows[maxWindows];
    Window foreground;
    Window focus;
    char16_t clipboard[1024];
    bool clipboardSet;
    bool capsLock;
    platform::WindowProc panelProc;
    bool classRegistered;
    Posted queue[64];
    int queued;
    uint32_t created;
};

Desktop desktop;

// Returns null for ids outside the table and for freed entries.
SimWindow* find(Window id) {
    if (id < firstId || id >= firstId + maxWindows) return nullptr;
    SimWindow& w = desktop.windows[id - firstId];
    return w.used ? &w : nullptr;
}

// Takes the first free entry and clears it, counting every creation. When all 16 are in use, it
// returns `noWindow`.
Window allocate() {
    for (int i = 0; i < maxWindows; ++i) {
        if (!desktop.windows[i].used) {
            desktop.windows[i] = SimWindow{};
            desktop.windows[i].used = true;
            ++desktop.created;
            return firstId + Window(i);
        }
    }
    return platform::noWindow;
}

// Copies at most capacity - 1 units and always terminates, so capacity must be at least 1. A null
// text gives an empty string.
void copyWide(char16_t* out, const char16_t* text, size_t capacity) {
    size_t i = 0;
    for (; text && text[i] && i + 1 < capacity; ++i) out[i] = text[i];
    out[i] = 0;
}

// The text must not be null.
size_t wideLength(const char16_t* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

// Each UTF-16 unit needs at most 3 UTF-8 bytes, which is why callers size their buffers as
// `textUnits` * 3. Returns false when the conversion reports failure.
bool toUtf8(const char16_t* text, char* out, size_t capacity) {
    size_t written = 0;
    return platform::utf16ToUtf8(text, wideLength(text), out, capacity, written);
}

// What a panel does with a message its procedure leaves: a close destroys it.
void dispatchToPanel(Window panel, platform::WindowMessage message, uint32_t value) {
    // A close the procedure does not handle destroys the panel; other unhandled messages are
    // ignored.
    bool handled = desktop.panelProc && desktop.panelProc(panel, message, value);
    if (!handled && message == platform::WindowMessage::close) platform::destroyWindow(panel);
}

// The limit 0 means the full 255 units. Typing stops at the limit: with limit 4, "ab" plus typed
// "cdef" leaves "abcd". If conversion fails, the whole input is dropped.
void appendTyped(SimWindow& edit, const char* utf8) {
    char16_t units[512];
    size_t written = 0;
    if (!platform::utf8ToUtf16(utf8, std::strlen(utf8), units, 512, written)) return;
    size_t length = wideLength(edit.text);
    const size_t limit = edit.limit ? edit.limit : textUnits - 1;
    for (size_t i = 0; i < written && length < limit && length + 1 < size_t(textUnits); ++i) edit.text[length++] = units[i];
    edit.text[length] = 0;
}

}  // namespace

// `panelProc` and `classRegistered` survive the reset. The game window starts with the foreground
// and the focus.
void resetDesktop() {
    platform::WindowProc proc = desktop.panelProc;
    const bool registered = desktop.classRegistered;
    desktop = Desktop{};
    // The class stays registered for the process, like the system keeps it.
    desktop.panelProc = proc;
    desktop.classRegistered = registered;
    desktop.foreground = gameId;
    desktop.focus = gameId;
}

Window gameWindow() { return gameId; }

// The queue is emptied before delivery. A message whose window is gone is dropped. A key-down
// reaches only a subclass procedure, and is lost without one. Typed text is appended only to edit
// controls.
void pumpMessages() {
    const int count = desktop.queued;
    desktop.queued = 0;
    for (int i = 0; i < count; ++i) {
        const Posted& p = desktop.queue[i];
        SimWindow* w = find(p.to);
        if (!w) continue;
        if (p.key) {
            if (w->subclass && w->subclass(p.to, platform::WindowMessage::keyDown, uint32_t(p.key))) continue;
        } else if (w->kind == platform::Control::edit) {
            appendTyped(*w, p.text);
        }
    }
}

void focusGame() {
    desktop.foreground = gameId;
    desktop.focus = gameId;
}

void focusElsewhere() {
    desktop.foreground = foreignId;
    desktop.focus = foreignId;
}

// Dropped when the queue is full or when the focus is not a plug-in window (the game or a foreign
// window).
void postKeyDown(int virtualKey) {
    if (desktop.queued == 64 || !find(desktop.focus)) return;
    Posted& p = desktop.queue[desktop.queued++];
    p = Posted{desktop.focus, virtualKey, {}};
}

// Text longer than 511 bytes is truncated by `snprintf`.
bool typeIntoFocus(const char* utf8) {
    SimWindow* w = find(desktop.focus);
    if (!w || w->kind != platform::Control::edit || desktop.queued == 64) return false;
    Posted& p = desktop.queue[desktop.queued++];
    p = Posted{desktop.focus, 0, {}};
    std::snprintf(p.text, sizeof p.text, "%s", utf8);
    return true;
}

bool panelOpen() {
    for (const SimWindow& w : desktop.windows)
        if (w.used && w.panel) return true;
    return false;
}

// Exact comparison against every live window's text and each of its list items.
bool windowShows(const char* utf8) {
    char text[textUnits * 3];
    for (const SimWindow& w : desktop.windows) {
        if (!w.used) continue;
        if (toUtf8(w.text, text, sizeof text) && std::strcmp(text, utf8) == 0) return true;
        for (int i = 0; i < w.itemCount; ++i)
            if (toUtf8(w.items[i], text, sizeof text) && std::strcmp(text, utf8) == 0) return true;
    }
    return false;
}

// Quoted panel titles, edit texts and list items, joined by " | ". A panel "Chat" with item "hi"
// gives "Chat" | "hi". Output stops after the window in which the buffer fills.
void describePanel(char* out, uint32_t capacity) {
    out[0] = 0;
    size_t used = 0;
    char text[textUnits * 3];
    for (const SimWindow& w : desktop.windows) {
        if (!w.used) continue;
        if (w.panel || w.kind == platform::Control::edit) {
            if (toUtf8(w.text, text, sizeof text))
                used += size_t(std::snprintf(out + used, used < capacity ? capacity - used : 0, "%s\"%s\"",
                                             used ? " | " : "", text));
        }
        for (int i = 0; i < w.itemCount; ++i)
            if (toUtf8(w.items[i], text, sizeof text))
                used += size_t(std::snprintf(out + used, used < capacity ? capacity - used : 0, " | \"%s\"", text));
        if (used >= capacity) return;
    }
}

uint32_t windowsCreated() { return desktop.created; }

// A failed conversion leaves the clipboard unset, so `clipboardText` then reports nothing.
void setClipboard(const char* utf8) {
    size_t written = 0;
    desktop.clipboardSet = platform::utf8ToUtf16(utf8, std::strlen(utf8), desktop.clipboard, 1024, written);
}

void setCapsLock(bool on) { desktop.capsLock = on; }

}  // namespace mp::sim

// The platform's desktop functions, answered by the simulated game. A game laid into a real Windows
// process uses the system's own (platform/win32) instead.
#if !defined(_WIN32)
namespace mp::platform {

using sim::desktop;
using sim::SimWindow;

Window foregroundWindow() { return desktop.foreground; }

// The game window and plug-in windows belong to this process. The foreign id reports a different
// process id, and unknown ids report 0.
uint32_t windowProcessId(Window window) {
    if (window == sim::gameId || sim::find(window)) return currentProcessId();
    return window == sim::foreignId ? currentProcessId() + 1 : 0;
}

bool capsLockOn() { return desktop.capsLock; }

// Fails when the clipboard is unset, when capacity is 0, or when the text leaves no room for the
// terminator: 5 units need capacity 6.
bool clipboardText(char16_t* out, size_t capacity, size_t& length) {
    length = 0;
    if (!desktop.clipboardSet || capacity == 0) return false;
    const size_t units = sim::wideLength(desktop.clipboard);
    if (units >= capacity) return false;
    sim::copyWide(out, desktop.clipboard, capacity);
    length = units;
    return true;
}

// The class name is ignored; only the procedure is kept, and panels can be created once it is set.
bool registerPanelClass(const char16_t*, WindowProc proc) {
    desktop.panelProc = proc;
    desktop.classRegistered = true;
    return true;
}

// The stored rect uses right and bottom edges: x 10 with width 200 gives right 210.
Window createPanel(const char16_t*, const char16_t* title, Window owner, int32_t x, int32_t y, int32_t width,
                   int32_t height) {
    if (!desktop.classRegistered) return noWindow;
    const Window id = sim::allocate();
    if (SimWindow* w = sim::find(id)) {
        w->panel = true;
        w->parent = owner;
        sim::copyWide(w->text, title, sim::textUnits);
        w->rect = Rect{x, y, x + width, y + height};
    }
    return id;
}

// The parent must be a live table window, so the game window cannot hold controls.
Window createControl(Window parent, Control kind, const char16_t* text, int32_t x, int32_t y, int32_t width,
                     int32_t height, uint32_t id) {
    if (!sim::find(parent)) return noWindow;
    const Window control = sim::allocate();
    if (SimWindow* w = sim::find(control)) {
        w->kind = kind;
        w->parent = parent;
        w->controlId = id;
        sim::copyWide(w->text, text, sim::textUnits);
        w->rect = Rect{x, y, x + width, y + height};
    }
    return control;
}

bool subclassControl(Window control, WindowProc proc) {
    SimWindow* w = sim::find(control);
    if (!w) return false;
    w->subclass = proc;
    return true;
}

// Commands and closes go only to panels; controls and unknown ids ignore them.
void sendCommand(Window to, uint32_t id) {
    if (SimWindow* w = sim::find(to); w && w->panel) sim::dispatchToPanel(to, WindowMessage::command, id);
}

void sendClose(Window to) {
    if (SimWindow* w = sim::find(to); w && w->panel) sim::dispatchToPanel(to, WindowMessage::close, 0);
}

// The panel procedure sees `destroy` while the panel is still live. Then its direct controls are
// freed, but not grandchildren. Afterwards, the focus falls back to the foreground if it named a
// freed plug-in window.
void destroyWindow(Window window) {
    SimWindow* w = sim::find(window);
    if (!w) return;
    const bool panel = w->panel;
    const Window owner = w->parent;
    if (panel && desktop.panelProc) desktop.panelProc(window, WindowMessage::destroy, 0);
    for (SimWindow& child : desktop.windows)
        if (child.used && !child.panel && child.parent == window) child.used = false;
    w->used = false;
    // The owner takes the foreground back, as the system hands it to the owner of a closed pop-up.
    if (panel && (desktop.foreground == window || !sim::find(desktop.foreground))) {
        desktop.foreground = owner ? owner : sim::gameId;
        desktop.focus = desktop.foreground;
    }
    if (!sim::find(desktop.focus) && desktop.focus != sim::gameId && desktop.focus != sim::foreignId)
        desktop.focus = desktop.foreground;
}

// The game window has a fixed 1280 by 720 area (1380 - 100, 800 - 80).
bool windowRect(Window window, Rect& out) {
    if (window == sim::gameId) {
        out = Rect{100, 80, 1380, 800};
        return true;
    }
    SimWindow* w = sim::find(window);
    if (!w) return false;
    out = w->rect;
    return true;
}

void setWindowText(Window window, const char16_t* text) {
    if (SimWindow* w = sim::find(window)) sim::copyWide(w->text, text, sim::textUnits);
}

// Returns the length after truncation to capacity; an unknown window gives an empty string when
// capacity allows.
size_t windowText(Window window, char16_t* out, size_t capacity) {
    SimWindow* w = sim::find(window);
    if (!w || capacity == 0) {
        if (capacity) out[0] = 0;
        return 0;
    }
    sim::copyWide(out, w->text, capacity);
    return sim::wideLength(out);
}

// Items beyond 32 are ignored.
void listAdd(Window list, const char16_t* text) {
    SimWindow* w = sim::find(list);
    if (w && w->itemCount < sim::maxItems) sim::copyWide(w->items[w->itemCount++], text, sim::textUnits);
}

// Setting 0 restores the full 255-unit limit in `appendTyped`.
void limitEditText(Window edit, uint32_t units) {
    if (SimWindow* w = sim::find(edit)) w->limit = units;
}

// If the focus window does not exist, the panel itself takes the focus.
void showPanel(Window panel, Window focus) {
    if (!sim::find(panel)) return;
    desktop.foreground = panel;
    desktop.focus = sim::find(focus) ? focus : panel;
}

// Changes the foreground only; the focus stays where it was.
void bringToFront(Window window) {
    if (sim::find(window)) desktop.foreground = window;
}

// Each simulated message is bound to its window when it is posted, so a key posted before the
// panel opened never reaches the panel.
void discardQueuedKey(uint32_t) {}

}  // namespace mp::platform
#endif
