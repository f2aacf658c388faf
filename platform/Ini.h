#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace mp::platform {

// Profile files ("KORVA.ini"): sections and keys match without regard to case, values are
// trimmed, a missing file, section or key yields the default.

// Copies the value (or fallback) into out, truncated to capacity - 1 bytes, NUL-terminated.
// Returns the number of bytes copied, without the NUL.
size_t iniReadString(const std::filesystem::path& file, const char* section, const char* key,
                     const char* fallback, char* out, size_t capacity);
// The value as a decimal integer (leading digits, optional sign); fallback when missing or not a number.
int32_t iniReadInt(const std::filesystem::path& file, const char* section, const char* key, int32_t fallback);
// Sets key in section, creating file and section as needed and keeping every other line.
bool iniWriteString(const std::filesystem::path& file, const char* section, const char* key, const char* value);

}  // namespace mp::platform
