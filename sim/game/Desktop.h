#pragma once
#include <cstdint>

#include "platform/Desktop.h"

// The simulated game's desktop: its own window, the windows the plug-in opens (the chat panel and
// its controls), keyboard focus, the clipboard and Caps Lock. Input for windows is queued and
// delivered when the game's frame pumps its messages.
namespace mp::sim {

using platform::Window;

void resetDesktop();
Window gameWindow();
// Delivers queued input to the windows (the game's message loop).
void pumpMessages();

// Foreground: the game window, a plug-in window, or another program's window.
void focusGame();
void focusElsewhere();
// A key-down for the focused window (posted like the system would).
void postKeyDown(int virtualKey);
// Characters typed into the focused window; true when an edit box has the focus.
bool typeIntoFocus(const char* utf8);
bool panelOpen();
// Whether any open plug-in window shows text (UTF-8): a title, a control's text or a list line.
bool windowShows(const char* utf8);
// The panel's title and every line of its list, one per line (UTF-8).
void describePanel(char* out, uint32_t capacity);
uint32_t windowsCreated();

void setClipboard(const char* utf8);
void setCapsLock(bool on);

}  // namespace mp::sim
