#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "platform/Crypto.h"

namespace mp {

struct FileDigests;

// One SHA-256 computation over the platform's provider; released when it goes out of scope.
struct Sha {
    Sha() = default;
    Sha(const Sha&) = delete;
    Sha& operator=(const Sha&) = delete;
    ~Sha();

    bool open();
    bool add(const void* data, size_t length);
    // Ends the computation; the digest is valid only when this returns true.
    bool finish(uint8_t (&digest)[32]);

    platform::Sha256State* state = nullptr;
};

// SHA-256 of a regular file (not a link, pipe or device) that must be exactly expectedSize bytes
// long; read raw, 16 KiB at a time.
bool hashFile(const std::filesystem::path& path, uint64_t expectedSize, uint8_t (&digest)[32]);
// The same, read only when known holds no digest for the file as it is now; a digest read here is
// remembered there, unless the file changed while it was read (then the answer is false).
bool hashFile(const std::filesystem::path& path, uint64_t expectedSize, uint8_t (&digest)[32], FileDigests& known);

}  // namespace mp
