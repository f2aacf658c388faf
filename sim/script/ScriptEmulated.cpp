// The line language in korva-sim: the plug-in is linked in and the desktop is the simulated one, so
// every line can be played.
#include <cstdio>
#include <cstring>

#include "client/scene/HostInterface.h"
#include "client/scene/SceneState.h"
#include "client/shell/MenuState.h"
#include "client/shell/VirtualKeys.h"
#include "platform/Clock.h"
#include "sim/game/Desktop.h"
#include "sim/game/Game.h"
#include "sim/script/ScriptEngine.h"
#include "sim/traces/ActionTrace.h"
#include "sim/traces/SceneTrace.h"
#include "sim/traces/WorldTrace.h"

namespace korvasim {

// Every need is reachable here, so checkLine never refuses a verb for its need.
bool reaches(Need) { return true; }

// The plug-in is linked into this program, so there is nothing to look up and it always succeeds.
bool findPlugin(const wchar_t*, uint32_t) { return true; }

// Always the linked plug-in's own frame copy; setPluginFrame ignores what it is given.
const mp::FrameCopy* pluginFrame() { return &mp::frameCopy; }
void setPluginFrame(const mp::FrameCopy*) {}

// Down both sets the held state and posts a key-down event; keyUp only clears the held state.
void keyDown(int key) {
    mp::sim::setKey(key, true);
    mp::sim::postKeyDown(key);
}
void keyUp(int key) { mp::sim::setKey(key, false); }
// The game's keyboard keeps a press until it is read, so the key can be let go at once.
void keyTap(int key) {
    mp::sim::setKey(key, true);
    mp::sim::setKey(key, false);
    mp::sim::postKeyDown(key);
}
void keyTapDone(int) {}
// Changes only the held state; no event is posted for Shift.
void shiftKey(bool down) { mp::sim::setKey(mp::vk::shift, down); }
bool typeIntoPanel(const char* utf8) { return mp::sim::typeIntoFocus(utf8); }

void setClipboard(const char* utf8) { mp::sim::setClipboard(utf8); }
void focusGame(bool game) {
    if (game) mp::sim::focusGame();
    else mp::sim::focusElsewhere();
}
void setCapsLock(bool on) { mp::sim::setCapsLock(on); }
bool panelOpen() { return mp::sim::panelOpen(); }
bool panelShows(const char* utf8) { return mp::sim::windowShows(utf8); }
// The description is written into a 2048-byte buffer passed with its size.
std::string panelText() {
    char text[2048];
    mp::sim::describePanel(text, sizeof text);
    return text;
}

// The scene and action traces go in before the present hunters are printed, stamped with the
// clock's now.
void startHunterTrace() {
    installSceneTrace();
    installActionTrace();
    traceHunters(mp::platform::tickCount());
}

void printFurniture() { traceFurniture(linkedPlugin()); }

// Only players with a nonzero id count. Names are compared up to the first NUL or the end of the
// field. The first ghost of that player with a ped wins; playerId is written only then, and 0
// comes back when none matches.
mp::sim::Addr replicaNamed(const std::string& name, uint32_t* playerId) {
    for (const mp::WorldPlayer& p : mp::frameCopy.world.players) {
        if (!p.playerId || std::string(p.name, strnlen(p.name, sizeof p.name)) != name) continue;
        for (const mp::Ghost& ghost : mp::ghosts) {
            if (ghost.playerId != p.playerId || !ghost.ped) continue;
            if (playerId) *playerId = ghost.playerId;
            return ghost.ped;
        }
    }
    return 0;
}

void skipClock(uint64_t ms) { mp::platform::skipClock(ms); }

// Queued actions are traced first, then the exit is watched with the tick count taken at the
// frame's start.
void afterFrame(uint64_t frameStart) {
    traceQueuedActions();
    watchExit(frameStart);
}

}  // namespace korvasim
