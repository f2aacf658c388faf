#pragma once
// Crash reports: when the process meets a processor fault that nothing handles, a text report (and,
// where the system can write one, a minidump) goes into a folder before the fault is handed on to
// whatever would have met it before. The report names the fault, says whether the plug-in's code
// was on the faulting thread's stack, and ends with what the plug-in tells about itself.
#include <cstddef>
#include <filesystem>

namespace mp::platform {

// Writes the plug-in's own part of a report into out, at most capacity bytes: the value of its
// "Room: " line, then its own lines (the log's tail); returns the length. Runs at the moment of the crash: no allocation, no lock, no disk.
using CrashDescriber = size_t (*)(char* out, size_t capacity);

constexpr unsigned keptCrashReports = 5;

// Starts catching unhandled faults for folder (the game's). ownModule is any address inside the
// plug-in. Called again it only puts the handler back in front when something replaced it, still
// handing faults on to what it found. False where the system offers no such handler (outside
// Windows) or folder's path does not fit.
bool armCrashReports(const std::filesystem::path& folder, const void* ownModule, const char* version,
                     CrashDescriber describe);

// Removes all but the newest keep-1 reports (and their dumps) in folder, so that the next crash
// leaves at most keep. Not for the crash itself: it lists a folder.
void pruneCrashReports(const std::filesystem::path& folder, unsigned keep);

}  // namespace mp::platform
