#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

// The avatar files a transfer reads before an upload and writes after a download.
namespace mp {

// A skin file below root, reached through real folders only, itself a regular file of 1 byte to
// 32 MiB, read whole.
bool readAvatar(const std::filesystem::path& root, const std::filesystem::path& relative,
                std::vector<uint8_t>& out);

// Writes bytes to path, replacing what it held; refuses, without waiting or emptying anything, a
// path that is not a regular file (a link or other reparse point, a folder, a pipe, a device).
// True only when every byte was written and the file closed cleanly.
bool writeAvatar(const std::filesystem::path& path, const void* bytes, size_t length);

// Creates relative below root one folder at a time; every level must then be a real folder.
bool makeRealFolders(const std::filesystem::path& root, const std::filesystem::path& relative);

// The host's own player skin is uploaded from its asset paths: each must lie directly in a folder
// named GLOBAL (any case), carry the wanted extension (".mdl" or ".tex", any case) and, in UTF-8
// with '/' separators, obey the catalogue path rule. relative receives the path below the game
// folder.
bool hostAssetPath(const char16_t (&path)[260], const char* extension, std::filesystem::path& relative);

}  // namespace mp
