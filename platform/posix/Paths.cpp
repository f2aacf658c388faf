/*
 * Finds the folder of the running executable by reading the /proc/self/exe link; any failure gives
 * an empty path.
 */
#include "platform/Paths.h"

#include <system_error>

namespace mp::platform {

std::filesystem::path executableFolder() {
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !program.has_parent_path())
        return {};
    return program.parent_path();
}

}  // namespace mp::platform
