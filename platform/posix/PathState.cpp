/*
 * Classifies a path without following a final link: any lstat failure reports missing, and a
 * symlink reports reparsePoint.
 */
#include "platform/PathState.h"

#include <sys/stat.h>

namespace mp::platform {

PathState pathState(const std::filesystem::path& path) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0)
        return PathState::missing;
    return S_ISLNK(status.st_mode) ? PathState::reparsePoint : PathState::present;
}

}  // namespace mp::platform
