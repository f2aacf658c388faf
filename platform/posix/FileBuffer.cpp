/*
 * Maps the game's wide-character paths and one-byte code page text onto POSIX files. narrowPath
 * turns a path into UTF-8 with '/' separators before each system call, and widePath converts a
 * system path back. FileBuffer reads a whole regular file into one malloc'd block or allocates an
 * unfilled one. TemporaryFile writes bytes to a fresh file that its destructor deletes. The
 * remaining helpers convert between wide text and the code page and compare paths without regard
 * to case.
 */
#include "platform/FileBuffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Text.h"

namespace mp::platform {
namespace {

// A path in the file system's encoding (UTF-8), with the game's '\' separators turned into '/'.
constexpr size_t narrowCapacity = widePathUnits * 4;

// Fails on null or empty text, on paths of widePathUnits-1 or more characters, on any surrogate
// value, and above 0x10FFFF. wchar_t holds whole code points here, and those above 0xFFFF become
// surrogate pairs before the UTF-8 conversion, e.g. 0x1F600 becomes 0xD83D 0xDE00.
bool narrowPath(const wchar_t* path, char (&out)[narrowCapacity]) {
    if (path == nullptr || path[0] == 0) return false;
    char16_t units[widePathUnits * 2];
    size_t count = 0;
    for (size_t i = 0; path[i] != 0; ++i) {
        if (i == widePathUnits - 1) return false;
        uint32_t codePoint = uint32_t(path[i]);
        if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return false;
        if (codePoint == '\\') codePoint = '/';
        if (codePoint < 0x10000) {
            units[count++] = char16_t(codePoint);
        } else if (codePoint <= 0x10FFFF) {
            codePoint -= 0x10000;
            units[count++] = char16_t(0xD800 + (codePoint >> 10));
            units[count++] = char16_t(0xDC00 + (codePoint & 0x3FF));
        } else {
            return false;
        }
    }
    size_t written = 0;
    return utf16ToUtf8(units, count, out, sizeof out, written);
}

// The UTF-8 decoding yields UTF-16. Each surrogate pair is joined back into one wchar_t code
// point, e.g. 0xD83D 0xDE00 becomes 0x1F600.
bool widePath(const char* text, wchar_t (&out)[widePathUnits]) {
    char16_t units[widePathUnits];
    size_t count = 0;
    if (!utf8ToUtf16(text, std::strlen(text), units, widePathUnits, count)) return false;
    size_t used = 0;
    for (size_t i = 0; i < count; ++i) {
        uint32_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (uint32_t(units[i + 1]) - 0xDC00);
            ++i;
        }
        out[used++] = wchar_t(unit);
    }
    out[used] = 0;
    return true;
}

// Windows-1252 bytes 0x80 to 0x9F; the rest of the page is ASCII or Latin-1 itself.
constexpr uint16_t upperControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Values below 0x80 and from 0xA0 to 0xFF are the same byte in the code page. Any other value is
// searched for in the 32-entry table, and its index plus 0x80 is the byte.
bool ansiByte(uint32_t codePoint, char& out) {
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
        out = char(codePoint);
        return true;
    }
    for (uint32_t i = 0; i < 32; ++i) {
        if (upperControls[i] == codePoint) {
            out = char(0x80 + i);
            return true;
        }
    }
    return false;
}

// Upper-cases ASCII letters and 0xE0 to 0xFE except 0xF7 by subtracting 32, e.g. 0xE9 becomes
// 0xC9. Every other value is returned unchanged.
uint32_t foldCase(uint32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    return c;
}

}  // namespace

FileBuffer::~FileBuffer() {
    if (file >= 0) close(int(file));
    std::free(data);
}

