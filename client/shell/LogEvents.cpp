/*
 * Writes a readable log of the start-up configuration and of session events, and supplies the room
 * summary for crash reports. rememberConfiguration keeps the raw values configure read; logStart
 * logs them together with the reason for each refusal, and arms crash reports when the game check
 * passed. Each call to logSessionChanges compares the worker's network state with the SessionView
 * seen, logs only the differences, and then updates seen. It also refreshes crashRoom, which
 * describeForCrash reads without a lock. resetSessionLog clears both.
 */
#include "client/shell/LogEvents.h"

#include <cstdio>
#include <cstring>

#include "client/scene/HostInterface.h"
#include "client/shell/Config.h"
#include "client/shell/PlayerLog.h"
#include "client/shell/Worker.h"
#include "platform/CrashReport.h"
#include "platform/Debug.h"
#include "protocol/Credentials.h"

// The build is the commit the tree was configured from (set by the build for this file alone).
#ifndef KORVA_BUILD
#define KORVA_BUILD "unknown"
#endif

namespace mp {
namespace {

constexpr char versionAndBuild[] = "1.0 pre-release, build " KORVA_BUILD;

// Copies of the strings, because the pointers in ConfigRead point at buffers local to configure.
ConfigRead configRead{};
char readAddress[40];
char readNickname[nameSize];
char readAvatar[avatarNameSize];

// What the last pass saw.
struct SessionView {
    char status[128];
    char skinStatus[64];
    uint64_t token;
    platform::SocketAddress server;
    uint32_t hostId;
    bool started;
    uint8_t map;
    uint32_t mapRevision;
    uint8_t endpointState;
    uint32_t publicIp;
    uint16_t publicPort;
    uint32_t members[maxPlayers];
    char names[maxPlayers][playerNameSize];
    uint64_t foundUntil;
    platform::SocketAddress found;
    bool hosting;
    uint64_t discoverNonce;
    uint64_t joinNonce;
};
SessionView seen{};

// The room as a crash report tells it: plain words the worker keeps current, read without a lock.
struct CrashRoom {
    // Written by logSessionChanges and read by the crash handler; map 255 means no level.
    volatile bool connected;
    volatile bool host;
    volatile uint32_t players;
    volatile uint8_t map;
};
CrashRoom crashRoom{false, false, 0, 255};

template <size_t N>
void copyBounded(char (&out)[N], const char* text) {
    // Truncates to N-1 bytes and always terminates.
    std::snprintf(out, N, "%s", text);
}

// Out-of-range values, including 255, give "none".
const char* levelName(uint8_t map) { return map < mapCount ? maps[map].level : "none"; }

void formatAddress(const platform::SocketAddress& address, char (&out)[24]) {
    char dotted[16];
    platform::formatIpv4(address.ip, dotted);
    std::snprintf(out, sizeof out, "%s:%u", dotted, unsigned(address.port));
}

// An address value as it may be shown: a refused one is echoed only when it holds nothing but the
// characters of an address, so that a host code typed into it never reaches the file.
const char* shownAddress(const char* text) {
    for (const char* c = text; *c; ++c)
        if (!((*c >= '0' && *c <= '9') || *c == '.' || *c == ':')) return "(not an IPv4 address)";
    return text;
}

// Names as logMembers last copied them (terminated).
const char* memberName(uint32_t player) {
    // Returns the name of the first slot holding that id, or "" when there is none. logRoom calls
    // it after logMembers has refreshed the names.
    for (int i = 0; i < maxPlayers; ++i)
        if (seen.members[i] == player) return seen.names[i];
    return "";
}

const char* endpointText(uint8_t state) {
    switch (state) {
        case 1: return "contacting the public relay";
        case 2: return "direct public address known";
        case 3: return "public relay address assigned";
        case 4: return "no public IPv4 detected";
        case 5: return "no response from the public relay";
        case 6: return "public relay not configured (KORVA.ini beside KRVServer)";
        default: return "no public endpoint";
    }
}

// The crash report's own part, the room line's value and the log's tail: plain copies into out, no
// formatting library, no lock.
size_t describeForCrash(char* out, size_t capacity) {
    size_t used = 0;
    // A stamped line ends in its line end, which the report writes as the system's.
    auto put = [&](const char* text, char end = 0) {
        // Stops at the terminator, at end, or when only the terminator's byte remains, so tail
        // lines lose their '\n' and are followed by "\r\n" instead.
        for (; *text && *text != end && used + 1 < capacity; ++text) out[used++] = *text;
    };
    // Collects the digits in reverse and then emits them in order; the do-while makes 0 print as
    // "0", and 10 digits hold 4294967295.
    auto number = [&](uint32_t value) {
        char digits[10];
        int n = 0;
        do digits[n++] = char('0' + value % 10), value /= 10;
        while (value);
        while (n && used + 1 < capacity) out[used++] = digits[--n];
    };
    // Read once, so both phrases agree even if the worker changes the field in between.
    const bool connected = crashRoom.connected;
    put(connected ? "connected, " : "not connected, ");
    put(connected ? (crashRoom.host ? "host, " : "guest, ") : "-, ");
    number(crashRoom.players);
    put(" players, level ");
    put(levelName(crashRoom.map));
    put("\r\n\r\nLast lines of KORVA.log:\r\n");
    const char* tail[logTailLines];
    const uint32_t lines = logTail(tail);
    for (uint32_t i = 0; i < lines; ++i) {
        put(tail[i], '\n');
        put("\r\n");
    }
    // used never reaches capacity, so the terminator lands right after the text; the returned
    // length excludes it.
    if (capacity > 0) out[used < capacity ? used : capacity - 1] = 0;
    return used;
}

// Null counts as empty. An unchanged status is not logged again, and a change to empty is recorded
// but not logged.
void logStatus(const char* status) {
    const char* text = status ? status : "";
    if (std::strncmp(text, seen.status, sizeof seen.status) == 0) return;
    copyBounded(seen.status, text);
    if (text[0]) logLinef("Status: %s", text);
}

void logMembers(const World& world, uint32_t self) {
    // Player id 0 marks an empty slot.
    uint32_t now[maxPlayers] = {};
    for (int i = 0; i < maxPlayers; ++i) now[i] = world.players[i].playerId;
    // Departures are found in the previous snapshot and arrivals in the new one; then the snapshot
    // and its names are replaced.
    for (int i = 0; i < maxPlayers; ++i) {
        const uint32_t before = seen.members[i];
        if (before == 0) continue;
        bool still = false;
        for (uint32_t p : now) still = still || p == before;
        if (!still) logLinef("Player %u \"%s\" left the room", unsigned(before), seen.names[i]);
    }
    for (int i = 0; i < maxPlayers; ++i) {
        const uint32_t player = now[i];
        if (player == 0) continue;
        bool known = false;
        for (uint32_t p : seen.members) known = known || p == player;
        if (!known)
            logLinef("Player %u \"%.*s\" joined the room%s", unsigned(player), int(playerNameSize), world.players[i].name,
                     player == self ? " (this game)" : "");
    }
    for (int i = 0; i < maxPlayers; ++i) {
        seen.members[i] = now[i];
        // Names are truncated to the slot size minus its terminator.
        std::snprintf(seen.names[i], sizeof seen.names[i], "%.*s", int(sizeof seen.names[i] - 1), world.players[i].name);
    }
}

void logRoom(const World& world, uint32_t self) {
    // A change to host 0 is recorded silently.
    if (world.hostId != seen.hostId && world.hostId != 0)
        logLinef("Host is player %u \"%s\"%s", unsigned(world.hostId), memberName(world.hostId),
                 world.hostId == self ? " (this game)" : "");
    seen.hostId = world.hostId;

    const bool started = world.started != 0;
    if (started && !seen.started) {
        logLinef("Match started: level %s, story mode %s, friendly fire %s", levelName(world.map),
                 world.storyMode ? "on" : "off", world.friendlyFire ? "on" : "off");
    } else if (started && (world.map != seen.map || world.mapRevision != seen.mapRevision)) {
        logLinef("Level changed to %s", levelName(world.map));
    } else if (!started && seen.started) {
        logLine("Match ended");
    }
    seen.started = started;
    seen.map = world.map;
    seen.mapRevision = world.mapRevision;

    // The public endpoint is logged only while this game hosts a room of mode 2. Otherwise the
    // fields are zeroed, so becoming such a host later logs again.
    const bool internetHost = world.roomMode == 2 && self != 0 && world.hostId == self;
    if (internetHost && (world.endpointState != seen.endpointState || world.publicIp != seen.publicIp ||
                         world.publicPort != seen.publicPort)) {
        char address[24] = "none";
        if (world.publicIp != 0) formatAddress({world.publicIp, world.publicPort}, address);
        logLinef("Online room: %s (public address %s)", endpointText(world.endpointState), address);
    }
    seen.endpointState = internetHost ? world.endpointState : 0;
    seen.publicIp = internetHost ? world.publicIp : 0;
    seen.publicPort = internetHost ? world.publicPort : 0;
}

}  // namespace

void rememberConfiguration(const ConfigRead& read) {
    configRead = read;
    // Null pointers are stored as empty strings.
    copyBounded(readAddress, read.address ? read.address : "");
    copyBounded(readNickname, read.nickname ? read.nickname : "");
    copyBounded(readAvatar, read.avatar ? read.avatar : "");
}

void logStart(bool configured, bool checked) {
    // The debug tap is set even when configuration failed; the log folder is not.
    platform::setDebugTap(logLine);
    if (!configured) return;  // no folder to write to
    setLogFolder(root);
    logLinef("KORVA %s started; game check %s; Address=%s Port=%u Nickname=\"%s\" Avatar=\"%s\" "
             "ExperimentalReplicas=%d AutoJoin=%d",
             versionAndBuild, checked ? "passed" : "failed (unsupported or modified game)",
             shownAddress(readAddress), unsigned(configRead.port), readNickname, readAvatar, int(configRead.replicas),
             int(configRead.autoJoin));

    uint32_t ip = 0;
    // Repeats the checks configure made, so each refusal logged matches the fallback configure
    // took.
    if (!platform::parseIpv4(readAddress, ip))
        logLinef("Configuration: Address \"%s\" refused; no room is joined from the configuration",
                 shownAddress(readAddress));
    if (configRead.port < 1 || configRead.port > 65535)
        logLinef("Configuration: Port %u refused (1 to 65535); no room is joined from the configuration",
                 unsigned(configRead.port));
    if (!nicknameText(readNickname)) logLine("Configuration: Nickname refused (1 to 23 characters, no %); playing as \"Player\"");
    // An empty avatar is the default and is not reported.
    if (readAvatar[0] != 0 && !avatarFileName(readAvatar))
        logLinef("Configuration: Avatar \"%s\" refused (not an avatar file name); wearing the default avatar", readAvatar);
    if (configRead.replicas != 0 && configRead.replicas != 1)
        logLinef("Configuration: ExperimentalReplicas=%d is neither 0 nor 1; replicas are off", int(configRead.replicas));
    if (configRead.autoJoin != 0 && configRead.autoJoin != 1)
        logLinef("Configuration: AutoJoin=%d is neither 0 nor 1; automatic joining is off", int(configRead.autoJoin));

    // A failed game check flushes the log and leaves crash reports unarmed.
    if (!checked) {
        flushPlayerLog();
        return;
    }
    // Old reports are pruned before arming.
    platform::pruneCrashReports(root, platform::keptCrashReports);
    if (!rearmCrashReports()) logLine("Crash reports are not available on this system");
}

bool rearmCrashReports() {
    return platform::armCrashReports(root, reinterpret_cast<const void*>(&logStart), versionAndBuild, describeForCrash);
}

void logSessionChanges() {
    // 0 while not joined, so no member is tagged "(this game)".
    const uint32_t self = network.token != 0 ? network.playerId : 0;
    const bool newSearch = network.discoverNonce != 0 && network.discoverNonce != seen.discoverNonce;
    if (newSearch) logLine("LAN search: asking 255.255.255.255 and 127.0.0.1 on UDP 27920");
    seen.discoverNonce = network.discoverNonce;
    if (network.joinNonce != 0 && network.joinNonce != seen.joinNonce) {
        char address[24];
        formatAddress(network.serverAddress, address);
        // Whether a host code goes with the join, never the code.
        logLinef("Joining the room at %s%s", address, hasTag(network.hostCode) ? " with a host code" : "");
    }
    seen.joinNonce = network.joinNonce;
    if (network.token != 0 && seen.token == 0) {
        char address[24];
        formatAddress(network.serverAddress, address);
        logLinef("Joined the room at %s as player %u", address, unsigned(network.playerId));
        // Kept so that the disconnect line can name the server even after the network's address
        // changes.
        seen.server = network.serverAddress;
    }
    // A status change is logged before a disconnect, so the reason appears first.
    logStatus(network.status);
    if (network.token == 0 && seen.token != 0) {
        char address[24];
        formatAddress(seen.server, address);
        logLinef("Disconnected from %s: %s", address, network.status ? network.status : "no reason given");
        // The room is gone as a whole; its members and match are not logged leaving one by one.
        std::memset(seen.members, 0, sizeof seen.members);
        seen.hostId = 0;
        seen.started = false;
    }
    seen.token = network.token;

    static const World empty{};
    // An empty world is used while not joined, so every comparison below sees no room.
    const World& world = network.token != 0 ? network.world : empty;
    logMembers(world, self);
    logRoom(world, self);

    const FoundRoom& found = network.foundRoom;
    // Each search's answer once (a search may be answered before this pass saw it start).
    if (found.until != 0 && (newSearch || seen.foundUntil == 0 || !(found.address == seen.found))) {
        char address[24];
        formatAddress(found.address, address);
        logLinef("LAN room found at %s: \"%.*s\" (%u/%u players)", address, int(sizeof found.info.name),
                 found.info.name, unsigned(found.info.playerCount), unsigned(found.info.capacity));
    }
    seen.foundUntil = found.until;
    seen.found = found.address;

    const char* skin = downloadStatus ? downloadStatus : "";
    if (std::strncmp(skin, seen.skinStatus, sizeof seen.skinStatus) != 0) {
        copyBounded(seen.skinStatus, skin);
        if (skin[0]) logLinef("Skins: %s", skin);
    }

    const bool hosting = ownedRoom != platform::noChild;
    if (hosting != seen.hosting) logLine(hosting ? "Hosted room started (KRVServer in the game folder)" : "Hosted room ended");
    seen.hosting = hosting;

    uint32_t players = 0;
    // Counted from the snapshot logMembers has just written.
    for (uint32_t p : seen.members) players += p != 0;
    crashRoom.connected = network.token != 0;
    crashRoom.host = self != 0 && world.hostId == self;
    crashRoom.players = players;
    // 255 while no match runs, which the crash line shows as level "none".
    crashRoom.map = world.started ? world.map : 255;
}

void logSkinTransferStarted(const AvatarTransfer& job) {
    // The avatar is printed with a bounded width, so a field without a terminator is still safe to
    // print.
    if (job.upload)
        logLinef("Skin upload of \"%.*s\" started", int(sizeof job.avatar), job.avatar);
    else
        logLinef("Skin download of \"%.*s\" (player %u, revision %u) started", int(sizeof job.avatar), job.avatar,
                 unsigned(job.player), unsigned(job.revision));
}

void logSkinTransferEnded(const AvatarTransfer& job, bool success) {
    logLinef("Skin %s of \"%.*s\"%s", job.upload ? "upload" : "download", int(sizeof job.avatar), job.avatar,
             success ? " done" : " failed; tried again in 2.5 s");
}

void resetSessionLog() {
    // Afterwards the next pass logs the current state as new.
    seen = SessionView{};
    crashRoom = CrashRoom{false, false, 0, 255};
}

}  // namespace mp
