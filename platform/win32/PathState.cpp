/*
 * Sorts a path into missing, present or reparse point by its attributes alone; any failure to read
 * them, denied access included, counts as missing.
 */
#include "platform/PathState.h"

#include "platform/win32/WindowsHeaders.h"

namespace mp::platform {

PathState pathState(const std::filesystem::path& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return PathState::missing;
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? PathState::reparsePoint : PathState::present;
}

}  // namespace mp::platform
