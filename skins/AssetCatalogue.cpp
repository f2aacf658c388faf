/*
 * Builds the list of shareable files under a root by walking it recursively. buildCatalogue drives
 * a recursive_directory_iterator and asks examine about each item; examine decides whether the
 * item becomes an entry and also prunes folders that must not be entered. A running byte total is
 * passed through examine, so the count and total-size limits are checked before each entry is
 * added. Any file that would go past a limit ends the whole build with false instead of producing
 * a partial list.
 */
#include "skins/AssetCatalogue.h"

#include <string>
#include <system_error>

#include "platform/PathState.h"
#include "skins/LocalPaths.h"
#include "skins/NameRules.h"

namespace mp {
namespace {

namespace fs = std::filesystem;

enum class Found : uint8_t { skip, take, tooMany };

// Whether the walk's current item is offered, and whether a folder is entered.
Found examine(fs::recursive_directory_iterator& walk, const fs::path& root, const CatalogueLimits& limits,
              size_t catalogued, uint64_t& total, CatalogEntry& entry) {
    const fs::path& path = walk->path();
    fs::path relative = path.lexically_relative(root);
    // The root itself, a private path, or anything not reported present is skipped, and a folder
    // among them is not descended into.
    if (platform::pathState(path) != platform::PathState::present || relative.empty() || privatePath(relative)) {
        walk.disable_recursion_pending();
        return Found::skip;
    }
    std::error_code error;
    // symlink_status does not follow links, so a link to a file or folder counts as not regular
    // and is skipped; plain folders also return here but are still entered.
    if (fs::symlink_status(path, error).type() != fs::file_type::regular || error) return Found::skip;
    uint64_t size = fs::file_size(path, error);
    if (error || size > limits.maxFileSize) return Found::skip;
    std::u8string name = relative.generic_u8string();
    std::string_view bytes(reinterpret_cast<const char*>(name.data()), name.size());
    if (!allowedName(bytes)) return Found::skip;
    // The limits are checked only after a file qualifies, so skipped items never trip them; with
    // maxFiles 2 and two entries already listed, a third eligible file returns tooMany.
    if (catalogued >= limits.maxFiles || total + size > limits.maxTotalSize) return Found::tooMany;
    total += size;
    entry.name.assign(bytes);
    entry.path = path;
    entry.size = size;
    entry.nameLength = uint16_t(bytes.size());
    return Found::take;
}

}  // namespace

bool buildCatalogue(const fs::path& root, std::vector<CatalogEntry>& out, const CatalogueLimits& limits) {
    out.clear();
    std::error_code error;
    fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, error);
    if (error) return false;
    uint64_t total = 0;
    for (const fs::recursive_directory_iterator end; walk != end;) {
        CatalogEntry entry;
        switch (examine(walk, root, limits, out.size(), total, entry)) {
        case Found::tooMany:
            return false;
        case Found::take:
            out.push_back(std::move(entry));
            break;
        case Found::skip:
            break;
        }
        // increment with an error code, rather than ++, turns a failure during the walk into false
        // instead of an exception.
        walk.increment(error);
        if (error) return false;
    }
    return true;
}

}  // namespace mp
