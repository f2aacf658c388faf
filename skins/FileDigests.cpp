/*
 * Keeps a small fixed table of file digests keyed by FileStamp, replacing the least recently used
 * entry as measured by a counter. rememberDigest overwrites the entry for the same file, or else
 * takes a free slot or the oldest one. recallDigest answers only for an exact stamp match and
 * refreshes that entry's use time.
 */
#include "skins/FileDigests.h"

#include <cstring>

namespace mp {

void rememberDigest(FileDigests& known, const KnownDigest& entry) {
    if (entry.stamp.size == 0) return;
    uint32_t taken = 0;
    for (uint32_t i = 0; i < FileDigests::capacity; ++i) {
        const platform::FileStamp& old = known.entries[i].stamp;
        // Same volume and index means the same file whatever its size and times, so a newer
        // version replaces the older one instead of sitting beside it.
        if (old.size != 0 && old.volume == entry.stamp.volume && old.index == entry.stamp.index) {
            taken = i;
            break;
        }
        // A free slot ends the search; otherwise taken follows the smallest lastUse, so lastUse
        // values 7, 3, 9 pick slot 1.
        if (old.size == 0 || known.lastUse[i] < known.lastUse[taken]) taken = i;
        if (old.size == 0) break;
    }
    known.entries[taken] = entry;
    known.lastUse[taken] = ++known.clock;
}

bool recallDigest(FileDigests& known, const platform::FileStamp& stamp, uint8_t (&digest)[32]) {
    // Empty entries carry size 0, so a size-0 stamp must not be looked up.
    if (stamp.size == 0) return false;
    for (uint32_t i = 0; i < FileDigests::capacity; ++i) {
        if (known.entries[i].stamp == stamp) {
            std::memcpy(digest, known.entries[i].digest, sizeof digest);
            known.lastUse[i] = ++known.clock;
            return true;
        }
    }
    return false;
}

bool stampFile(const std::filesystem::path& path, uint64_t expectedSize, platform::FileStamp& stamp) {
    try {
        platform::File file = platform::openRegularFile(path);
        if (file == platform::invalidFile) return false;
        // A file of any other size fails, so a truncated or grown file is never stamped.
        const bool stamped = platform::fileStamp(file, stamp) && stamp.size == expectedSize;
        platform::closeFile(file);
        return stamped;
    } catch (...) {
        return false;
    }
}

}  // namespace mp
