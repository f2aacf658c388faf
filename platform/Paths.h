#pragma once
#include <filesystem>

namespace mp::platform {

// Folder of the running program (empty on failure).
std::filesystem::path executableFolder();

}  // namespace mp::platform
