#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>

// Whole files in memory and short-lived files for the game to read, with the game's own path
// texts: wide paths of at most 259 characters, '\' or '/' between folders, relative paths taken
// from the current folder.
namespace mp::platform {

constexpr size_t widePathUnits = 260;

// A whole file in memory (or a block to fill). The file stays open while the buffer lives;
// destruction closes it and frees the block.
struct FileBuffer {
    intptr_t file = -1;  // system handle, -1 when none
    uint8_t* data = nullptr;
    uint32_t size = 0;

    FileBuffer() = default;
    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;
    ~FileBuffer();

    // The file must hold 1 to limit bytes, read in full; false leaves no block behind.
    bool read(const wchar_t* path, uint32_t limit);
    // A block of exactly size bytes (1 or more).
    bool allocate(uint32_t size);
};

// A file in the system's temporary folder, deleted when this goes out of scope. The path stays
// set (and the file is deleted) even when writing failed.
struct TemporaryFile {
    wchar_t path[widePathUnits] = {};

    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    // Creates a fresh file named with prefix and writes every byte into it.
    bool write(const char* prefix, const void* data, uint32_t size);
};

// A path of the file system as the game's wide path text (at most 259 characters).
bool widePathOf(const std::filesystem::path& path, wchar_t (&out)[widePathUnits]);

// Whether a file exists at path (tests and diagnostics).
bool fileExists(const wchar_t* path);

// The local (ANSI) code page of the game: conversions fail instead of substituting a character
// that has no exact equivalent. Output is NUL-terminated and must fit capacity with its NUL.
bool wideToAnsi(const wchar_t* text, char* out, size_t capacity);
bool ansiToWide(const char* text, wchar_t* out, size_t capacity);

// Case-insensitive equality of two wide paths, as the system compares names.
bool samePathText(const wchar_t* a, const wchar_t* b);

}  // namespace mp::platform
