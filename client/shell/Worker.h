#pragma once
#include <cstdint>
#include <mutex>

#include "client/session/Network.h"
#include "platform/Child.h"
#include "platform/SharedKey.h"
#include "skins/AvatarTransfer.h"
#include "skins/SkinSource.h"

// The network worker: it owns all UDP traffic, pumping the room session every 5 ms, joins the
// configured room automatically, notices when the room server this plug-in launched has ended and
// schedules the skin transfers, one thread at a time. Everything it shares with the render thread
// lives here, guarded by networkLock.
namespace mp {

constexpr uint64_t autoJoinIntervalMs = 7000;
constexpr uint64_t skinRetryMs = 2500;
constexpr uint32_t workerSleepMs = 5;

// One row of skin-transfer bookkeeping per World slot.
struct AvatarProgress {
    uint32_t player;
    uint32_t revision;     // 0 for the local player
    SkinManifest manifest;  // all zero for a remote player
    char name[40];
    uint64_t retryAt;
    bool done;
};

extern Network& network;
extern std::mutex& networkLock;  // exclusive only; never held across a sleep
extern Pose latestPose;
extern SkinSource latestSkin;
extern uint64_t reconnectAt;
extern platform::ChildHandle ownedRoom;
extern platform::SharedSection roomCredential;
extern uint32_t localRoomIp;
extern uint64_t downloadToken;
extern AvatarProgress avatarProgress[maxPlayers];
extern AvatarTransfer pendingAvatar;
extern bool downloadRunning;
extern TransferResult download;
extern const char* downloadStatus;
extern uint32_t assetGeneration;
// Digests of room avatar files that finished downloads verified, for the render thread to take
// over (it empties the table when it does), so that it need not read those files to know them.
extern FileDigests verifiedFiles;
extern bool verifiedFilesWaiting;

namespace workerText {
inline constexpr char roomClosed[] = "Could not keep the room open. Check whether UDP 27920 is busy.";
inline constexpr char skinsSynchronized[] = "Room skin synchronized";
inline constexpr char waitingForSkins[] = "Waiting for shared skins";
inline constexpr char synchronizingSkins[] = "Synchronizing room skins";
}  // namespace workerText

// One pass of the worker without its lock and sleep (the caller holds networkLock).
void networkPass(uint64_t now);
// The worker thread: a pass under the lock every 5 ms, forever.
void networkLoop(void*);
// Pins the plug-in and starts the worker; false when either fails (try again next frame).
bool startWorker();

// Releases the launched room server's handle and the published room key.
void forgetOwnedRoom();

}  // namespace mp
