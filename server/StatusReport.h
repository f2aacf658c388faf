#pragma once
// The room's state for its operator: the console's status answer and the status file's JSON.
#include <cstddef>
#include <cstdint>

#include "platform/FileReplace.h"

namespace mp {

// Room kind, port, uptime, match, then one line per player; each line goes to write.
void writeStatusLines(uint64_t now, void (*write)(const char* line));

// One JSON object and a newline: room kind, port, uptime, match, players (id, name, address, last
// heard), traffic of the last second and drops by cause. Returns the length; 0 when it does not
// fit in capacity (it always fits in statusJsonCapacity).
constexpr size_t statusJsonCapacity = 4096;
size_t formatStatusJson(uint64_t now, char* out, size_t capacity);

// Where the room's web side listens ("A.B.C.D:PORT"), for the JSON; null or empty: it has none.
void setStatusWebAddress(const char* address);

// Replaces the file at path with the JSON of now.
platform::ReplaceResult writeStatusFile(const char* path, uint64_t now);

}  // namespace mp
