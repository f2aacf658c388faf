#pragma once
#include <cstdint>
#include <string>

#include "sim/game/Memory.h"

namespace mp {
struct FrameCopy;
}

// What the line language needs from the program that plays it. korva-sim links the plug-in and the
// simulated desktop, and reaches everything (ScriptEmulated.cpp); korva-native runs the real
// korva.asi in its own process, reaches the game, the system's keyboard and the frame copy the
// plug-in publishes, prints the plug-in's state as a debugger reads it from the loaded korva.asi, and
// refuses lines that act on the plug-in's state or need the simulated desktop (ScriptNative.cpp).
namespace korvasim {

enum class Need : uint8_t {
    game,       // the game and what the plug-in publishes each frame
    desktop,    // the simulated desktop: clipboard, focus, Caps Lock, the chat panel's windows
    published,  // the plug-in's state read as a debugger reads it: tracks, replicas, tables, traffic
    internals,  // the plug-in's state acted on: its replicas as targets, its clock
};
bool reaches(Need need);

// The plug-in's menu and room as of its last frame; null before it publishes one. korva-native finds
// it in korva.asi once the plug-in is loaded.
const mp::FrameCopy* pluginFrame();
void setPluginFrame(const mp::FrameCopy* copy);

// korva-native: finds the plug-in's state (the frame copy and what Need::published prints) in the
// korva.asi loaded at base from path; false when its file has not all of it.
bool findPlugin(const wchar_t* path, uint32_t base);

// Keys as the player's keyboard gives them. A tap is down for the next frame and up after it.
void keyDown(int key);
void keyUp(int key);
void keyTap(int key);
void keyTapDone(int key);
// Shift held while a letter is typed: the keyboard's state only, no key of its own for the window.
void shiftKey(bool down);
// Text for a window of the plug-in that has the keyboard; false when none takes it (then it is typed
// key by key).
bool typeIntoPanel(const char* utf8);

// Desktop (Need::desktop).
void setClipboard(const char* utf8);
void focusGame(bool game);
void setCapsLock(bool on);
bool panelOpen();
bool panelShows(const char* utf8);
std::string panelText();

// The plug-in's state, printed (Need::published).
void startHunterTrace();
void printFurniture();

// Plug-in internals (Need::internals).
// A room member's replica by the member's name; 0 when he has none here.
mp::sim::Addr replicaNamed(const std::string& name, uint32_t* playerId = nullptr);
void skipClock(uint64_t ms);
// After each frame: what the traces of the plug-in's state report.
void afterFrame(uint64_t frameStart);

}  // namespace korvasim
