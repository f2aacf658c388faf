#pragma once
#include <cstdint>
#include <filesystem>

namespace mp::platform {

// What a path names, without following it if it is a link. A symbolic link (or, on Windows, any
// reparse point such as a junction) is reported as such; anything that cannot be examined counts
// as missing.
enum class PathState : uint8_t { missing, present, reparsePoint };
PathState pathState(const std::filesystem::path& path);

}  // namespace mp::platform
