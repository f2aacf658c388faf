/*
 * Avatar files on disk. readAvatar loads a whole skin file that safeLocal accepts below root, and
 * writeAvatar replaces a file's contents. makeRealFolders creates a chain of folders and checks
 * each level, and hostAssetPath turns one of the host's UTF-16 asset paths into a path below the
 * game folder. Each of them turns an exception into false.
 */
#include "skins/AvatarFiles.h"

#include <new>
#include <string>
#include <system_error>

#include "platform/PathState.h"
#include "platform/RegularFile.h"
#include "platform/Text.h"
#include "skins/LocalPaths.h"
#include "skins/NameRules.h"
#include "skins/SkinManifest.h"

namespace mp {
namespace {

namespace fs = std::filesystem;

constexpr size_t hostPathUnits = 260;
constexpr const char* hostAssetFolder = "GLOBAL";

}  // namespace

bool readAvatar(const fs::path& root, const fs::path& relative, std::vector<uint8_t>& out) {
    try {
        if (!safeLocal(root, relative)) return false;
        platform::File file = platform::openRegularFile(root / relative);
        if (file == platform::invalidFile) return false;
        uint64_t size = 0;
        // Sizes outside 1 to maxSkinFileSize are refused before any allocation, so an empty or
        // oversized file never resizes out.
        bool read = platform::fileSize(file, size) && size >= 1 && size <= maxSkinFileSize;
        try {
            if (read) out.resize(size_t(size));
        } catch (const std::bad_alloc&) {
            read = false;
        }
        // When the read fails, out keeps its new size and whatever bytes were read.
        read = read && platform::readFile(file, out.data(), out.size());
        platform::closeFile(file);
        return read;
    } catch (...) {
        return false;
    }
}

bool writeAvatar(const fs::path& path, const void* bytes, size_t length) {
    try {
        platform::File file = platform::createRegularFile(path);
        if (file == platform::invalidFile) return false;
        const bool written = platform::writeFile(file, bytes, length);
        // The file is closed even after a failed write, and a failed close also yields false.
        return platform::closeFile(file) && written;
    } catch (...) {
        return false;
    }
}

bool makeRealFolders(const fs::path& root, const fs::path& relative) {
    try {
        // Only a relative path without a drive or root is accepted, so every folder created lies
        // below root.
        if (root.empty() || relative.empty() || relative.has_root_name() || relative.has_root_directory())
            return false;
        fs::path current = root;
        for (const fs::path& segment : relative) {
            // Dot segments are refused rather than resolved.
            if (segment.empty() || segment == "." || segment == "..") return false;
            current /= segment;
            std::error_code error;
            // The error is ignored: an existing folder is fine, and a real failure shows in the
            // check that follows.
            fs::create_directory(current, error);
            // Each level is checked after creation, so a file or other non-folder already at that
            // name ends the walk with false.
            if (platform::pathState(current) != platform::PathState::present || !fs::is_directory(current, error))
                return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool hostAssetPath(const char16_t (&path)[260], const char* extension, fs::path& relative) {
    size_t units = 0;
    while (units < hostPathUnits && path[units] != 0) ++units;
    if (units == 0 || units == hostPathUnits) return false;
    // Each UTF-16 unit becomes at most 3 UTF-8 bytes, plus one spare byte.
    char utf8[hostPathUnits * 3 + 1];
    size_t length = 0;
    if (!platform::utf16ToUtf8(path, units, utf8, sizeof utf8, length)) return false;
    for (size_t i = 0; i < length; ++i)
        if (utf8[i] == '\\') utf8[i] = '/';
    std::string_view name(utf8, length);
    if (!allowedName(name)) return false;
    size_t slash = name.rfind('/');
    if (slash == std::string_view::npos) return false;
    std::string_view file = name.substr(slash + 1);
    std::string_view folder = name.substr(0, slash);
    // Only the last folder name is compared: "skins/GLOBAL/hero.mdl" gives folder "GLOBAL" and
    // file "hero.mdl".
    if (size_t start = folder.rfind('/'); start != std::string_view::npos) folder.remove_prefix(start + 1);
    std::string_view wanted(extension);
    if (!platform::sameIgnoringCase(folder, hostAssetFolder) || file.size() < wanted.size() ||
        !platform::sameIgnoringCase(file.substr(file.size() - wanted.size()), wanted))
        return false;
    try {
        // Passing the bytes as char8_t makes the path read them as UTF-8 rather than in the local
        // code page.
        relative = fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8), length));
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace mp
