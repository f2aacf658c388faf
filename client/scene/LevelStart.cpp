#include <cstdio>
#include <cstring>

#include "client/facts/HostFacts.h"
#include "client/scene/HostInterface.h"
#include "client/scene/Mode.h"
#include "host/Call.h"

namespace mp {

namespace {

bool codeStartsWith(host::Addr routine, const uint8_t* bytes, uint32_t length) {
    uint8_t code[16];
    host::load(routine, code, length);
    return std::memcmp(code, bytes, length) == 0;
}

}  // namespace

bool startMap(uint8_t map, bool force) {
    if (map >= mapCount) return false;
    const bool playing = host::read<uint32_t>(facts::localPlayer) != 0;
    if (!force && playing) return false;
    if (host::read<uint32_t>(facts::sequenceActive) != 0) return false;
    if (host::read<uint32_t>(facts::levelListReady) == 0) return false;
    const int32_t index = levelIndexOf(maps[map].level);
    if (index < 0 || index > 127) return false;

    if (playing) {
        // Leave the running level first; the level itself starts on a later call, once no player exists.
        if (loadingNetworkMap == map) return false;
        if (!codeStartsWith(facts::quitLevel, facts::quitLevelPrologue, sizeof(facts::quitLevelPrologue))) return false;
        loadingNetworkMap = map;
        // void __cdecl quitLevel(void) at 0x53E300
        host::callPlain(facts::quitLevel);
        // void __cdecl finishQuit(int) at 0x5C3BD0
        host::callPlain(facts::finishQuit, 0u);
        nativeNavigate("main");
        return false;
    }

    if (!codeStartsWith(facts::runCommand, facts::runCommandPrologue, sizeof(facts::runCommandPrologue))) return false;
    char line[64] = {};
    std::snprintf(line, sizeof(line), "load level(%s)", maps[map].level);
    loadingNetworkMap = map;
    // void __cdecl runCommand(int, StringView line) at 0x55F1A0
    host::callPlain(facts::runCommand, 0u, host::local(line, sizeof(line)), uint32_t(uint16_t(std::strlen(line))));
    return true;
}

}  // namespace mp
