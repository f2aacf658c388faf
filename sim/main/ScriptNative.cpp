// The line language in korva-native: korva.asi is a module of this process, reached only as the game
// reaches it, so keys come from the system's keyboard (what the plug-in reads is what a player's
// keyboard gives), the room is read from the frame copy the plug-in publishes, and lines that need
// the plug-in's other state or the simulated desktop are refused before the run.
#include <windows.h>

#include "sim/main/ScriptEngine.h"
#include "sim/native/Native.h"

namespace korvasim {

namespace {

const mp::FrameCopy* publishedFrame = nullptr;

bool extended(int key) {
    return key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN || key == VK_DELETE ||
           key == VK_DIVIDE || key == VK_INSERT || key == VK_HOME || key == VK_END || key == VK_PRIOR || key == VK_NEXT;
}

// Into the system's input stream, for the window that has the keyboard (the game's).
void send(int key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = WORD(key);
    input.ki.wScan = WORD(MapVirtualKeyW(UINT(key), MAPVK_VK_TO_VSC));
    input.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (extended(key) ? KEYEVENTF_EXTENDEDKEY : 0);
    SendInput(1, &input, sizeof(input));
}

}  // namespace

bool reaches(Need need) { return need == Need::game; }

const mp::FrameCopy* pluginFrame() { return publishedFrame; }
void setPluginFrame(const mp::FrameCopy* copy) { publishedFrame = copy; }

void keyDown(int key) { send(key, false); }
void keyUp(int key) { send(key, true); }
// Down and up between two frames, as a quick finger: the system keeps the press until the game
// reads the key, as the game's own keyboard does in korva-sim.
void keyTap(int key) {
    send(key, false);
    send(key, true);
}
void keyTapDone(int) {}
void shiftKey(bool down) { send(VK_SHIFT, !down); }
// Whatever window has the keyboard gets the keys one by one, the chat panel's edit box included.
bool typeIntoPanel(const char*) { return false; }

// Refused before the run (see reaches).
void setClipboard(const char*) {}
void focusGame(bool) {}
void setCapsLock(bool) {}
bool panelOpen() { return false; }
bool panelShows(const char*) { return false; }
std::string panelText() { return {}; }
void startHunterTrace() {}
void printFurniture() {}
mp::sim::Addr replicaNamed(const std::string&, uint32_t*) { return 0; }
void skipClock(uint64_t) {}

void afterFrame(uint64_t) { mp::sim::countFrame(); }

}  // namespace korvasim
