#pragma once
#include <cstdint>

// Where the game's frames spend their time: in the game's own code or in the plug-in's (its
// replacements and hooks, less the host routines they call back). Each engine says when control
// crosses; the frame brackets the count, so time between frames belongs to neither.
namespace mp::sim {

enum class Side : uint8_t { game, plugin };

// Switches the side that is running; returns the side that ran before.
Side crossTo(Side side);

struct Work {
    uint64_t gameTicks;
    uint64_t pluginTicks;
    uint64_t pluginEntries;   // calls from the game into the plug-in's code
    uint64_t hostCalls;       // host routines the plug-in called
    uint64_t ticksPerSecond;
    uint32_t frames;
};
const Work& work();
void resetWork();

// Called by the frame itself.
void beginFrameWork();
void endFrameWork();
void countHostCall();
void countPluginEntry();

}  // namespace mp::sim
