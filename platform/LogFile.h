#pragma once
// The player's log on disk: a plain file that grows by appending, is moved aside when it grows too
// large, and the wall clock its lines are stamped with.
#include <cstdint>
#include <filesystem>

#include "platform/RegularFile.h"

namespace mp::platform {

// For appending, created when missing. Anything but a regular file at path (a link, a folder, a
// pipe) is refused: invalidFile.
File openAppendFile(const std::filesystem::path& path);

// Renames from to to, replacing what was there; false when the system refuses.
bool moveFileOver(const std::filesystem::path& from, const std::filesystem::path& to);

// Milliseconds since 1970-01-01 UTC. Cheap and allocation-free, so any thread may stamp with it.
uint64_t wallClockMs();

struct CalendarTime {
    uint16_t year;
    uint8_t month, day, hour, minute, second;
    uint16_t millisecond;
};

// The local calendar time of a wallClockMs value; false when the system cannot tell it.
bool localCalendarTime(uint64_t wallMs, CalendarTime& out);

}  // namespace mp::platform
