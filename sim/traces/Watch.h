#pragma once
#include <cstddef>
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

// A record of the trace for what a print-out shows (a hunter track, the traffic...), so a program
// that watches the game reads fields instead of lines: traceRecord starts one (false without a
// trace), the fields follow, traceEnd closes it. A text is cut at length bytes or its NUL; a
// number that is not finite is written as null.
bool traceRecord(const char* event);
void traceNumber(const char* name, double value);
void traceCount(const char* name, uint64_t value);
void traceFlag(const char* name, bool value);
void traceText(const char* name, const char* text, size_t length = SIZE_MAX);
// Counts by packet kind as an object {"KIND":COUNT,...}, the kinds with none left out.
void traceKinds(const char* name, const uint64_t* byKind, size_t kinds);
void traceEnd();

// With KORVA_WORK set: the frames' work in the game and in the plug-in, on standard error.
void reportWork();

// The last frame's overlay lines.
bool overlayShows(const char* text);
const char* overlaySummary();

}  // namespace korvasim
