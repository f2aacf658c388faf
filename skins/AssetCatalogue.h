#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

#include "skins/SkinExchange.h"

// The list of game-folder files the server offers to callers on its local link.
namespace mp {

struct CatalogueLimits {
    uint32_t maxFiles = 65536;
    uint64_t maxTotalSize = 68719476736ull;  // 64 GiB over all files
    uint64_t maxFileSize = 8589934592ull;    // 8 GiB; larger files are left out
};

// Walks root in directory order and lists every regular file that may be shared: nothing through a
// symbolic link, nothing below or named by a private path, no name breaking the catalogue rule,
// no file above the size limit. False when the files would pass the count or total limit (the
// game folder exceeds what can be synchronized) or the walk itself fails.
bool buildCatalogue(const std::filesystem::path& root, std::vector<CatalogEntry>& out,
                    const CatalogueLimits& limits = {});

}  // namespace mp
