/*
 * Finds the executable's folder and checks relative paths segment by segment, so a path is only
 * accepted when it reaches something below a root through existing entries that are not links.
 */
#include "skins/LocalPaths.h"

#include "platform/PathState.h"
#include "platform/Paths.h"

namespace mp {
namespace {

// The executable's full path (folder, separator, name) must stay below 260 characters.
constexpr size_t maxExecutablePath = 259;

}  // namespace

std::filesystem::path executableRoot() {
    try {
        std::filesystem::path folder = platform::executableFolder();
        // The +2 leaves room for a separator and at least one name character. A 258-character
        // folder gives 260 > 259 and is refused.
        if (folder.empty() || folder.native().size() + 2 > maxExecutablePath) return {};
        return folder;
    } catch (...) {
        return {};
    }
}

bool safeLocal(const std::filesystem::path& root, const std::filesystem::path& relative) {
    try {
        if (root.empty() || relative.empty() || relative.has_root_name() || relative.has_root_directory())
            return false;
        std::filesystem::path current = root;
        for (const std::filesystem::path& segment : relative) {
            if (segment.empty() || segment == "." || segment == "..") return false;
            current /= segment;
            // Checked after each segment, so a link partway down stops the walk before anything
            // beyond it is reached.
            if (platform::pathState(current) != platform::PathState::present) return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace mp
