#pragma once
#include <cstdint>
#include <filesystem>

// Child processes the plug-in starts (the room server): started without a window and without
// inheriting any of our handles, watched with a zero-time wait, and terminated.
namespace mp::platform {

using ChildHandle = intptr_t;
constexpr ChildHandle noChild = -1;

// Starts application with a Windows-style command line (its first word names the program; words
// with spaces are quoted) in folder. noChild when it cannot be started.
ChildHandle launchProcess(const std::filesystem::path& application, const char16_t* commandLine,
                          const std::filesystem::path& folder);
// A wait with zero timeout: true once the process has ended (or cannot be waited on).
bool processEnded(ChildHandle child);
// Ends the process at once with exitCode.
bool terminateProcess(ChildHandle child, uint32_t exitCode);
void closeProcess(ChildHandle child);

// Splits a Windows-style command line into its words (quotes group, backslashes escape quotes);
// the number of words, at most capacity. Each word is written NUL-terminated into storage.
int splitCommandLine(const char* line, char* storage, int storageSize, char** words, int capacity);

}  // namespace mp::platform
