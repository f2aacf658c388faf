#pragma once
#include <filesystem>

namespace mp {

// Folder of the running executable: the game's folder in the plug-in, the server's in the server.
// Empty when the executable's path cannot be had or is 260 characters or longer.
std::filesystem::path executableRoot();

// Whether relative names something that exists below root through real folders only: each segment
// in turn must exist and must not be a symbolic link (or other reparse point). Absolute paths,
// empty segments and "." or ".." segments are refused, so the result always lies inside root.
bool safeLocal(const std::filesystem::path& root, const std::filesystem::path& relative);

// True for paths (relative to the game folder) that must never be offered for sharing: the cache,
// saved games, version-control data, our own settings and backups, and the host installation's
// private tool folders.
bool privatePath(const std::filesystem::path& relative);

}  // namespace mp
