// Reads a profile file made of arbitrary bytes, then writes into it and reads again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Ini.h"

namespace {

// One file per process, named by its id, so processes running at once do not share it.
std::filesystem::path scratchFile() {
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("korva-fuzz-ini-" + std::to_string(getpid()) + ".ini");
    return file;
}

void readSome(const std::filesystem::path& file) {
    // The pairs mix case, include empty names and the characters [ and =, and all are read with
    // the same fallback.
    static const char* const keys[][2] = {
        {"Client", "Address"}, {"client", "PORT"}, {"Client", "Nickname"}, {"OnlineTunnel", "Address"},
        {"OnlineRelay", "Key"}, {"", ""},        {"[", "="},
    };
    char out[64];
    for (const auto& key : keys) {
        size_t length = mp::platform::iniReadString(file, key[0], key[1], "fallback", out, sizeof out);
        // The returned length must fit the 64-byte buffer with a zero at it, whatever the file or
        // key.
        if (length >= sizeof out || out[length] != 0 || std::strlen(out) > length)
            __builtin_trap();
        (void)mp::platform::iniReadInt(file, key[0], key[1], 27920);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path& file = scratchFile();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    readSome(file);

    // A write must leave the value readable back exactly.
    if (!mp::platform::iniWriteString(file, "Client", "Port", "27921"))
        __builtin_trap();
    // The value written must read back as 27921, whatever bytes the file held before.
    if (mp::platform::iniReadInt(file, "Client", "Port", 0) != 27921)
        __builtin_trap();
    // The rewritten file is read again with the same pairs.
    readSome(file);
    std::filesystem::remove(file);
    return 0;
}
