#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>

// Files that must be plain files on disk. Whatever else can sit at a path (a link or other reparse
// point, a folder, a named pipe, a device) is refused when it is opened, before anything is read,
// written or emptied, and the open itself never waits on what it finds there: a pipe left where a
// file is expected would otherwise block its reader or writer until someone opened the other end.
namespace mp::platform {

using File = intptr_t;
constexpr File invalidFile = -1;

// For reading. invalidFile unless path itself is a regular file.
File openRegularFile(const std::filesystem::path& path);
// For writing from its start, created when missing. An existing regular file is emptied only once
// it is known to be one; anything else at path is left as it was and invalidFile returned.
File createRegularFile(const std::filesystem::path& path);

bool fileSize(File file, uint64_t& size);

// What tells one version of a file from another without reading it: which file it is (its volume
// and its number there), its size, the time its content was last written, and the time its
// content or attributes last changed, which the system sets itself and no caller can set back.
struct FileStamp {
    uint64_t volume;
    uint64_t index;
    uint64_t size;
    int64_t written;
    int64_t changed;

    bool operator==(const FileStamp& other) const = default;
};
bool fileStamp(File file, FileStamp& stamp);
// Exactly length bytes; false on an error or an early end of the file.
bool readFile(File file, void* buffer, size_t length);
bool writeFile(File file, const void* data, size_t length);
// False when the system reports that what was written did not reach the file cleanly.
bool closeFile(File file);

}  // namespace mp::platform
