// The checks, expansion and back-link repair a pair goes through before the game may load it. The
// input is a 4-byte model length, the model, then the texture; the repair and the expansion also
// run on the texture alone, checked or not, since they must stay inside any buffer.
#include <cstdint>
#include <cstring>
#include <vector>

#include "avatars/AvatarLoadTexture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint32_t modelSize;
    std::memcpy(&modelSize, data, 4);
    size -= 4;
    data += 4;
    modelSize = size == 0 ? 0 : modelSize % uint32_t(size + 1);
    const uint8_t* model = data;
    std::vector<uint8_t> texture(data + modelSize, data + size);

    std::vector<uint8_t> loose = texture;
    mp::RepairTextureBacklinks(loose.data(), uint32_t(loose.size()));
    {
        mp::platform::FileBuffer expanded;
        if (mp::ExpandTexture(texture.data(), uint32_t(texture.size()), expanded) && expanded.data == nullptr)
            __builtin_trap();
    }

    krvassets::HumanoidModel humanoid;
    int textureResult = 0;
    if (mp::checkPair(model, modelSize, texture.data(), uint32_t(texture.size()), humanoid, textureResult) !=
        mp::PairRefusal::none)
        return 0;
    if (std::memchr(humanoid.internalName, 0, sizeof humanoid.internalName) == nullptr) __builtin_trap();
    mp::platform::FileBuffer expanded;
    mp::WorkingTexture working;
    if (mp::finishTexture(texture.data(), uint32_t(texture.size()), textureResult, expanded, working) ==
        mp::PairRefusal::none) {
        // Whatever reaches the game is a sound texture archive.
        if (krvassets::ValidateTextureArchive(working.data, working.size) != krvassets::textureArchive) __builtin_trap();
        if (working.rewritten == (textureResult == krvassets::textureArchive)) __builtin_trap();
    }
    return 0;
}
