// Texture check over arbitrary bytes, and again with the size field made to match so the fuzzer
// reaches the relocation table and the texture list.
#include <cstdint>
#include <cstring>
#include <vector>

#include "archives/ArchiveChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int result = krvassets::ValidateTextureArchive(data, size);
    if (result < 0 || result > 3) __builtin_trap();
    if (size >= 12 && std::memcmp(data, "ZVRK", 4) != 0) {
        std::vector<uint8_t> copy(data, data + size);
        uint32_t length = uint32_t(size);
        std::memcpy(&copy[8], &length, 4);
        result = krvassets::ValidateTextureArchive(copy.data(), copy.size());
        if (result < 0 || result > 3) __builtin_trap();
    }
    return 0;
}
