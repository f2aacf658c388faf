/*
 * Owns the session and runs the network worker. startWorker names the player under networkLock and
 * starts networkLoop. On each turn networkLoop holds the lock for one networkPass and the session
 * log, then flushes the player log after releasing it. Each pass watches a room server this client
 * launched, retries the favorite address when auto-join is on, and pumps the network with the
 * latest pose. It also drives avatar transfers one at a time: scheduleTransfer starts a job for a
 * slot whose skin is not yet done, and a later pass that sees the job ended lets finishTransfer
 * record the result in that slot's progress row.
 */
#include "client/shell/Worker.h"

#include <cstring>
#include <new>

#include "client/shell/Config.h"
#include "client/shell/LogEvents.h"
#include "client/shell/PlayerLog.h"
#include "platform/Clock.h"
#include "platform/Thread.h"
#include "protocol/Strings.h"

namespace mp {

// The session and its lock are never destroyed: the worker runs until the process ends, and must
// not find them torn down by the exit's destructors.
namespace {
alignas(Network) unsigned char networkStorage[sizeof(Network)];
alignas(std::mutex) unsigned char lockStorage[sizeof(std::mutex)];
}  // namespace
Network& network = *new (networkStorage) Network();
std::mutex& networkLock = *new (lockStorage) std::mutex();
Pose latestPose;
SkinSource latestSkin;
uint64_t reconnectAt = 0;
platform::ChildHandle ownedRoom = platform::noChild;
platform::SharedSection roomCredential = platform::noSharedSection;
uint32_t localRoomIp = 0;
uint64_t downloadToken = 0;
AvatarProgress avatarProgress[maxPlayers];
AvatarTransfer pendingAvatar;
bool downloadRunning = false;
TransferResult download;
const char* downloadStatus = nullptr;
uint32_t assetGeneration = 0;
FileDigests verifiedFiles{};
bool verifiedFilesWaiting = false;

namespace {

// A progress row stands for one player's particular skin. Player id, revision, the byte-wise
// manifest and the name must all match; any difference makes scheduleTransfer reset the row, which
// clears done and retryAt.
bool sameRow(const AvatarProgress& row, uint32_t player, uint32_t revision, const SkinManifest& manifest,
             const char* name) {
    return row.player == player && row.revision == revision &&
           std::memcmp(&row.manifest, &manifest, sizeof manifest) == 0 &&
           std::strncmp(row.name, name, sizeof row.name) == 0;
}

// At most 259 units are copied and the rest is zero-filled, so out always ends in a terminator
// even when in has none.
void copyPath(char16_t (&out)[260], const char16_t (&in)[260]) {
    size_t i = 0;
    for (; i + 1 < 260 && in[i]; ++i) out[i] = in[i];
    for (; i < 260; ++i) out[i] = 0;
}

void watchOwnedRoom() {
    // Only a launched room server that has exited is handled here. The session is dropped only
    // when it is joined at loopback on the default room port, so a session with another room
    // outlives the local server.
    if (ownedRoom == platform::noChild || !platform::processEnded(ownedRoom)) return;
    forgetOwnedRoom();
    if (network.serverAddress == platform::SocketAddress{platform::loopbackIp, defaultRoomPort}) {
        network.disconnect();
        network.status = workerText::roomClosed;
    }
}

// A result whose token is not the current downloadToken belongs to an earlier session; it only
// clears downloadRunning. Otherwise the first matching row gets the outcome and a new retryAt, so
// a failure is retried after skinRetryMs. If no row matches any more, for example because the
// player changed skin meanwhile, only the status text changes.
void finishTransfer(uint64_t now) {
    const uint32_t exitCode = download.exitCode.load();
    downloadRunning = false;
    if (pendingAvatar.token != downloadToken) return;
    const bool success = exitCode == 0;
    logSkinTransferEnded(pendingAvatar, success);
    downloadStatus = success ? workerText::skinsSynchronized : workerText::waitingForSkins;
    for (AvatarProgress& row : avatarProgress) {
        if (!sameRow(row, pendingAvatar.player, pendingAvatar.revision, pendingAvatar.expected, pendingAvatar.avatar))
            continue;
        row.done = success;
        row.retryAt = now + skinRetryMs;
        // Only a successful download, not an upload, adds the verified digests and bumps
        // assetGeneration.
        if (success && !pendingAvatar.upload) {
            for (const KnownDigest& file : download.verified.entries) rememberDigest(verifiedFiles, file);
            verifiedFilesWaiting = true;
            ++assetGeneration;
        }
        return;
    }
}

// Slots are walked in order. The local player's job is an upload, named from latestPose with
// latestSkin's manifest and revision 0. Other players are downloads named from their world pose,
// with their revision and an empty manifest.
void scheduleTransfer(uint64_t now) {
    const World& world = network.world;
    for (int slot = 0; slot < maxPlayers; ++slot) {
        const WorldPlayer& entry = world.players[slot];
        const uint32_t player = entry.playerId;
        const bool local = player != 0 && player == network.playerId;
        char name[40] = {};
        copyText(name, local ? latestPose.skin : entry.pose.skin);
        const uint32_t revision = local ? 0 : entry.skinRevision;
        const SkinManifest manifest = local ? latestSkin.manifest : SkinManifest{};

        AvatarProgress& row = avatarProgress[slot];
        if (!sameRow(row, player, revision, manifest, name)) {
            row = AvatarProgress{};
            row.player = player;
            row.revision = revision;
            row.manifest = manifest;
            copyText(row.name, name);
        }
        // The local player is sent only when a model exists (modelSize not zero); others are
        // fetched only when their revision is not zero.
        const bool wanted = local ? manifest.modelSize != 0 : revision != 0;
        if (player == 0 || name[0] == 0 || !wanted || row.done || now < row.retryAt) continue;

        AvatarTransfer& job = pendingAvatar;
        job = AvatarTransfer{};
        job.server = network.serverAddress;
        job.token = network.token;
        job.player = player;
        job.upload = local;
        copyText(job.avatar, name);
        job.revision = revision;
        job.expected = manifest;
        if (local) {
            copyPath(job.modelPath, latestSkin.modelPath);
            copyPath(job.texturePath, latestSkin.texturePath);
        }
        // retryAt is set before the start, so a start that fails keeps this slot quiet for
        // skinRetryMs while the loop goes on to the next slot.
        row.retryAt = now + skinRetryMs;
        if (!startAvatarTransfer(job, root, download)) continue;
        downloadRunning = true;
        logSkinTransferStarted(job);
        downloadStatus = workerText::synchronizingSkins;
        // There is a single pendingAvatar, so the pass stops at the first job that starts.
        return;
    }
}

}  // namespace

// Releases the launched server's process handle and the shared credential section, then clears
// localRoomIp.
void forgetOwnedRoom() {
    if (ownedRoom != platform::noChild) platform::closeProcess(ownedRoom);
    ownedRoom = platform::noChild;
    if (roomCredential != platform::noSharedSection) platform::closeSharedSection(roomCredential);
    roomCredential = platform::noSharedSection;
    localRoomIp = 0;
}

void networkPass(uint64_t now) {
    watchOwnedRoom();

    // Both token and joinNonce must be zero, so no attempt overlaps a join in progress or a live
    // session; reconnectAt spaces attempts autoJoinIntervalMs apart.
    if (autoJoin && favorite.port != 0 && network.token == 0 && network.joinNonce == 0 && now >= reconnectAt) {
        network.join(favorite, Tag{});
        reconnectAt = now + autoJoinIntervalMs;
    }

    network.pump(latestPose, now);

    // The published room key is needed only until this client is in its own room.
    if (roomCredential != platform::noSharedSection && network.token != 0) {
        platform::closeSharedSection(roomCredential);
        roomCredential = platform::noSharedSection;
    }

    // Any change of token, from joining, leaving or rejoining, clears every progress row, so each
    // skin is sent or fetched again in the new session.
    if (network.token != downloadToken) {
        downloadToken = network.token;
        std::memset(avatarProgress, 0, sizeof avatarProgress);
        downloadStatus = nullptr;
        ++assetGeneration;
    }

    if (downloadRunning) {
        // While a transfer runs the pass ends here, so nothing new is scheduled until
        // finishTransfer has run.
        if (!download.ended.load()) return;
        finishTransfer(now);
    }
    if (network.token != 0 && network.world.skinSharing) scheduleTransfer(now);
}

void networkLoop(void*) {
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(networkLock);
            networkPass(platform::tickCount());
            logSessionChanges();
        }
        flushPlayerLog();  // outside the lock: the render thread never waits for the disk
        platform::sleepMs(workerSleepMs);
    }
}

bool startWorker() {
    // When the module holding networkLoop cannot be pinned, no thread is started. The name is set
    // under the lock before the thread can read it.
    if (!platform::pinModule(reinterpret_cast<const void*>(&networkLoop))) return false;
    rearmCrashReports();
    {
        std::lock_guard<std::mutex> hold(networkLock);
        network.setName(playerName);
    }
    return platform::startThread(networkLoop, nullptr);
}

}  // namespace mp
