#pragma once
// Opening a file that must be a plain disk file, for every file the programs read or write.
#include <filesystem>

#include "platform/RegularFile.h"
#include "platform/win32/WindowsHeaders.h"

namespace mp::platform {

// FILE_FLAG_OPEN_REPARSE_POINT opens a link or junction itself rather than what it points to, so
// it is seen and refused; a pipe or device shows up as other than a disk file. Only a plain disk
// file is handed on.
File openChecked(const std::filesystem::path& path, DWORD access, DWORD share, DWORD disposition);

}  // namespace mp::platform
