#include "platform/FileReplace.h"

#include <cwchar>

#include "platform/win32/WindowsHeaders.h"

namespace mp::platform {
namespace {

constexpr size_t longestPath = 1024;

}  // namespace

ReplaceResult replaceFileWhole(const char* path, const void* data, size_t length) {
    if (path == nullptr || path[0] == 0 || length > 0x7FFFFFFF)
        return ReplaceResult::refused;
    wchar_t target[longestPath + 1];
    const int wide = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, target, int(longestPath + 1));
    if (wide <= 1)
        return ReplaceResult::refused;
    // A name of its own for every attempt, created only if nothing (link or file) is there yet.
    static unsigned attempt = 0;
    wchar_t temporary[longestPath + 40];
    std::swprintf(temporary, sizeof temporary / sizeof temporary[0], L"%ls.%lu.%u.tmp", target,
                  static_cast<unsigned long>(GetCurrentProcessId()), ++attempt);
    HANDLE file = CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_PATH_NOT_FOUND ? ReplaceResult::noFolder : ReplaceResult::refused;
    }
    DWORD written = 0;
    bool ok = WriteFile(file, data, DWORD(length), &written, nullptr) != 0 && written == DWORD(length);
    ok = CloseHandle(file) != 0 && ok;
    // Replaces the entry at target, a link included, never the file a link points to.
    ok = ok && MoveFileExW(temporary, target, MOVEFILE_REPLACE_EXISTING) != 0;
    if (!ok) {
        DeleteFileW(temporary);
        return ReplaceResult::refused;
    }
    return ReplaceResult::done;
}

}  // namespace mp::platform
