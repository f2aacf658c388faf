#pragma once
#include <cstdint>

// What goes into KORVA.log and when: the start line, the configuration values refused, and the
// session's events as the network worker sees them change (status, joins and leaves, host, match
// and level, LAN search and relay steps, skin transfers, the hosted room). Also keeps the room
// state a crash report shows.
namespace mp {

struct AvatarTransfer;

// The raw values configure read, for the start line and the refusals.
struct ConfigRead {
    const char* address;
    uint32_t port;
    const char* nickname;
    const char* avatar;
    int32_t replicas;
    int32_t autoJoin;
};
void rememberConfiguration(const ConfigRead& read);

// The start line and the refusals, once per start; checked: the build check passed and the plug-in
// runs. A plug-in that stays inert writes them at once (it starts no worker), and one that runs
// starts catching crashes.
void logStart(bool configured, bool checked);

// Puts the crash report back in front of whatever last-chance handler the game set after the
// plug-in started (handing faults on to it); the first frame calls it.
bool rearmCrashReports();

// Compares the session with what the last pass saw and logs every difference (networkLock held).
void logSessionChanges();

// A skin transfer started or ended (the worker, networkLock held).
void logSkinTransferStarted(const AvatarTransfer& job);
void logSkinTransferEnded(const AvatarTransfer& job, bool success);

// Tests: forget what the last pass saw.
void resetSessionLog();

}  // namespace mp
