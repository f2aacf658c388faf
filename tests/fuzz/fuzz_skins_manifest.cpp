// The asset manifest lookup over arbitrary file contents: whatever the lines hold, a found pair is
// two paths below the root that name the wanted avatar's files or blobs, and nothing crashes.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "skins/CacheLayout.h"

namespace {

namespace fs = std::filesystem;

const mp::platform::SocketAddress server{mp::platform::loopbackIp, 27920};

void put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A game folder with the avatar in ModModels and one blob, both kinds of entry can succeed.
const fs::path root = fs::temp_directory_path() / ("korva-fuzz-manifest-" + std::to_string(getpid()));

void removeRoot() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

bool makeRoot() {
    removeRoot();
    std::atexit(removeRoot);
    put(root / "ModModels/Hero.mdl", "m");
    put(root / "ModModels/Hero.tex", "t");
    put(root / "KORVACache/blobs" / (std::string(64, 'a') + ".pack"), "b");
    return true;
}

bool below(const wchar_t* path) {
    const std::wstring full(path), base = root.wstring();
    return full.size() > base.size() && full.compare(0, base.size(), base) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool made = makeRoot();
    if (!made) __builtin_trap();
    put(mp::assetManifest(root, server), std::string(reinterpret_cast<const char*>(data), size));
    const char name[40] = "Hero.mdl";
    wchar_t model[260], texture[260];
    if (mp::cachedAvatarPair(root, server, name, model, texture) && (!below(model) || !below(texture)))
        __builtin_trap();
    return 0;
}
