// Keeping the folder's crash reports few: their names sort by time, so the oldest go first.
#include <algorithm>
#include <system_error>
#include <vector>

#include "platform/CrashReport.h"

namespace mp::platform {

void pruneCrashReports(const std::filesystem::path& folder, unsigned keep) {
    constexpr char prefix[] = "KORVA-crash-";
    std::vector<std::filesystem::path> reports;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::filesystem::path name = it->path().filename();
        const auto& text = name.native();  // compared unit by unit: no conversion can fail
        // sizeof prefix counts the NUL, so a name must run at least two units past the prefix.
        if (text.size() <= sizeof prefix) continue;
        bool named = true;
        for (size_t i = 0; i + 1 < sizeof prefix; ++i) named = named && text[i] == prefix[i];
        if (!named) continue;
        if (name.extension() != ".txt") continue;
        if (!it->is_regular_file(error) || it->is_symlink(error)) continue;
        reports.push_back(it->path());
    }
    // With fewer than keep reports the next crash still stays within keep; keep 0 removes nothing.
    if (keep == 0 || reports.size() < keep) return;
    std::sort(reports.begin(), reports.end());
    // Leaves the newest keep - 1: with 7 reports and keep 5, the 3 oldest go and 4 stay, so the
    // next crash makes 5.
    const size_t remove = reports.size() - (keep - 1);
    for (size_t i = 0; i < remove; ++i) {
        std::filesystem::path dump = reports[i];
        // The dump shares the report's stem; failures are ignored, so a missing dump does not stop
        // the rest.
        dump.replace_extension(".dmp");
        std::filesystem::remove(reports[i], error);
        std::filesystem::remove(dump, error);
    }
}

}  // namespace mp::platform
