/*
 * Runs one skin job for the client. An upload reads the local avatar's two files, checks and
 * describes them, and sends them to the room server's skin share. A download returns at once when
 * the room avatar folder already holds a ready copy; otherwise it fetches the pair and writes the
 * model, the texture and then the ready manifest. transferAvatar validates the job and picks the
 * direction. The start functions copy the job to the heap and run it on a detached thread that
 * reports through a TransferResult.
 */
#include "skins/AvatarTransfer.h"

#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "skins/AvatarFiles.h"
#include "skins/AvatarPair.h"
#include "skins/CacheLayout.h"
#include "skins/LocalPaths.h"
#include "skins/NameRules.h"
#include "skins/SkinExchange.h"

namespace mp {
namespace {

namespace fs = std::filesystem;

// The two files of the local avatar: ModModels/NAME.mdl and NAME.tex, or the host's own player
// skin at its asset paths.
bool uploadFiles(const AvatarTransfer& job, fs::path& model, fs::path& texture) {
    // Setting either asset path means the host's own skin, and both paths must then resolve
    // through hostAssetPath.
    if (job.modelPath[0] != 0 || job.texturePath[0] != 0)
        return hostAssetPath(job.modelPath, ".mdl", model) && hostAssetPath(job.texturePath, ".tex", texture);
    char textureName[avatarNameField];
    // avatarTextureName refuses invalid names; "hero.mdl" gives "hero.tex", both looked up below
    // ModModels.
    if (!avatarTextureName(job.avatar, textureName)) return false;
    model = fs::path(modelsFolder) / job.avatar;
    texture = fs::path(modelsFolder) / textureName;
    return true;
}

bool upload(const AvatarTransfer& job, const fs::path& root, const SkinRequest& request) {
    fs::path model, texture;
    AvatarPair pair;
    // The files are read, checked and described before any connection is opened, so a bad avatar
    // costs no network traffic.
    if (!uploadFiles(job, model, texture) || !readAvatar(root, model, pair.model) ||
        !readAvatar(root, texture, pair.texture) || !validPair(pair) || !describePair(pair, pair.manifest))
        return false;
    // A file changed on disk since the avatar was loaded is not what the player wears: not published.
    if (job.expected.modelSize != 0 && !(job.expected == pair.manifest)) return false;
    platform::Socket socket = joinTcp(job.server);
    if (socket == platform::invalidSocket) return false;
    bool done = uploadSkin(socket, request, pair);
    // Closed whatever uploadSkin returned.
    platform::closeSocket(socket);
    return done;
}

// The files of a folder just written hold the bytes whose digests the manifest gives (they were
// checked as they arrived), so they are only stamped here, not read again.
void rememberWritten(const fs::path& base, const SkinManifest& manifest, FileDigests& verified) {
    KnownDigest model{}, texture{};
    // If either stamp fails, verified keeps what it had (cleared by download), so the next
    // readiness check simply hashes the files.
    if (!stampFile(base / roomModelFile, manifest.modelSize, model.stamp) ||
        !stampFile(base / roomTextureFile, manifest.textureSize, texture.stamp))
        return;
    std::memcpy(model.digest, manifest.modelDigest, sizeof model.digest);
    std::memcpy(texture.digest, manifest.textureDigest, sizeof texture.digest);
    rememberDigest(verified, model);
    rememberDigest(verified, texture);
}

bool download(const AvatarTransfer& job, const fs::path& root, const SkinRequest& request, FileDigests& verified) {
    // The folder is keyed by token, player and revision, so each new revision lands in its own
    // folder.
    const fs::path folder = roomAvatarDirectory(job.token, job.player, job.revision);
    SkinManifest ready;
    // A ready folder needs no connection; verified then holds the digests roomAvatarReady
    // gathered.
    if (roomAvatarReady(root, folder, verified, ready)) return true;
    // Cleared so that only the digests of the files written below end up in verified.
    verified = FileDigests{};
    platform::Socket socket = joinTcp(job.server);
    if (socket == platform::invalidSocket) return false;
    AvatarPair pair;
    bool received = downloadSkin(socket, request, pair);
    platform::closeSocket(socket);
    if (!received || !makeRealFolders(root, folder)) return false;
    // ready goes last: only a folder whose files are complete ever carries it.
    const fs::path base = root / folder;
    if (!writeAvatar(base / roomModelFile, pair.model.data(), pair.model.size()) ||
        !writeAvatar(base / roomTextureFile, pair.texture.data(), pair.texture.size()) ||
        !writeAvatar(base / roomReadyFile, &pair.manifest, sizeof pair.manifest))
        return false;
    // Reached only after all three writes succeeded.
    rememberWritten(base, pair.manifest, verified);
    return true;
}

}  // namespace

bool transferAvatar(const AvatarTransfer& job, const fs::path& root, FileDigests* verified) {
    // Checked before any disk access: both ids must be nonzero, and upload must go with revision 0
    // and only with it. An upload with revision 5 or a download with revision 0 is refused.
    if (job.token == 0 || job.player == 0 || job.upload != (job.revision == 0) || !validAvatarName(job.avatar))
        return false;
    try {
        std::error_code error;
        // The error_code overload makes a missing or unreachable root return false instead of
        // throwing.
        if (root.empty() || !fs::exists(root, error)) return false;
        SkinRequest request{job.token, job.player, job.revision, uint8_t(job.upload ? 1 : 0), {}};
        // validAvatarName already ensured a NUL inside the 40 bytes copied here.
        std::memcpy(request.avatar, job.avatar, sizeof request.avatar);
        if (job.upload) return upload(job, root, request);
        FileDigests files{};
        if (!download(job, root, request, files)) return false;
        if (verified) *verified = files;
        return true;
    } catch (...) {
        return false;
    }
}

uint32_t transferAvatarAsync(void* job) {
    // The unique_ptr frees the job on every return path.
    std::unique_ptr<AvatarTransfer> owned(static_cast<AvatarTransfer*>(job));
    if (!owned) return 1;
    // An empty executableRoot is refused by transferAvatar, giving exit code 1.
    return transferAvatar(*owned, executableRoot()) ? 0 : 1;
}

bool startAvatarTransfer(const AvatarTransfer& job, TransferResult& result) {
    AvatarTransfer* copy = new (std::nothrow) AvatarTransfer(job);
    if (copy == nullptr) return false;
    // Failure is stored and ended cleared before the thread starts, so a poller never sees an
    // earlier job's outcome. The thread stores exitCode before ended, so once ended reads true the
    // code is in place.
    result.exitCode.store(1);
    result.ended.store(false);
    try {
        // result is captured by reference and must outlive the detached thread.
        std::thread([copy, &result] {
            result.exitCode.store(transferAvatarAsync(copy));
            result.ended.store(true);
        }).detach();
        return true;
    } catch (...) {
        // The thread could not be created, so the copy is freed here and nothing runs.
        delete copy;
        result.ended.store(true);
        return false;
    }
}

bool startAvatarTransfer(const AvatarTransfer& job, const fs::path& root, TransferResult& result) {
    AvatarTransfer* copy = new (std::nothrow) AvatarTransfer(job);
    if (copy == nullptr) return false;
    result.exitCode.store(1);
    // The thread writes verified directly, finishing before ended turns true, so it must only be
    // read after that.
    result.verified = FileDigests{};
    result.ended.store(false);
    try {
        // root is captured by value, so the caller's path may go away once this returns.
        std::thread([copy, root, &result] {
            std::unique_ptr<AvatarTransfer> owned(copy);
            result.exitCode.store(transferAvatar(*owned, root, &result.verified) ? 0 : 1);
            result.ended.store(true);
        }).detach();
        return true;
    } catch (...) {
        delete copy;
        result.ended.store(true);
        return false;
    }
}

platform::Socket joinTcp(const platform::SocketAddress& server) { return openSkinConnection(server); }

}  // namespace mp
