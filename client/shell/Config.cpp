/*
 * Reads the [Client] keys of KORVA.ini, found beside the host executable, into process-wide
 * globals, and checks each value, falling back to a default when it is refused. configure() has to
 * run first: it sets root and iniPath, which configPath() and the path helpers' callers depend on.
 * It then fills favorite, remoteText, playerName, selectedModel, replicas and autoJoin, and passes
 * the raw values it read to rememberConfiguration so the log can name each refusal. Path lengths
 * are measured in UTF-16 units because the host limits its paths in those units.
 */
#include "client/shell/Config.h"

#include <cstdio>
#include <cstring>

#include "client/shell/LogEvents.h"
#include "host/Host.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "protocol/Strings.h"

namespace mp {

std::filesystem::path root;
platform::SocketAddress favorite;
// Only the initial text; configure overwrites it from the file.
char16_t remoteText[remoteTextUnits] = u"127.0.0.1:27920";
char playerName[nameSize] = "Player";
char selectedModel[avatarNameSize];
bool replicas = true;
bool autoJoin = false;

namespace {

std::filesystem::path iniPath;

void setRemoteText(const char* address, uint32_t port) {
    char text[remoteTextUnits * 3];
    std::snprintf(text, sizeof(text), "%s:%u", address, port);
    size_t written = 0;
    if (!platform::utf8ToUtf16(text, std::strlen(text), remoteText, remoteTextUnits, written)) remoteText[0] = 0;
}

}  // namespace

// Native paths on Windows are already UTF-16, so their size is the answer. Elsewhere the UTF-8
// bytes are converted into a 520-unit buffer, and invalid or longer text gives SIZE_MAX.
size_t pathLength(const std::filesystem::path& path) {
    const auto& native = path.native();
#if defined(_WIN32)
    return native.size();
#else
    char16_t units[pathUnits * 2];
    size_t written = 0;
    if (!platform::utf8ToUtf16(native.data(), native.size(), units, pathUnits * 2, written)) return SIZE_MAX;
    return written;
#endif
}

// Off Windows the name is only checked: it must convert to UTF-16 within pathUnits units and fit
// capacity with its terminator. Its bytes are then copied unchanged.
bool fileNameUtf8(const std::filesystem::path& path, char* out, size_t capacity) {
    const std::filesystem::path name = path.filename();
    const auto& native = name.native();
    size_t written = 0;
#if defined(_WIN32)
    return platform::utf16ToUtf8(reinterpret_cast<const char16_t*>(native.data()), native.size(), out, capacity, written);
#else
    char16_t check[pathUnits];
    if (native.size() >= capacity || !platform::utf8ToUtf16(native.data(), native.size(), check, pathUnits, written)) {
        return false;
    }
    std::memcpy(out, native.data(), native.size());
    out[native.size()] = 0;
    return true;
#endif
}

// The empty name is refused here; the default avatar is represented by an empty selectedModel
// rather than by a name.
bool avatarFileName(const char* name) { return name[0] != 0 && skinText(name, avatarNameSize); }

bool nicknameText(const char* name) { return printableText(name, nameSize); }

bool configure() {
    // The host executable's folder; its path must fit the host's path limit.
    const std::filesystem::path executable = host::executablePath();
    const size_t length = pathLength(executable);
    // Accepts 1 to 259 units, which leaves room for the terminator; SIZE_MAX also fails here.
    if (length < 1 || length > pathUnits - 1) return false;
    if (!executable.has_parent_path() || !executable.has_filename()) return false;
    root = executable.parent_path();
    std::filesystem::path file = root / "KORVA.ini";
    if (pathLength(file) >= pathUnits) return false;
    iniPath = file;

    char address[40];
    platform::iniReadString(iniPath, "Client", "Address", "127.0.0.1", address, sizeof(address));
    char nickname[nameSize];
    platform::iniReadString(iniPath, "Client", "Nickname", "Player", nickname, sizeof(nickname));
    // A negative value wraps to a large number (-1 becomes 4294967295), so the range check below
    // refuses it.
    const uint32_t port = uint32_t(platform::iniReadInt(iniPath, "Client", "Port", 27920));

    uint32_t ip = 0;
    // Cleared first, so a refused address or port leaves favorite all zero.
    favorite = {};
    if (platform::parseIpv4(address, ip) && port >= 1 && port <= 65535) favorite = {ip, uint16_t(port)};
    setRemoteText(address, port);

    // Reset before the check so that a refused nickname leaves "Player" rather than an earlier
    // value.
    std::strcpy(playerName, "Player");
    if (nicknameText(nickname)) std::strcpy(playerName, nickname);

    char avatar[avatarNameSize];
    platform::iniReadString(iniPath, "Client", "Avatar", "", avatar, sizeof(avatar));
    std::memset(selectedModel, 0, sizeof(selectedModel));
    if (avatarFileName(avatar)) std::strcpy(selectedModel, avatar);

    const int32_t replicasRead = platform::iniReadInt(iniPath, "Client", "ExperimentalReplicas", 1);
    const int32_t autoJoinRead = platform::iniReadInt(iniPath, "Client", "AutoJoin", 0);
    // Only exactly 1 turns a flag on. ExperimentalReplicas=2 turns replicas off, although the
    // missing key defaults to on.
    replicas = replicasRead == 1;
    autoJoin = autoJoinRead == 1;
    // The raw strings live in this function's buffers; rememberConfiguration copies them before
    // they go out of scope.
    rememberConfiguration({address, port, nickname, avatar, replicasRead, autoJoinRead});
    return true;
}

std::filesystem::path configPath() { return iniPath; }

}  // namespace mp
