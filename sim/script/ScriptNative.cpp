// The line language in korva-native: korva.asi is a module of this process, reached only as the game
// reaches it, so keys come from the system's keyboard (what the plug-in reads is what a player's
// keyboard gives), the room is read from the frame copy the plug-in publishes, the print-outs of the
// plug-in's state read its globals as a debugger does, and lines that act on the plug-in's state or
// need the simulated desktop are refused before the run.
#include <windows.h>

#include <cstdio>
#include <type_traits>

#include "platform/Clock.h"
#include "sim/native/Native.h"
#include "sim/script/ScriptEngine.h"
#include "sim/traces/PluginTrace.h"

namespace korvasim {

namespace {

const mp::FrameCopy* publishedFrame = nullptr;
PluginState plugin;
// The plug-in's session: its global holds the address of the session it made at start-up.
const mp::Network* const* pluginNetwork = nullptr;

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

// A game starts a room's match, and reads keys, only while its window has the keyboard: another
// window in front (a second game on the same display) or no display at all keeps it in the menu. Said
// on standard error whenever that changes, so a run that waits in vain shows why.
void noteKeyboard() {
    static int owned = -1;
    DWORD owner = 0;
    const HWND front = GetForegroundWindow();
    if (front) GetWindowThreadProcessId(front, &owner);
    const int now = front && owner == GetCurrentProcessId() ? 1 : 0;
    if (now == owned) return;
    if (!now)
        std::fprintf(stderr, "%s: the game's window does not have the keyboard: no keys reach the plug-in, and it "
                             "makes no first start of a room's match until it does\n", programName());
    else if (owned == 0)
        std::fprintf(stderr, "%s: the game's window has the keyboard\n", programName());
    std::fflush(stderr);
    owned = now;
}

}  // namespace

bool reaches(Need need) { return need == Need::game || need == Need::published; }

bool findPlugin(const wchar_t* path, uint32_t base) {
    auto find = [&](auto& into, const char* symbol) {
        into = reinterpret_cast<std::remove_reference_t<decltype(into)>>(uintptr_t(mp::sim::pluginSymbol(path, base, symbol)));
        return into != nullptr;
    };
    bool all = find(plugin.tracks, "__ZN2mp6tracksE");
    all = find(plugin.hunterSlots, "__ZN2mp11hunterSlotsE") && all;
    all = find(plugin.ghosts, "__ZN2mp6ghostsE") && all;
    all = find(plugin.playbackTick, "__ZN2mp12playbackTickE") && all;
    all = find(plugin.frame, "__ZN2mp9frameCopyE") && all;
    all = find(plugin.scene, "__ZN2mp10frameSceneE") && all;
    all = find(plugin.checkpoint, "__ZN2mp16nativeCheckpointE") && all;
    all = find(plugin.gate, "__ZN2mp9sceneGateE") && all;
    all = find(plugin.swingDoors, "__ZN2mp16asylumSwingDoorsE") && all;
    all = find(plugin.liftName, "__ZN2mp8liftNameE") && all;
    all = find(pluginNetwork, "__ZN2mp7networkE") && all;
    publishedFrame = plugin.frame;
    return all;
}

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
// Read while the plug-in's session thread may count on: a count may be a datagram behind.
void startHunterTrace() {
    if (!plugin.complete() || !pluginNetwork || !*pluginNetwork) return;
    const uint64_t now = mp::platform::tickCount();
    installPedTrace(plugin);
    traceTracks(plugin, now);
    tracePlayers(plugin, now);
    traceTraffic((*pluginNetwork)->counters, now);
    std::fflush(stdout);
}
void printFurniture() {
    if (plugin.complete()) traceFurniture(plugin);
}
mp::sim::Addr replicaNamed(const std::string&, uint32_t*) { return 0; }
void skipClock(uint64_t) {}

void afterFrame(uint64_t) {
    mp::sim::countFrame();
    noteKeyboard();
}

}  // namespace korvasim
