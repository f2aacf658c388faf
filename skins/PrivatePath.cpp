#include <cstdint>
#include <string_view>

#include "platform/Text.h"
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

template <typename Char>
bool endsWith(std::basic_string_view<Char> name, std::string_view suffix) {
    return name.size() >= suffix.size() && platform::sameIgnoringCase(name.substr(name.size() - suffix.size()), suffix);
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
                if (entry.where == Where::firstFolder && platform::sameIgnoringCase(segment, entry.name)) return true;
            first = false;
        }
        if (platform::sameIgnoringCase(segment, versionControlFolder)) return true;
        if (!segment.empty()) fileName = element;
    }
    View last = fileName.native();
    for (const PrivateName& entry : privateNames)
        if (entry.where == Where::fileName && platform::sameIgnoringCase(last, entry.name)) return true;
    return endsWith(last, backupExtension);
}

}  // namespace mp
