// The chat panel: a small window over the game listing the room's recent lines and taking one.
#include <cstdio>

#include "client/shell/MenuState.h"
#include "client/shell/VirtualKeys.h"
#include "client/shell/Worker.h"
#include "platform/Text.h"

namespace mp {

// Holds the open panel, or noWindow. The destroy message resets it, so openChatPanel can create a
// new panel.
platform::Window panel = platform::noWindow;

namespace {

constexpr char16_t className[] = u"KORVAConnectionPanel";
constexpr uint32_t sendId = 1;
// The edit box is limited to this many UTF-16 units. The buffers add one unit for the terminator.
constexpr uint32_t editUnits = 143;

platform::Window edit = platform::noWindow;
bool registered = false;

bool panelProc(platform::Window window, platform::WindowMessage message, uint32_t value) {
    switch (message) {
        // Only the Send id is handled. The text is converted to UTF-8 and passed to network.say
        // while networkLock is held.
        case platform::WindowMessage::command: {
            if (value != sendId) return false;
            char16_t text[editUnits + 1];
            const size_t units = platform::windowText(edit, text, editUnits + 1);
            bool accepted = false;
            {
                std::lock_guard<std::mutex> hold(networkLock);
                char line[chatTextSize];
                size_t written = 0;
                accepted = platform::utf16ToUtf8(text, units, line, sizeof line, written) && network.say(line);
            }
            // On success the panel closes. On refusal it stays open with the reason as its text,
            // so the message can still be edited.
            if (accepted) {
                platform::destroyWindow(window);
            } else {
                platform::setWindowText(window, u"Chat: use a shorter message or wait for the previous message");
            }
            return true;
        }
        case platform::WindowMessage::close:
            platform::destroyWindow(window);
            return true;
        // Both handles are cleared on destroy, whichever path closed the panel.
        case platform::WindowMessage::destroy:
            edit = platform::noWindow;
            panel = platform::noWindow;
            return true;
        case platform::WindowMessage::keyDown:
            return false;
    }
    return false;
}

bool editKeys(platform::Window, platform::WindowMessage message, uint32_t key) {
    if (message != platform::WindowMessage::keyDown) return false;
    // Enter in the edit box becomes the Send command and Escape becomes a close, so the keyboard
    // does what the button and the frame do.
    if (key == uint32_t(vk::enter)) {
        platform::sendCommand(panel, sendId);
        return true;
    }
    if (key == uint32_t(vk::escape)) {
        platform::sendClose(panel);
        return true;
    }
    return false;
}

void fillList(platform::Window list) {
    std::lock_guard<std::mutex> hold(networkLock);
    // Slots with sequence 0 are empty and skipped. The other lines are listed in slot order.
    for (const ChatLine& line : network.chatLog.lines) {
        if (line.sequence == 0) continue;
        char text[180];
        // The precisions bound each field by its array size, so a field without a terminator still
        // prints. snprintf cuts the joined line to 179 bytes.
        std::snprintf(text, sizeof text, "%.*s: %.*s", int(sizeof line.name), line.name, int(sizeof line.text), line.text);
        char16_t wide[180];
        size_t written = 0;
        size_t length = 0;
        while (length < sizeof text && text[length]) ++length;
        if (platform::utf8ToUtf16(text, length, wide, 180, written)) platform::listAdd(list, wide);
    }
}

}  // namespace

void openChatPanel(platform::Window game) {
    // Only one panel exists at a time. A second call brings the existing panel forward.
    if (panel != platform::noWindow) {
        platform::bringToFront(panel);
        return;
    }
    if (!registered) {
        // If registration fails, it is tried again on the next call.
        registered = platform::registerPanelClass(className, panelProc);
        if (!registered) return;
    }
    // The frame read the slash from the key state; its key-down may still wait in the queue, and
    // read after the focus moved it would be typed into the edit box.
    platform::discardQueuedKey(uint32_t(vk::slash));
    platform::Rect area{};
    platform::windowRect(game, area);
    // The panel is placed 45 and 65 pixels in from the game window's top-left corner and is 410 by
    // 286 pixels.
    panel = platform::createPanel(className, u"KORVA Chat", game, area.left + 45, area.top + 65, 410, 286);
    if (panel == platform::noWindow) return;
    platform::createControl(panel, platform::Control::label, u"Recent messages", 12, 10, 320, 20, 0);
    const platform::Window list = platform::createControl(panel, platform::Control::list, u"", 12, 32, 375, 130, 15);
    if (list != platform::noWindow) fillList(list);
    edit = platform::createControl(panel, platform::Control::edit, u"", 12, 174, 375, 24, 10);
    platform::createControl(panel, platform::Control::button, u"Send", 12, 207, 84, 26, sendId);
    // Without an edit box, no length limit or key handling is installed, but the panel is still
    // shown.
    if (edit != platform::noWindow) {
        platform::limitEditText(edit, editUnits);
        platform::subclassControl(edit, editKeys);
    }
    platform::showPanel(panel, edit);
}

}  // namespace mp
