/*
 * Opens, sizes, stamps, reads and writes plain disk files through native handles carried as File
 * values. openChecked is the one gate: it opens the entry itself, not what a link points to, and
 * refuses anything but an ordinary disk file, so every handle the other functions get has passed
 * that check. Creation opens without emptying and truncates only after the check. Reads and writes
 * loop in chunks of at most 1 GiB until the whole length has moved.
 */
#include "platform/RegularFile.h"

#include "platform/win32/CheckedOpen.h"
#include "platform/win32/WindowsHeaders.h"

namespace mp::platform {
namespace {

// Largest single read or write handed to the system.
constexpr size_t largestChunk = 1u << 30;

HANDLE native(File file) { return reinterpret_cast<HANDLE>(file); }

}  // namespace

File openChecked(const std::filesystem::path& path, DWORD access, DWORD share, DWORD disposition) {
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, so the attribute check below sees it and
    // refuses it instead of following it.
    HANDLE handle = CreateFileW(path.c_str(), access, share, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return invalidFile;
    BY_HANDLE_FILE_INFORMATION information;
    // Pipes, consoles and devices fail the disk-type test, and directories and reparse points fail
    // the attribute test; each refusal closes the handle.
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        CloseHandle(handle);
        return invalidFile;
    }
    return File(reinterpret_cast<intptr_t>(handle));
}

File openRegularFile(const std::filesystem::path& path) {
    return openChecked(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
}

File createRegularFile(const std::filesystem::path& path) {
    // OPEN_ALWAYS rather than CREATE_ALWAYS: nothing is emptied before it has been examined.
    File file = openChecked(path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS);
    // The position is at the start after opening, so this empties an existing file; on failure the
    // handle is closed and invalidFile returned.
    if (file != invalidFile && !SetEndOfFile(native(file))) {
        CloseHandle(native(file));
        return invalidFile;
    }
    return file;
}

bool fileSize(File file, uint64_t& size) {
    LARGE_INTEGER value;
    if (file == invalidFile || !GetFileSizeEx(native(file), &value) || value.QuadPart < 0)
        return false;
    size = uint64_t(value.QuadPart);
    return true;
}

bool fileStamp(File file, FileStamp& stamp) {
    BY_HANDLE_FILE_INFORMATION information;
    FILE_BASIC_INFO basic;
    if (file == invalidFile || !GetFileInformationByHandle(native(file), &information) ||
        !GetFileInformationByHandleEx(native(file), FileBasicInfo, &basic, sizeof basic))
        return false;
    stamp.volume = information.dwVolumeSerialNumber;
    // Volume serial plus file index tell one file from another; size, write time and change time
    // tell whether it was altered.
    stamp.index = (uint64_t(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    stamp.size = (uint64_t(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    stamp.written = basic.LastWriteTime.QuadPart;
    stamp.changed = basic.ChangeTime.QuadPart;
    return true;
}

bool readFile(File file, void* buffer, size_t length) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (size_t done = 0; done < length;) {
        size_t left = length - done;
        DWORD want = DWORD(left < largestChunk ? left : largestChunk);
        DWORD got = 0;
        // Zero bytes means the file ended before length bytes came; without this test the loop
        // would never end.
        if (!ReadFile(native(file), bytes + done, want, &got, nullptr) || got == 0)
            return false;
        done += got;
    }
    return true;
}

bool writeFile(File file, const void* data, size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t done = 0; done < length;) {
        size_t left = length - done;
        DWORD want = DWORD(left < largestChunk ? left : largestChunk);
        DWORD put = 0;
        if (!WriteFile(native(file), bytes + done, want, &put, nullptr) || put == 0)
            return false;
        done += put;
    }
    return true;
}

// invalidFile gives false without a system call.
bool closeFile(File file) { return file != invalidFile && CloseHandle(native(file)) != 0; }

}  // namespace mp::platform
