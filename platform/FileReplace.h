#pragma once
// Replacing a small file whole, so that a reader never sees half of it.
#include <cstddef>
#include <cstdint>

namespace mp::platform {

enum class ReplaceResult : uint8_t {
    done,
    noFolder,  // the folder the file should be in does not exist
    refused,   // the folder or the file cannot be written (or the path is too long)
};

// Writes data to a new file beside path and renames it over path. Readers see the old file or the
// new one, never a part; a link at path is itself replaced, never followed into another file.
// path is a narrow text of the system's encoding, at most 1024 bytes.
ReplaceResult replaceFileWhole(const char* path, const void* data, size_t length);

}  // namespace mp::platform
