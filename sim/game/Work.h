#pragma once
#include <cstdint>

// Where the game's frames in a level spend their time: in the game's own code or in the plug-in's
// (its replacements and hooks, less the host routines they call back). Each engine says when control
// crosses; the frame brackets the count, so time between frames (and frames in the menus) belong to
// neither.
namespace mp::sim {

// The system: the game's message loop (with a real desktop, the system's own work).
enum class Side : uint8_t { game, plugin, system };

// Switches the side that is running; returns the side that ran before.
Side crossTo(Side side);

struct Work {
    uint64_t gameTicks;
    uint64_t pluginTicks;
    uint64_t systemTicks;
    uint64_t pluginEntries;   // calls from the game into the plug-in's code
    uint64_t hostCalls;       // host routines the plug-in called
    uint64_t ticksPerSecond;
    uint32_t frames;
};
const Work& work();
void resetWork();

// Called by the frame itself; counted when a level runs.
void beginFrameWork(bool inLevel);
void endFrameWork();
void countHostCall();
void countPluginEntry();

}  // namespace mp::sim
