// Hosting: the room server started from the game folder, owned by this process, and joined at once.
#include <cstdio>
#include <cstring>

#include "client/shell/Config.h"
#include "client/shell/MenuState.h"
#include "client/shell/Worker.h"
#include "connectivity/Address.h"
#include "platform/Ini.h"
#include "platform/Process.h"
#include "platform/Random.h"
#include "platform/Text.h"
#include "protocol/Credentials.h"

namespace mp {

namespace {

#if defined(_WIN32)
constexpr const char* serverProgram = "KRVServer.exe";
#else
constexpr const char* serverProgram = "KRVServer";
#endif
constexpr size_t commandLineUnits = 364;
constexpr size_t tunnelUnits = 32;

// Off Windows this requires the byte length to be below capacity, then copies the bytes along with
// their terminator.
bool pathUtf8(const std::filesystem::path& path, char* out, size_t capacity) {
    const auto& native = path.native();
    size_t written = 0;
#if defined(_WIN32)
    return platform::utf16ToUtf8(reinterpret_cast<const char16_t*>(native.data()), native.size(), out, capacity, written);
#else
    if (native.size() >= capacity) return false;
    std::memcpy(out, native.c_str(), native.size() + 1);
    (void)written;
    return true;
#endif
}

// [OnlineTunnel] Address: empty, or a public IPv4 address with its port and no host code.
bool tunnelAddress(char* out, size_t capacity) {
    // Cleared first, so an empty out with true means no tunnel.
    out[0] = 0;
    const std::filesystem::path file = configPath();
    // Before configure has succeeded there is no file, which counts as "no tunnel" rather than as
    // an error.
    if (file.empty()) return true;
    platform::iniReadString(file, "OnlineTunnel", "Address", "", out, capacity);
    if (out[0] == 0) return true;
    char16_t wide[tunnelUnits];
    size_t written = 0;
    // The value must fit tunnelUnits UTF-16 units before it is parsed.
    if (!platform::utf8ToUtf16(out, std::strlen(out), wide, tunnelUnits, written)) return false;
    platform::SocketAddress address;
    Tag code;
    // A port separator is required and any '/' is rejected before parsing, so only the "ip:port"
    // form passes.
    if (std::strchr(out, ':') == nullptr || std::strchr(out, '/') != nullptr) return false;
    if (!parseRoomAddress(wide, address, code) || hasTag(code)) return false;
    return isPublicIPv4(address.ip);
}

}  // namespace

void hostRoom(bool online) {
    char tunnel[tunnelUnits * 3];
    // Offline hosting never reads the tunnel key; a bad tunnel value stops online hosting before
    // anything is launched.
    if (online && !tunnelAddress(tunnel, tunnelUnits)) {
        network.status = menuText::checkTunnel;
        return;
    }
    if (!online) tunnel[0] = 0;
    const bool tunnelled = tunnel[0] != 0;

    const std::filesystem::path executable = root / serverProgram;
    char program[pathUnits * 3];
    if (pathLength(executable) >= pathUnits || !pathUtf8(executable, program, sizeof program)) {
        network.status = menuText::pathTooLong;
        return;
    }
    // A tunnel address gives --tunnel, online without one gives --relay-room, and offline gives
    // --lan --share.
    const char* mode = tunnelled ? "--tunnel" : online ? "--relay-room" : "--lan --share";
    char line[commandLineUnits * 3];
    // Example offline line: "<root>/KRVServer" --lan --share --owner 1234. --owner carries this
    // process id.
    const int length = std::snprintf(line, sizeof line, "\"%s\" %s --owner %lu%s%s", program, mode,
                                     static_cast<unsigned long>(platform::currentProcessId()),
                                     tunnelled ? " --address " : "", tunnel);
    char16_t commandLine[commandLineUnits];
    size_t written = 0;
    // snprintf returns the untruncated length, so a length at or above the buffer size means the
    // line was cut. The line must also fit commandLineUnits UTF-16 units.
    if (length < 0 || size_t(length) >= sizeof line ||
        !platform::utf8ToUtf16(line, size_t(length), commandLine, commandLineUnits, written)) {
        network.status = menuText::pathTooLong;
        return;
    }

    Tag key{};
    // A random key is drawn only for tunnelled rooms and published under this process id; a draw
    // of all zero bytes is refused. On any failure the key is wiped before returning.
    if (tunnelled) {
        static const Tag none{};
        if (!platform::randomBytes(key.bytes, sizeof key.bytes) || std::memcmp(&key, &none, sizeof key) == 0 ||
            (roomCredential = publishLocalRoomKey(platform::currentProcessId(), key)) == platform::noSharedSection) {
            std::memset(&key, 0, sizeof key);
            network.status = menuText::cannotSecure;
            return;
        }
    }

    const platform::ChildHandle child = platform::launchProcess(executable, commandLine, root);
    if (child == platform::noChild) {
        // Withdraws a published key so that a failed launch leaves nothing shared.
        if (roomCredential != platform::noSharedSection) platform::closeSharedSection(roomCredential);
        roomCredential = platform::noSharedSection;
        std::memset(&key, 0, sizeof key);
        network.status = menuText::cannotStart;
        return;
    }
    // The logger treats ownedRoom differing from noChild as "hosting".
    ownedRoom = child;
    // Joins the new room on loopback at the default port with the key, then wipes the local copy.
    network.join({platform::loopbackIp, defaultRoomPort}, key);
    std::memset(&key, 0, sizeof key);
    localRoomIp = preferredLocalIPv4();
}

}  // namespace mp
