/*
 * Builds the avatar list from the ModModels folder under root. Row 0 is an empty entry, and each
 * further row names a .mdl file with a matching .tex file beside it. scanAvatars also records the
 * row of the saved selection in modelRow. saveAvatar writes a new selection to the config file and
 * then to selectedModel.
 */
#include <cstring>
#include <system_error>

#include "client/shell/Config.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "protocol/Strings.h"

namespace mp {

char modelFiles[avatarRows][avatarNameSize];
// Row 0 is the empty entry, so the count starts at 1 even when no folder is read.
uint32_t modelCount = 1;
uint32_t modelRow = 0;

namespace {

bool endsWithModel(const char* name, size_t length) {
    return length >= 4 && sameTextIgnoringCase(name + length - 4, ".mdl", 5);
}

}  // namespace

void scanAvatars() {
    modelCount = 1;
    modelRow = 0;
    std::memset(modelFiles[0], 0, avatarNameSize);
    if (root.empty()) return;
    const std::filesystem::path folder = root / "ModModels";
    // The scan gives up if even the search pattern's path reaches pathUnits, which leaves only the
    // empty row.
    if (pathLength(folder / "*.mdl") >= pathUnits) return;

    std::error_code error;
    std::filesystem::directory_iterator search(folder, error);
    // An error from opening or advancing the iterator ends the scan and keeps the rows found so
    // far.
    for (; !error && search != std::filesystem::directory_iterator(); search.increment(error)) {
        // At most avatarRows - 1 files are listed after the empty row.
        if (modelCount > avatarRows - 1) break;
        const std::filesystem::directory_entry& entry = *search;
        std::error_code typeError;
        if (entry.is_directory(typeError)) continue;
        char name[avatarNameSize];
        if (!fileNameUtf8(entry.path(), name, sizeof(name))) continue;
        const size_t length = std::strlen(name);
        if (!endsWithModel(name, length) || !avatarFileName(name)) continue;

        // The texture beside it: the same name ending in ".tex".
        char textureName[avatarNameSize];
        // length is at least 4 here. The ".mdl" suffix is replaced by ".tex" together with its
        // terminator, so "a.mdl" becomes "a.tex".
        std::memcpy(textureName, name, length - 4);
        std::memcpy(textureName + length - 4, ".tex", 5);
        const std::filesystem::path texture = folder / textureName;
        if (pathLength(texture) >= pathUnits) continue;
        std::error_code statusError;
        const std::filesystem::file_status status = std::filesystem::status(texture, statusError);
        if (statusError || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) continue;

        std::memset(modelFiles[modelCount], 0, avatarNameSize);
        std::memcpy(modelFiles[modelCount], name, length);
        // The saved selection is matched without regard to case. If several rows match, the last
        // one found sets modelRow.
        if (sameTextIgnoringCase(modelFiles[modelCount], selectedModel, avatarNameSize)) modelRow = modelCount;
        ++modelCount;
    }
}

bool saveAvatar(const char* name) {
    const std::filesystem::path file = configPath();
    if (file.empty()) return false;
    // The name must also fit selectedModel as UTF-8: fewer units than bytes is no guarantee.
    const size_t length = boundedLength(name, avatarNameSize);
    // A name that fills the whole buffer is refused, so a terminator always fits.
    if (length >= avatarNameSize) return false;
    char16_t wide[avatarNameSize];
    size_t written = 0;
    if (!platform::utf8ToUtf16(name, length, wide, avatarNameSize, written)) return false;
    // The config file is written first, and selectedModel changes only if that write succeeds.
    if (!platform::iniWriteString(file, "Client", "Avatar", name)) return false;
    std::memset(selectedModel, 0, sizeof(selectedModel));
    std::memcpy(selectedModel, name, length);
    return true;
}

}  // namespace mp
