/*
 * Holds file contents in one process-heap block. It keeps temporary files that are deleted on
 * destruction, and it bounds every path to widePathUnits. FileBuffer reads a whole file or
 * allocates an empty block, then frees the block and closes its handle when destroyed. The other
 * helpers copy paths, test existence, convert to and from the ANSI code page without lossy
 * results, and compare paths ignoring case.
 */
#include "platform/FileBuffer.h"

#include "platform/win32/WindowsHeaders.h"

namespace mp::platform {
namespace {

HANDLE handleOf(intptr_t file) { return file == -1 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(file); }

// Accepts only a non-empty path terminated within widePathUnits units, so no read goes past a
// buffer of that size.
bool bounded(const wchar_t* path) {
    if (path == nullptr || path[0] == 0) return false;
    for (size_t i = 0; i < widePathUnits; ++i)
        if (path[i] == 0) return true;
    return false;
}

}  // namespace

FileBuffer::~FileBuffer() {
    if (file != -1) CloseHandle(handleOf(file));
    if (data != nullptr) HeapFree(GetProcessHeap(), 0, data);
}

bool FileBuffer::read(const wchar_t* path, uint32_t limit) {
    // Each object is filled once; a second read, or a read after allocate, fails.
    if (data != nullptr || file != -1 || !bounded(path)) return false;
    HANDLE handle = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    // Stays open until destruction, even when a later step fails.
    file = reinterpret_cast<intptr_t>(handle);
    LARGE_INTEGER length;
    // Rejects empty files and files over limit, which also keeps the length within one DWORD
    // ReadFile.
    if (!GetFileSizeEx(handle, &length) || length.QuadPart < 1 || uint64_t(length.QuadPart) > limit) return false;
    const DWORD wanted = DWORD(length.QuadPart);
    uint8_t* block = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, wanted));
    if (block == nullptr) return false;
    DWORD got = 0;
    if (!ReadFile(handle, block, wanted, &got, nullptr) || got != wanted) {
        HeapFree(GetProcessHeap(), 0, block);
        return false;
    }
    data = block;
    size = wanted;
    return true;
}

bool FileBuffer::allocate(uint32_t length) {
    if (data != nullptr || length == 0) return false;
    data = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, length));
    if (data == nullptr) return false;
    size = length;
    return true;
}

TemporaryFile::~TemporaryFile() {
    if (path[0] != 0) DeleteFileW(path);
}

bool TemporaryFile::write(const char* prefix, const void* bytes, uint32_t length) {
    if (path[0] != 0 || prefix == nullptr) return false;
    wchar_t folder[widePathUnits];
    DWORD folderLength = GetTempPathW(widePathUnits, folder);
    if (folderLength < 1 || folderLength > widePathUnits - 1) return false;
    wchar_t widePrefix[4] = {};
    // Only the first three characters of the prefix are used.
    for (int i = 0; i < 3 && prefix[i] != 0; ++i) widePrefix[i] = wchar_t(prefix[i]);
    // With a zero unique number the system creates the empty file, so path names a file the
    // destructor deletes even if writing fails.
    if (GetTempFileNameW(folder, widePrefix, 0, path) == 0) {
        path[0] = 0;
        return false;
    }
    HANDLE handle = CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL wrote = WriteFile(handle, bytes, length, &written, nullptr);
    const BOOL closed = CloseHandle(handle);
    return wrote && closed && written == length;
}

bool widePathOf(const std::filesystem::path& path, wchar_t (&out)[widePathUnits]) {
    const std::wstring& text = path.native();
    out[0] = 0;
    // Room is needed for the terminator, so a path of widePathUnits units fails.
    if (text.size() >= widePathUnits) return false;
    for (size_t i = 0; i <= text.size(); ++i) out[i] = text.c_str()[i];
    return true;
}

bool fileExists(const wchar_t* path) {
    return bounded(path) && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

bool wideToAnsi(const wchar_t* text, char* out, size_t capacity) {
    if (out == nullptr || capacity < 2 || text == nullptr || capacity > 0x7FFFFFFF) return false;
    out[0] = 0;
    if (text[0] == 0) return true;
    BOOL usedDefault = FALSE;
    // The used-default flag, with no best-fit mapping, turns any character the code page cannot
    // hold into a failure; too small a capacity also fails.
    int got = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, out, int(capacity), nullptr, &usedDefault);
    if (got <= 0 || usedDefault) {
        out[0] = 0;
        return false;
    }
    return true;
}

bool ansiToWide(const char* text, wchar_t* out, size_t capacity) {
    if (out == nullptr || capacity < 2 || text == nullptr || capacity > 0x7FFFFFFF) return false;
    out[0] = 0;
    if (text[0] == 0) return true;
    // Bytes invalid in the code page fail rather than becoming replacement characters.
    int got = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, out, int(capacity));
    if (got <= 0) {
        out[0] = 0;
        return false;
    }
    return true;
}

bool samePathText(const wchar_t* a, const wchar_t* b) { return lstrcmpiW(a, b) == 0; }

}  // namespace mp::platform
