#pragma once
#include <cstdint>
#include <cstdio>

// What korva-sim reports of the game as it runs: one line per change of a frontend text, an
// overlay line or the menu's status, and the same as JSON lines in the trace file.
namespace korvasim {

// The name that starts every line ("korva-sim").
void setProgram(const char* name);
const char* programName();
// Where the menu's status is read each frame; without one no status is reported.
using StatusSource = const char* (*)();
void setStatusSource(StatusSource source);

bool openTrace(const char* path);
void closeTrace();

// Called for each frontend text the game stores.
void textChanged(const char* key, const char* text);
// After each frame: overlay lines and the status, compared with the frame before.
void frameDone();
// An event of the script: kind "expect", "fault", "end"...
void traceEvent(const char* kind, uint32_t line, bool held, const char* detail);
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// With KORVA_WORK set: the frames' work in the game and in the plug-in, on standard error.
void reportWork();

// The last frame's overlay lines.
bool overlayShows(const char* text);
const char* overlaySummary();

}  // namespace korvasim
