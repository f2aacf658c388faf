#pragma once
#include <cstdint>

namespace mp {
struct FrameCopy;
}

// What only the native engine has: its counts, and the fault handler of the process.
namespace mp::sim {

struct NativeCounts {
    uint64_t gameCalls;    // real calls the game made from its call sites
    uint64_t pluginCalls;  // host routines the plug-in entered
    uint32_t frames;
};
const NativeCounts& nativeCounts();

// Sites whose call reached the plug-in's code, with the calls made there.
struct SiteReach {
    uint32_t site;
    uint32_t target;
    uint32_t calls;
};
uint32_t sitesReached(const SiteReach*& out);
void countFrame();

// Reports any access violation or other processor fault with its address, then ends the process with
// exit code 3. Lines of the process's debug output go to sink.
using DebugSink = void (*)(const char* text);
void installFaultHandler(const char* program, DebugSink sink);

// Checks played with the real plug-in (--check NAME): prepared after korva.asi is loaded and before
// it starts, run after. runCheck returns the exit code: 0 held, 1 failed, 3 the game faulted.
const char* checkNames();
bool knownCheck(const char* name);
void prepareCheck(const char* name, const char* program);
int runCheck(const char* name);

// What korva.asi publishes of its menu and room each frame, for the checks that play in a room.
void setFrameCopy(const FrameCopy* copy);

// The address of the plug-in's global name (its symbol, as the compiler spells it) in the loaded
// plug-in, from the symbol table of its file; 0 when the file has none or not that one.
uint32_t pluginSymbol(const wchar_t* path, uint32_t loadedAt, const char* name);

namespace engine {
// The executable's memory that holds the game's image range.
void holdImage(uint8_t* from, uint8_t* to);
}  // namespace engine

// Makes the system report the game's image at base as the process's executable.
bool presentImage(uint32_t base, uint32_t size);

}  // namespace mp::sim
