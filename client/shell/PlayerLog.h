#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>

// KORVA.log, the file a player can read or send: lines handed over from any thread into a fixed
// queue (copied under a short lock, never allocating, never touching the disk) and written by the
// network worker outside its session lock. At 1 MiB the file becomes KORVA.log.1 and a new one
// starts, so at most two files exist.
namespace mp {

constexpr size_t logTextSize = 256;        // text of one line, terminator included; longer is cut
constexpr uint32_t logQueueLines = 128;    // lines waiting for the worker; more are counted and lost
constexpr uint32_t logTailLines = 100;     // last lines kept in memory for a crash report
constexpr size_t logStampedSize = logTextSize + 28;
constexpr uint64_t logLimitBytes = 1u << 20;

// Hands one line to the log. Any thread; returns at once.
void logLine(const char* text);
// printf-style into a fixed buffer, then logLine.
void logLinef(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Where the log lives: KORVA.log in folder (the game's). Lines handed over before are kept.
void setLogFolder(const std::filesystem::path& folder);
// Writes every waiting line (the worker, outside networkLock). A file that cannot be written loses
// its lines and says so once on the debugger output; it is tried again now and then.
void flushPlayerLog();

// The last lines written (or that would have been), oldest first, each stamped as in the file:
// read by the crash report without the lock, so a line may be torn if it crashes mid-write.
uint32_t logTail(const char* (&lines)[logTailLines]);

// Tests: forget every line, the folder and the file's state.
void resetPlayerLog();

}  // namespace mp
