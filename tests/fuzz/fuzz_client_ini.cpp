// The plug-in's configuration read from a "KORVA.ini" of arbitrary bytes: whatever the file holds,
// configure succeeds and leaves only values its rules allow.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "client/shell/Config.h"
#include "platform/Process.h"
#include "sim/game/Game.h"

namespace {

const std::filesystem::path& gameFolder() {
    // Made once per process: a folder named by the process id, booted as the game folder, into
    // which each input's KORVA.ini is written.
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() /
                    ("korva-fuzz-client-ini-" + std::to_string(mp::platform::currentProcessId()));
        std::filesystem::create_directories(path);
        mp::sim::boot(path);
        return path;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path& folder = gameFolder();
    {
        // The scope closes the stream, so the bytes are on disk before configure reads them.
        std::ofstream file(folder / "KORVA.ini", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    if (!mp::configure()) __builtin_trap();
    // The name must be non-empty and pass nicknameText, whatever the file held.
    if (mp::playerName[0] == 0 || !mp::nicknameText(mp::playerName)) __builtin_trap();
    if (mp::selectedModel[0] != 0 && !mp::avatarFileName(mp::selectedModel)) __builtin_trap();
    if (mp::selectedModel[sizeof(mp::selectedModel) - 1] != 0) __builtin_trap();
    // Port 0 is allowed only with ip 0: ip 5 with port 0 makes the left side true and the right
    // false, and traps.
    if ((mp::favorite.port == 0) != (mp::favorite.ip == 0 && mp::favorite.port == 0)) __builtin_trap();
    size_t units = 0;
    while (units < mp::remoteTextUnits && mp::remoteText[units]) ++units;
    if (units == mp::remoteTextUnits) __builtin_trap();
    return 0;
}
