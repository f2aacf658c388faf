#include "skins/Sha.h"

#include <fstream>
#include <system_error>

namespace mp {
namespace {

// Reads of at most this many bytes, as every file the skin share touches is read.
constexpr size_t fileBlock = 16384;

}  // namespace

Sha::~Sha() {
    if (state != nullptr) {
        uint8_t discarded[32];
        platform::sha256Finish(state, discarded);
    }
}

bool Sha::open() {
    if (state == nullptr) state = platform::sha256Begin();
    return state != nullptr;
}

bool Sha::add(const void* data, size_t length) { return state != nullptr && platform::sha256Update(state, data, length); }

bool Sha::finish(uint8_t (&digest)[32]) {
    if (state == nullptr) return false;
    bool ok = platform::sha256Finish(state, digest);
    state = nullptr;
    return ok;
}

bool hashFile(const std::filesystem::path& path, uint64_t expectedSize, uint8_t (&digest)[32]) {
    try {
        std::error_code error;
        uint64_t size = std::filesystem::file_size(path, error);
        if (error || size != expectedSize) return false;
        std::ifstream file;
        file.rdbuf()->pubsetbuf(nullptr, 0);
        file.open(path, std::ios::binary);
        if (!file) return false;
        Sha sha;
        if (!sha.open()) return false;
        char block[fileBlock];
        for (uint64_t left = expectedSize; left > 0;) {
            size_t want = left < fileBlock ? size_t(left) : fileBlock;
            if (!file.read(block, std::streamsize(want)) || size_t(file.gcount()) != want) return false;
            if (!sha.add(block, want)) return false;
            left -= want;
        }
        return sha.finish(digest);
    } catch (...) {
        return false;
    }
}

}  // namespace mp
