#pragma once
#include <cstdint>
#include <filesystem>

#include "platform/RegularFile.h"

// Digests of files already hashed, remembered by what tells one version of a file from another
// without reading it (which file it is, its size and its times), so that a file is read once, and
// read again only when it is no longer the version that was hashed. A table belongs to one thread.
namespace mp {

struct KnownDigest {
    platform::FileStamp stamp;  // size 0: nothing known
    uint8_t digest[32];
};

struct FileDigests {
    static constexpr uint32_t capacity = 32;
    KnownDigest entries[capacity];
    uint32_t lastUse[capacity];  // when each entry was last remembered or recalled
    uint32_t clock;
};

// Remembers the digest of one version of a file, in place of what was known of that file before,
// else of the entry unused the longest. An entry of size 0 is ignored.
void rememberDigest(FileDigests& known, const KnownDigest& entry);
// The digest remembered for exactly this version of a file; false when there is none.
bool recallDigest(FileDigests& known, const platform::FileStamp& stamp, uint8_t (&digest)[32]);

// The stamp of the regular file at path, which must be exactly expectedSize bytes long.
bool stampFile(const std::filesystem::path& path, uint64_t expectedSize, platform::FileStamp& stamp);

}  // namespace mp
