/*
 * Computes SHA-256 digests through the platform's provider. Sha holds one provider state from open
 * until finish, or until its destructor releases it. hashOpenFile checks a file's size and streams
 * the file through Sha in 16 KiB blocks. Both hashFile overloads open the file this way; the
 * second first consults, and afterwards updates, a FileDigests table keyed by the file's stamp.
 */
#include "skins/Sha.h"

#include <cstring>

#include "platform/RegularFile.h"
#include "skins/FileDigests.h"

namespace mp {
namespace {

// Reads of at most this many bytes, as every file the skin share touches is read.
constexpr size_t fileBlock = 16384;

bool hashOpenFile(platform::File file, uint64_t expectedSize, uint8_t (&digest)[32]) {
    uint64_t size = 0;
    // The size is compared before reading, so a file of any other length fails without being
    // hashed.
    if (!platform::fileSize(file, size) || size != expectedSize) return false;
    Sha sha;
    if (!sha.open()) return false;
    uint8_t block[fileBlock];
    for (uint64_t left = expectedSize; left > 0;) {
        // A 40000-byte file is read as 16384, 16384 and 7232 bytes.
        size_t want = left < fileBlock ? size_t(left) : fileBlock;
        if (!platform::readFile(file, block, want) || !sha.add(block, want)) return false;
        left -= want;
    }
    return sha.finish(digest);
}

}  // namespace

Sha::~Sha() {
    if (state != nullptr) {
        uint8_t discarded[32];
        // An unfinished computation is released by finishing it into a digest that is thrown away.
        platform::sha256Finish(state, discarded);
    }
}

bool Sha::open() {
    // Calling open on a Sha that is already open keeps the current state instead of starting over.
    if (state == nullptr) state = platform::sha256Begin();
    return state != nullptr;
}

bool Sha::add(const void* data, size_t length) { return state != nullptr && platform::sha256Update(state, data, length); }

bool Sha::finish(uint8_t (&digest)[32]) {
    if (state == nullptr) return false;
    bool ok = platform::sha256Finish(state, digest);
    // Cleared even when finishing fails, so the destructor never finishes the same state a second
    // time.
    state = nullptr;
    return ok;
}

bool hashFile(const std::filesystem::path& path, uint64_t expectedSize, uint8_t (&digest)[32]) {
    try {
        platform::File file = platform::openRegularFile(path);
        if (file == platform::invalidFile) return false;
        const bool hashed = hashOpenFile(file, expectedSize, digest);
        platform::closeFile(file);
        return hashed;
    } catch (...) {
        return false;
    }
}

bool hashFile(const std::filesystem::path& path, uint64_t expectedSize, uint8_t (&digest)[32], FileDigests& known) {
    try {
        platform::File file = platform::openRegularFile(path);
        if (file == platform::invalidFile) return false;
        KnownDigest read{};
        platform::FileStamp after{};
        bool hashed = platform::fileStamp(file, read.stamp) && read.stamp.size == expectedSize;
        // A digest remembered for the same stamp answers without reading the file.
        if (hashed && recallDigest(known, read.stamp, digest)) {
            platform::closeFile(file);
            return true;
        }
        // Stamped before and after the read: a file written meanwhile is neither believed nor remembered.
        hashed = hashed && hashOpenFile(file, expectedSize, read.digest) && platform::fileStamp(file, after) &&
                 after == read.stamp;
        platform::closeFile(file);
        if (!hashed) return false;
        rememberDigest(known, read);
        std::memcpy(digest, read.digest, sizeof digest);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace mp
