#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>

#include "platform/Net.h"
#include "skins/FileDigests.h"
#include "skins/SkinManifest.h"

// The plug-in's skin transfer: publishing the local avatar to the room server, or fetching another
// player's published avatar into its room avatar folder. One job per thread.
namespace mp {

struct AvatarTransfer {
    platform::SocketAddress server;  // the room server (address and port of the UDP session)
    uint64_t token;                  // this player's session token
    uint32_t player;                 // upload: this player; download: the owner of the wanted skin
    bool upload;                     // publish the local avatar rather than fetch
    char avatar[40];                 // avatar file name
    uint32_t revision;               // download: the shared revision to fetch; upload: 0
    SkinManifest expected;           // upload: what the avatar was loaded with; all zero: nothing to compare
    char16_t modelPath[260];         // upload of the host's own player skin: its asset paths below the
    char16_t texturePath[260];       // game folder; empty for an avatar in ModModels
};

// Thread body: takes over job (an AvatarTransfer allocated with new) and frees it. Runs the job
// against the folder of the running executable. Exit code 0 on success, 1 on failure.
uint32_t transferAvatarAsync(void* job);

// The job itself over the given root folder; true on success. A download that succeeds leaves the
// digests of the room avatar folder's two files, as they lie on disk, in verified when given.
bool transferAvatar(const AvatarTransfer& job, const std::filesystem::path& root, FileDigests* verified = nullptr);

// Where a transfer thread leaves its outcome; the worker keeps it in static storage and looks at
// ended without waiting.
struct TransferResult {
    std::atomic<bool> ended{true};
    std::atomic<uint32_t> exitCode{1};
    FileDigests verified{};  // a download's files, as transferAvatar leaves them; read once ended
};
// Starts a detached thread on transferAvatarAsync with a heap copy of job; result.ended turns true
// once it has finished, with its exit code stored first. False, with nothing running and
// result.ended left true, when the copy or the thread cannot be made.
bool startAvatarTransfer(const AvatarTransfer& job, TransferResult& result);
// The same over the given root folder instead of the executable's (a tool keeping its avatars and
// cache elsewhere). The thread holds its own copy of root.
bool startAvatarTransfer(const AvatarTransfer& job, const std::filesystem::path& root, TransferResult& result);

// A connection to the room server's skin share: established within 3 seconds, then 45 seconds
// for each send and receive, small writes not coalesced. invalidSocket on failure.
platform::Socket joinTcp(const platform::SocketAddress& server);

}  // namespace mp
