#include <cstdint>
#include <string_view>

#include "skins/LocalPaths.h"

namespace mp {
namespace {

enum class Where : uint8_t { firstFolder, fileName };
struct PrivateName {
    std::string_view name;
    Where where;
};
// Names never shared: first-level folders, and file names in any folder. The last four stand for
// the host installation's own: its companion tool's cache folder, its crash reporter's folder, its
// publisher's folder and the companion tool's user settings.
constexpr PrivateName privateNames[] = {
    {"KORVACache", Where::firstFolder},
    {"saves", Where::firstFolder},
    {"savegames", Where::firstFolder},
    {"KORVA.ini", Where::fileName},
    {"resource26.glg.korva-backup", Where::fileName},
    {"CompanionToolCache", Where::firstFolder},
    {"CrashReporter", Where::firstFolder},
    {"PublisherData", Where::firstFolder},
    {"CompanionTool.settings", Where::fileName},
};
constexpr std::string_view versionControlFolder = ".git";
constexpr std::string_view backupExtension = ".previous";

// ASCII comparison without regard to case, over either the narrow or the wide native form.
template <typename Char>
bool sameName(std::basic_string_view<Char> name, std::string_view wanted) {
    if (name.size() != wanted.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        Char c = name[i];
        if (c >= 'A' && c <= 'Z') c = Char(c - 'A' + 'a');
        char w = wanted[i];
        if (w >= 'A' && w <= 'Z') w = char(w - 'A' + 'a');
        if (c != Char(static_cast<unsigned char>(w))) return false;
    }
    return true;
}

template <typename Char>
bool endsWith(std::basic_string_view<Char> name, std::string_view suffix) {
    return name.size() >= suffix.size() && sameName(name.substr(name.size() - suffix.size()), suffix);
}

}  // namespace

bool privatePath(const std::filesystem::path& relative) {
    using View = std::basic_string_view<std::filesystem::path::value_type>;
    if (relative.empty()) return true;
    bool first = true;
    std::filesystem::path fileName;
    for (const std::filesystem::path& element : relative) {
        View segment = element.native();
        if (first) {
            for (const PrivateName& entry : privateNames)
                if (entry.where == Where::firstFolder && sameName(segment, entry.name)) return true;
            first = false;
        }
        if (sameName(segment, versionControlFolder)) return true;
        if (!segment.empty()) fileName = element;
    }
    View last = fileName.native();
    for (const PrivateName& entry : privateNames)
        if (entry.where == Where::fileName && sameName(last, entry.name)) return true;
    return endsWith(last, backupExtension);
}

}  // namespace mp
