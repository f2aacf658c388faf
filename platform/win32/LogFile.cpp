#include "platform/LogFile.h"

#include "platform/win32/CheckedOpen.h"
#include "platform/win32/WindowsHeaders.h"

namespace mp::platform {
namespace {
constexpr uint64_t unixEpochIn100ns = 116444736000000000ull;
}  // namespace

// FILE_APPEND_DATA alone: every write lands at the end, whoever else has the file open. Readers
// (a player opening the log while the game runs) are let in.
File openAppendFile(const std::filesystem::path& path) {
    return openChecked(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_ALWAYS);
}

bool moveFileOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

uint64_t wallClockMs() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const uint64_t ticks = (uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return ticks > unixEpochIn100ns ? (ticks - unixEpochIn100ns) / 10000 : 0;
}

bool localCalendarTime(uint64_t wallMs, CalendarTime& out) {
    const uint64_t ticks = wallMs * 10000 + unixEpochIn100ns;
    FILETIME utc{DWORD(ticks), DWORD(ticks >> 32)};
    FILETIME local;
    SYSTEMTIME calendar;
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &calendar)) return false;
    out = {uint16_t(calendar.wYear),   uint8_t(calendar.wMonth),  uint8_t(calendar.wDay),
           uint8_t(calendar.wHour),    uint8_t(calendar.wMinute), uint8_t(calendar.wSecond),
           uint16_t(calendar.wMilliseconds)};
    return true;
}

}  // namespace mp::platform
