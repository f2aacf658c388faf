// Model check over arbitrary bytes, and again with the size field made to match so the fuzzer
// reaches the clump, frame, atomic and mesh walks.
#include <cstdint>
#include <cstring>
#include <vector>

#include "archives/ArchiveChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    krvassets::HumanoidModel model;
    krvassets::ValidateHumanoidMdl(data, size, model);
    if (size >= 12) {
        std::vector<uint8_t> copy(data, data + size);
        uint32_t length = uint32_t(size);
        std::memcpy(&copy[8], &length, 4);
        if (krvassets::ValidateHumanoidMdl(copy.data(), copy.size(), model) && model.meshCount == 0) __builtin_trap();
    }
    return 0;
}