bool FileBuffer::read(const wchar_t* path, uint32_t limit) {
    char narrow[narrowCapacity];
    // A second read into the same object is refused, whether the object holds data or only a
    // descriptor.
    if (data != nullptr || file >= 0 || !narrowPath(path, narrow)) return false;
    int descriptor = open(narrow, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    // The descriptor is stored at once, so the destructor closes it after any later failure. On
    // success it stays open until destruction.
    file = descriptor;
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    // Empty files and files over limit are refused, so size always lies in 1..limit and fits the
    // uint32_t below.
    if (status.st_size < 1 || uint64_t(status.st_size) > limit) return false;
    posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
    const uint32_t length = uint32_t(status.st_size);
    uint8_t* block = static_cast<uint8_t*>(std::malloc(length));
    if (block == nullptr) return false;
    uint32_t done = 0;
    while (done < length) {
        // A zero return before length bytes arrive means the file shrank after fstat, and it fails
        // like an error.
        ssize_t got = ::read(descriptor, block + done, length - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            std::free(block);
            return false;
        }
        done += uint32_t(got);
    }
    data = block;
    size = length;
    return true;
}

bool FileBuffer::allocate(uint32_t length) {
    // The block is left unfilled. Zero length, or an object already holding data, is refused.
    if (data != nullptr || length == 0) return false;
    data = static_cast<uint8_t*>(std::malloc(length));
    if (data == nullptr) return false;
    size = length;
    return true;
}

TemporaryFile::~TemporaryFile() {
    char narrow[narrowCapacity];
    if (path[0] != 0 && narrowPath(path, narrow)) unlink(narrow);
}

bool TemporaryFile::write(const char* prefix, const void* bytes, uint32_t length) {
    // path is set only once mkstemps has succeeded, so each object creates at most one file. The
    // destructor removes it even when the writing below fails.
    if (path[0] != 0) return false;
    const char* folder = std::getenv("TMPDIR");
    if (folder == nullptr || folder[0] == 0) folder = "/tmp";
    char name[narrowCapacity];
    const size_t folderLength = std::strlen(folder);
    const bool slash = folder[folderLength - 1] == '/';
    // e.g. TMPDIR "/var/tmp" and prefix "mp" give "/var/tmp/mpXXXXXX.tmp". mkstemps fills in the
    // six X's and keeps the 4-character ".tmp" suffix.
    int made = std::snprintf(name, sizeof name, "%s%s%sXXXXXX.tmp", folder, slash ? "" : "/", prefix);
    if (made <= 0 || size_t(made) >= sizeof name) return false;
    int descriptor = mkstemps(name, 4);
    if (descriptor < 0) return false;
    if (!widePath(name, path)) {
        unlink(name);
        close(descriptor);
        return false;
    }
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    uint32_t done = 0;
    while (done < length) {
        ssize_t put = ::write(descriptor, from + done, length - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += uint32_t(put);
    }
    // The descriptor is closed on every path. Success also requires every byte to have been
    // written.
    return close(descriptor) == 0 && done == length;
}

bool widePathOf(const std::filesystem::path& path, wchar_t (&out)[widePathUnits]) {
    out[0] = 0;
    // Paths too long for the narrow buffer are refused before conversion, and out stays empty on
    // any failure.
    return path.native().size() < narrowCapacity && widePath(path.c_str(), out);
}

bool fileExists(const wchar_t* path) {
    char narrow[narrowCapacity];
    struct stat status;
    return narrowPath(path, narrow) && stat(narrow, &status) == 0;
}

bool wideToAnsi(const wchar_t* text, char* out, size_t capacity) {
    if (out == nullptr || capacity == 0 || text == nullptr) return false;
    size_t used = 0;
    for (; text[used] != 0; ++used) {
        // used+1 >= capacity keeps a slot for the terminator, so a capacity of 4 fits three
        // characters. Running out of room, or a character outside the code page, leaves out empty.
        if (used + 1 >= capacity || !ansiByte(uint32_t(text[used]), out[used])) {
            out[0] = 0;
            return false;
        }
    }
    out[used] = 0;
    return true;
}

bool ansiToWide(const char* text, wchar_t* out, size_t capacity) {
    if (out == nullptr || capacity == 0 || text == nullptr) return false;
    size_t used = 0;
    for (; text[used] != 0; ++used) {
        if (used + 1 >= capacity) {
            out[0] = 0;
            return false;
        }
        uint8_t byte = uint8_t(text[used]);
        // Only bytes 0x80 to 0x9F go through the table. Every other byte is its own code point.
        out[used] = wchar_t(byte >= 0x80 && byte < 0xA0 ? upperControls[byte - 0x80] : byte);
    }
    out[used] = 0;
    return true;
}

bool samePathText(const wchar_t* a, const wchar_t* b) {
    for (;; ++a, ++b) {
        // The terminators are compared too, so a path never matches its own prefix. Only ASCII and
        // Latin-1 letters fold, and '/' and '\' still differ.
        if (foldCase(uint32_t(*a)) != foldCase(uint32_t(*b))) return false;
        if (*a == 0) return true;
    }
}

}  // namespace mp::platform
