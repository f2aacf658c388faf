#include "platform/Paths.h"

#include <memory>
#include <new>

#include "platform/win32/WindowsHeaders.h"

namespace mp::platform {

namespace {

// The longest path the system hands out, with its NUL.
constexpr DWORD longestPath = 32768;

std::filesystem::path folderOf(const wchar_t* program, DWORD length) {
    std::filesystem::path path(program, program + length);
    if (!path.has_parent_path())
        return {};
    return path.parent_path();
}

}  // namespace

// The module of the process itself: inside the plug-in that is the host game's executable, whose
// folder is the one that matters there too.
std::filesystem::path executableFolder() {
    wchar_t shortBuffer[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, shortBuffer, MAX_PATH);
    if (length == 0)
        return {};
    if (length < MAX_PATH)
        return folderOf(shortBuffer, length);
    // A full buffer means the path was cut: ask again with room for the longest one.
    std::unique_ptr<wchar_t[]> longBuffer(new (std::nothrow) wchar_t[longestPath]);
    if (!longBuffer)
        return {};
    length = GetModuleFileNameW(nullptr, longBuffer.get(), longestPath);
    if (length == 0 || length >= longestPath)
        return {};
    return folderOf(longBuffer.get(), length);
}

}  // namespace mp::platform
