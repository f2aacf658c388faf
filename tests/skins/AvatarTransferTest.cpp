// The plug-in's transfer job: preconditions, uploads from ModModels and from the host's asset
// paths, downloads into the room avatar folder, and what it leaves behind when something fails.
#include <cstring>
#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "SkinShareFixture.h"
#include "platform/PathState.h"
#include "platform/Random.h"
#include "protocol/Sequence.h"
#include "skins/AvatarFiles.h"
#include "skins/AvatarTransfer.h"
#include "skins/CacheLayout.h"
#include "skins/LocalPaths.h"
#include "skins/SkinStream.h"

namespace skintest {
namespace {

namespace fs = std::filesystem;

void copyWide(char16_t (&out)[260], const std::u16string& text) {
    // Zero-filling the whole buffer first leaves every copied text shorter than the buffer
    // terminated.
    std::fill(std::begin(out), std::end(out), u'\0');
    std::copy(text.begin(), text.end(), out);
}

mp::AvatarTransfer job(platform::SocketAddress server, uint64_t token, uint32_t player, uint32_t revision,
                       const char* avatar = "Hero.mdl") {
    // Value-initialising the job leaves every field not set here zeroed, including both host paths
    // and the expected manifest.
    mp::AvatarTransfer job{};
    job.server = server;
    job.token = token;
    job.player = player;
    // A revision of 0 marks an upload; anything else is a download of that revision.
    job.upload = revision == 0;
    job.revision = revision;
    avatarName(job.avatar, avatar);
    return job;
}

void writePair(const TempFolder& folder, const fs::path& model, const fs::path& texture, const mp::AvatarPair& pair) {
    folder.write(model, pair.model);
    folder.write(texture, pair.texture);
}

// A listening socket that no one serves: a transfer that connects leaves a connection waiting.
struct Doorbell {
    // Port 0 lets the system choose a free port; nothing ever serves this socket.
    Socket listener = platform::tcpListen(platform::loopbackIp, 0, 4);
    platform::SocketAddress address{platform::loopbackIp, 0};
    Doorbell() {
        platform::SocketAddress bound;
        // Reads back the port the system chose so jobs can be pointed at it.
        if (platform::localAddress(listener, bound)) address.port = bound.port;
    }
    ~Doorbell() { platform::closeSocket(listener); }
    bool rang() {
        platform::SocketAddress from;
        // A zero timeout only checks for a connection already waiting, so the call does not block.
        Socket socket = platform::tcpAccept(listener, 0, from);
        platform::closeSocket(socket);
        // True only when a transfer connected, which the refusal tests treat as a failure.
        return socket != platform::invalidSocket;
    }
};

TEST(AvatarFiles, HostAssetPaths) {
    struct Case {
        std::u16string path;
        const char* extension;
        const char* relative;  // null: refused
    };
    // A path is accepted only when the file lies directly in a folder named GLOBAL in any
    // capitals, its extension matches the one asked for without regard to case, and the path is
    // relative with no empty, dot-dot or wildcard parts; backslashes come back as slashes and the
    // text is converted from UTF-16 to UTF-8.
    const Case cases[] = {
        {u"GLOBAL/Player.mdl", ".mdl", "GLOBAL/Player.mdl"},
        {u"GLOBAL\\Player.tex", ".tex", "GLOBAL/Player.tex"},
        {u"global/Player.MDL", ".mdl", "global/Player.MDL"},
        {u"models/Global/Player.mdl", ".mdl", "models/Global/Player.mdl"},
        {u"GLOBAL/Pl\u00e4yer.mdl", ".mdl", "GLOBAL/Pl\xc3\xa4yer.mdl"},
        {u"GLOBAL/sub/Player.mdl", ".mdl", nullptr},
        {u"Player.mdl", ".mdl", nullptr},
        {u"GLOBALS/Player.mdl", ".mdl", nullptr},
        {u"GLOBAL/Player.tex", ".mdl", nullptr},
        {u"GLOBAL/Player.mdl.bak", ".mdl", nullptr},
        {u"GLOBAL/../Player.mdl", ".mdl", nullptr},
        {u"GLOBAL//Player.mdl", ".mdl", nullptr},
        {u"/GLOBAL/Player.mdl", ".mdl", nullptr},
        {u"C:\\Game\\GLOBAL\\Player.mdl", ".mdl", nullptr},
        {u"GLOBAL/Pla?er.mdl", ".mdl", nullptr},
        {u"GLOBAL/\xd800.mdl", ".mdl", nullptr},  // unpaired surrogate
        {u"", ".mdl", nullptr},
    };
    for (const Case& c : cases) {
        char16_t path[260];
        copyWide(path, c.path);
        fs::path relative;
        bool accepted = mp::hostAssetPath(path, c.extension, relative);
        EXPECT_EQ(accepted, c.relative != nullptr) << c.relative;
        // The relative path is compared only when it was accepted and a value is expected.
        if (accepted && c.relative) {
            EXPECT_EQ(relative.generic_string(), c.relative);
        }
    }
    char16_t full[260];
    // A buffer filled to its end has no terminator at all and must be refused instead of read past
    // its end.
    std::fill(std::begin(full), std::end(full), u'a');
    fs::path relative;
    EXPECT_FALSE(mp::hostAssetPath(full, ".mdl", relative)) << "no terminator";
}

TEST(AvatarFiles, ReadAndWriteRefuseLinksAndSizes) {
    TempFolder root, elsewhere;
    std::vector<uint8_t> bytes;
    root.write("ModModels/ok.mdl", std::string("abc"));
    root.write("ModModels/empty.mdl", std::string());
    elsewhere.write("real.mdl", std::string("outside"));
    fs::create_symlink(elsewhere.path / "real.mdl", root.path / "ModModels/linked.mdl");
    fs::create_directory_symlink(elsewhere.path, root.path / "Linked");
    struct Case {
        const char* relative;
        bool read;
    };
    // Only a regular, non-empty file reached without links and without dot-dot parts can be read;
    // an empty file, a linked file, a file below a linked folder, a missing file and a folder are
    // all refused.
    const Case cases[] = {
        {"ModModels/ok.mdl", true},        {"ModModels/empty.mdl", false}, {"ModModels/linked.mdl", false},
        {"Linked/real.mdl", false},        {"ModModels/missing.mdl", false}, {"ModModels", false},
        {"ModModels/../ModModels/ok.mdl", false},
    };
    for (const Case& c : cases) EXPECT_EQ(mp::readAvatar(root.path, c.relative, bytes), c.read) << c.relative;
    ASSERT_TRUE(mp::readAvatar(root.path, "ModModels/ok.mdl", bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{'a', 'b', 'c'}));

    // One byte over 32 MiB is refused without being read.
    std::ofstream(root.path / "ModModels/huge.mdl").close();
    // Resizing creates a file one byte over the limit without writing its content, so the size
    // check alone decides.
    fs::resize_file(root.path / "ModModels/huge.mdl", mp::maxSkinFileSize + 1);
    EXPECT_FALSE(mp::readAvatar(root.path, "ModModels/huge.mdl", bytes));

    // Writing through a link is refused and leaves the file it points to unchanged.
    EXPECT_FALSE(mp::writeAvatar(root.path / "ModModels/linked.mdl", "x", 1));
    EXPECT_EQ(std::ifstream(elsewhere.path / "real.mdl").rdbuf()->sgetc(), 'o') << "the link's target is untouched";
    // Writing two bytes over a three-byte file leaves two bytes, so writeAvatar replaces the
    // file's content.
    EXPECT_TRUE(mp::writeAvatar(root.path / "ModModels/ok.mdl", "xy", 2));
    EXPECT_EQ(fs::file_size(root.path / "ModModels/ok.mdl"), 2u) << "replaced, not appended";
    // A folder cannot be written as a file.
    EXPECT_FALSE(mp::writeAvatar(root.path / "ModModels", "x", 1));

    // Creates each missing level of a/b/c below the root.
    EXPECT_TRUE(mp::makeRealFolders(root.path, "a/b/c"));
    EXPECT_TRUE(mp::makeRealFolders(root.path, "a/b/c")) << "existing levels are fine";
    // A level reached through a link is refused, and nothing is created in the link's target.
    EXPECT_FALSE(mp::makeRealFolders(root.path, "Linked/b"));
    EXPECT_FALSE(fs::exists(elsewhere.path / "b"));
    EXPECT_FALSE(mp::makeRealFolders(root.path, "ModModels/ok.mdl/c")) << "a file on the way";
}

class AvatarTransferTest : public SkinShareTest {
protected:
    // Players 1 and 2 are registered and the share is running; alice's game folder holds avatar
    // pair 0 as ModModels/Hero.mdl and Hero.tex.
    void SetUp() override {
        addPeer(1, 11);
        addPeer(2, 22);
        startShare();
        pair = makePair(0);
        writePair(alice, "ModModels/Hero.mdl", "ModModels/Hero.tex", pair);
    }

    bool ready(const TempFolder& folder, uint64_t token, uint32_t player, uint32_t revision) {
        // A room folder is identified by the token, the player and the revision together.
        return mp::roomAvatarReady(folder.path, mp::roomAvatarDirectory(token, player, revision));
    }

    TempFolder alice, bob;  // two players' game folders
    mp::AvatarPair pair;
};

TEST_F(AvatarTransferTest, UploadThenDownloadIntoAReadyRoomFolder) {
    mp::AvatarTransfer upload = job(share(), 11, 1, 0);
    // With expected set, the upload first checks that the files on disk still match the manifest
    // the game loaded.
    upload.expected = pair.manifest;
    ASSERT_TRUE(mp::transferAvatar(upload, alice.path));
    const uint32_t revision = revisionOf(1, "Hero.mdl");
    ASSERT_NE(revision, 0u);

    // The download fills verified with the digests of the files it wrote.
    mp::FileDigests verified{};
    // Bob downloads player 1's avatar with his own token 22.
    ASSERT_TRUE(mp::transferAvatar(job(share(), 22, 1, revision), bob.path, &verified));
    ASSERT_TRUE(ready(bob, 22, 1, revision));
    const fs::path folder = bob.path / mp::roomAvatarDirectory(22, 1, revision);
    // The digests of both files as they lie on disk come back, so the game need not read them.
    auto knowsBoth = [&](mp::FileDigests known) {
        // stampFile records a file's identity on disk together with its expected size, and
        // recallDigest looks that identity up in the digests the transfer returned.
        mp::platform::FileStamp model{}, texture{};
        uint8_t modelDigest[32], textureDigest[32];
        return mp::stampFile(folder / "model.mdl", pair.model.size(), model) &&
               mp::stampFile(folder / "texture.tex", pair.texture.size(), texture) &&
               mp::recallDigest(known, model, modelDigest) && mp::recallDigest(known, texture, textureDigest) &&
               std::memcmp(modelDigest, pair.manifest.modelDigest, 32) == 0 &&
               std::memcmp(textureDigest, pair.manifest.textureDigest, 32) == 0;
    };
    EXPECT_TRUE(knowsBoth(verified));
    std::vector<uint8_t> model;
    ASSERT_TRUE(mp::readAvatar(folder, "model.mdl", model));
    EXPECT_EQ(model, pair.model);
    // The ready marker holds a copy of the manifest.
    EXPECT_EQ(fs::file_size(folder / "ready"), sizeof(mp::SkinManifest));

    char avatar[40];
    avatarName(avatar, "Hero.mdl");
    wchar_t modelPath[260], texturePath[260];
    // roomAvatarPaths finds both files of a ready folder for the given name.
    EXPECT_TRUE(mp::roomAvatarPaths(bob.path, 22, 1, revision, avatar, modelPath, texturePath));

    // A ready folder is never fetched again; an altered one is no longer ready.
    mp::stopAssetServers();
    mp::FileDigests checked{};
    // A ready folder is accepted offline and still reports the digests of both files.
    EXPECT_TRUE(mp::transferAvatar(job(share(), 22, 1, revision), bob.path, &checked));
    EXPECT_TRUE(knowsBoth(checked));
    // The texture is overwritten with the same number of zero bytes, so the folder stops being
    // ready even though both sizes still match.
    bob.write(fs::relative(folder / "texture.tex", bob.path), std::vector<uint8_t>(pair.texture.size(), 0));
    EXPECT_FALSE(ready(bob, 22, 1, revision));
    EXPECT_FALSE(mp::roomAvatarPaths(bob.path, 22, 1, revision, avatar, modelPath, texturePath));
    EXPECT_FALSE(mp::transferAvatar(job(share(), 22, 1, revision), bob.path)) << "no server to fetch it again";
}

TEST_F(AvatarTransferTest, UploadOfTheHostPlayerSkinFromItsAssetPaths) {
    // The host player's files lie under GLOBAL with their own content.
    writePair(alice, "GLOBAL/Player.mdl", "GLOBAL/Player.tex", makePair(1));
    mp::AvatarTransfer upload = job(share(), 11, 1, 0, "Player.mdl");
    // The model path uses a backslash and the texture path a slash; both forms are accepted.
    copyWide(upload.modelPath, u"GLOBAL\\Player.mdl");
    copyWide(upload.texturePath, u"GLOBAL/Player.tex");
    ASSERT_TRUE(mp::transferAvatar(upload, alice.path));
    EXPECT_NE(revisionOf(1, "Player.mdl"), 0u);
}

TEST_F(AvatarTransferTest, JobsRefusedBeforeAnyConnection) {
    Doorbell door;
    writePair(alice, "Assets/Player.mdl", "Assets/Player.tex", pair);
    writePair(alice, "GLOBAL/Player.mdl", "GLOBAL/Player.tex", pair);
    mp::SkinManifest older = pair.manifest;
    // Flipping one bit of the expected texture digest makes the files on disk no longer match what
    // the game is said to have loaded.
    older.textureDigest[31] ^= 1;
    struct Case {
        const char* what;
        std::function<void(mp::AvatarTransfer&)> change;
        const TempFolder* root;
    };
    const Case cases[] = {
        {"token 0", [](mp::AvatarTransfer& j) { j.token = 0; }, &alice},
        {"player 0", [](mp::AvatarTransfer& j) { j.player = 0; }, &alice},
        {"upload with a revision", [](mp::AvatarTransfer& j) { j.revision = 4; }, &alice},
        {"download without a revision", [](mp::AvatarTransfer& j) { j.upload = false; }, &alice},
        {"texture name", [](mp::AvatarTransfer& j) { avatarName(j.avatar, "Hero.tex"); }, &alice},
        {"name without terminator", [](mp::AvatarTransfer& j) { std::memset(j.avatar, 'a', 40); }, &alice},
        {"avatar not in ModModels", [](mp::AvatarTransfer& j) { avatarName(j.avatar, "Gone.mdl"); }, &alice},
        {"files changed since loading", [&](mp::AvatarTransfer& j) { j.expected = older; }, &alice},
        {"host paths outside GLOBAL",
         [](mp::AvatarTransfer& j) {
             copyWide(j.modelPath, u"Assets/Player.mdl");
             copyWide(j.texturePath, u"Assets/Player.tex");
         },
         &alice},
        {"host texture path missing",
         [](mp::AvatarTransfer& j) { copyWide(j.modelPath, u"GLOBAL/Player.mdl"); },
         &alice},
        {"host paths swapped",
         [](mp::AvatarTransfer& j) {
             copyWide(j.modelPath, u"GLOBAL/Player.tex");
             copyWide(j.texturePath, u"GLOBAL/Player.mdl");
         },
         &alice},
        {"no game folder", [](mp::AvatarTransfer&) {}, nullptr},
    };
    for (const Case& c : cases) {
        // Each job points at the doorbell, so any connection attempt would show up there.
        mp::AvatarTransfer j = job(door.address, 11, 1, 0);
        c.change(j);
        EXPECT_FALSE(mp::transferAvatar(j, c.root ? c.root->path : alice.path / "missing")) << c.what;
        // Every one of these jobs must fail before connecting.
        EXPECT_FALSE(door.rang()) << c.what;
    }
}

TEST_F(AvatarTransferTest, DownloadOfAReadyFolderStaysOffline) {
    Doorbell door;
    ASSERT_TRUE(mp::transferAvatar(job(share(), 11, 1, 0), alice.path));
    const uint32_t revision = revisionOf(1, "Hero.mdl");
    ASSERT_TRUE(mp::transferAvatar(job(share(), 22, 1, revision), bob.path));
    // Once bob's folder is ready, a download aimed at a socket no one serves still succeeds,
    // because it never connects.
    EXPECT_TRUE(mp::transferAvatar(job(door.address, 22, 1, revision), bob.path));
    EXPECT_FALSE(door.rang());
}

TEST_F(AvatarTransferTest, UnsharedRevisionWritesNothing) {
    ASSERT_TRUE(mp::transferAvatar(job(share(), 11, 1, 0), alice.path));
    // Advancing past the published revision names a revision the server does not share.
    const uint32_t revision = mp::advanceSequence(revisionOf(1, "Hero.mdl"));
    EXPECT_FALSE(mp::transferAvatar(job(share(), 22, 1, revision), bob.path));
    // Not even the cache folder is created when the server has nothing to send.
    EXPECT_FALSE(fs::exists(bob.path / "KORVACache"));
}

TEST_F(AvatarTransferTest, FailedTextureWriteLeavesTheFolderUnready) {
    ASSERT_TRUE(mp::transferAvatar(job(share(), 11, 1, 0), alice.path));
    const uint32_t revision = revisionOf(1, "Hero.mdl");
    const fs::path folder = bob.path / mp::roomAvatarDirectory(22, 1, revision);
    // A folder in place of the texture file makes writing it fail after the model was written.
    fs::create_directories(folder / "texture.tex");  // cannot be written as a file
    EXPECT_FALSE(mp::transferAvatar(job(share(), 22, 1, revision), bob.path));
    // The model stays in place, but the ready marker is never written.
    EXPECT_TRUE(fs::exists(folder / "model.mdl"));
    EXPECT_FALSE(fs::exists(folder / "ready"));
    EXPECT_FALSE(ready(bob, 22, 1, revision));

    // Once the obstacle is gone the next download completes the same folder.
    fs::remove(folder / "texture.tex");
    // The retry writes the texture and the marker into the same folder and completes it.
    EXPECT_TRUE(mp::transferAvatar(job(share(), 22, 1, revision), bob.path));
    EXPECT_TRUE(ready(bob, 22, 1, revision));
}

TEST_F(AvatarTransferTest, CacheReachedThroughALinkIsRefused) {
    ASSERT_TRUE(mp::transferAvatar(job(share(), 11, 1, 0), alice.path));
    const uint32_t revision = revisionOf(1, "Hero.mdl");
    TempFolder elsewhere;
    // Bob's cache folder is a link to another folder.
    fs::create_directory_symlink(elsewhere.path, bob.path / "KORVACache");
    EXPECT_FALSE(mp::transferAvatar(job(share(), 22, 1, revision), bob.path));
    // The refused download wrote nothing into the link's target.
    EXPECT_TRUE(fs::is_empty(elsewhere.path));
}

// The exchange an upload speaks, seen from a server that already holds the pair.
TEST(AvatarTransferWire, StatusTwoEndsTheUploadWithoutFileBytes) {
    TempFolder alice;
    const mp::AvatarPair pair = makePair(2);
    writePair(alice, "ModModels/Hero.mdl", "ModModels/Hero.tex", pair);
    Socket listener = platform::tcpListen(platform::loopbackIp, 0, 4);
    platform::SocketAddress bound;
    ASSERT_TRUE(platform::localAddress(listener, bound));

    std::string received, afterStatus;
    std::thread server([&] {
        platform::SocketAddress from;
        Socket socket = platform::tcpAccept(listener, 10000, from);
        platform::setTimeouts(socket, 10000, 10000);
        // Four bytes for the opening magic, then the request and the manifest as stored
        // structures.
        received.resize(4 + sizeof(mp::SkinRequest) + sizeof(mp::SkinManifest));
        if (platform::receiveAll(socket, received.data(), received.size()) && mp::sendByte(socket, 2))
            afterStatus = readToEnd(socket);
        platform::closeSocket(socket);
    });
    // Every byte of the token differs, so a difference in byte order or layout would fail the
    // comparison below.
    EXPECT_TRUE(mp::transferAvatar(job({platform::loopbackIp, bound.port}, 0x0102030405060708ull, 9, 0), alice.path));
    server.join();
    platform::closeSocket(listener);

    const std::string expected = requestBytes(skinRequest(0x0102030405060708ull, 9, 0)) + manifestBytes(pair.manifest);
    // The upload sent exactly these bytes, with the manifest computed from the files in alice's
    // ModModels.
    EXPECT_EQ(received, expected);
    // After status 2 the client sent no file bytes and closed.
    EXPECT_EQ(afterStatus.size(), 0u);
}

TEST(AvatarTransferThread, ReportsItsExitCode) {
    // A download of a folder already ready below the program's own folder succeeds offline.
    const fs::path root = mp::executableRoot();
    ASSERT_FALSE(root.empty());
    uint64_t token = 0;
    // A random token keeps this folder from colliding with others below the program's folder.
    platform::randomBytes(&token, sizeof token);
    // Setting the low bit guarantees a nonzero token, since token 0 is refused.
    token |= 1;
    const mp::AvatarPair pair = makePair(4);
    const fs::path folder = root / mp::roomAvatarDirectory(token, 3, 5);
    fs::create_directories(folder);
    ASSERT_TRUE(mp::writeAvatar(folder / "model.mdl", pair.model.data(), pair.model.size()));
    ASSERT_TRUE(mp::writeAvatar(folder / "texture.tex", pair.texture.data(), pair.texture.size()));
    // The ready marker holds the manifest, as a completed download leaves it.
    ASSERT_TRUE(mp::writeAvatar(folder / "ready", &pair.manifest, sizeof pair.manifest));

    struct Case {
        const char* what;
        mp::AvatarTransfer job;
        uint32_t exitCode;
    };
    const Case cases[] = {
        {"ready folder", job({platform::loopbackIp, 1}, token, 3, 5), 0},
        {"bad job", job({platform::loopbackIp, 1}, 0, 3, 5), 1},
    };
    for (const Case& c : cases) {
        mp::TransferResult result;
        // The transfer runs on another thread; the loop below polls result.ended for at most ten
        // seconds.
        ASSERT_TRUE(mp::startAvatarTransfer(c.job, result)) << c.what;
        const uint64_t deadline = platform::tickCount() + 10000;
        while (!result.ended.load() && platform::tickCount() < deadline) platform::sleepMs(1);
        EXPECT_TRUE(result.ended.load()) << c.what;
        EXPECT_EQ(result.exitCode.load(), c.exitCode) << c.what;
    }
    // A null job is rejected with exit code 1.
    EXPECT_EQ(mp::transferAvatarAsync(nullptr), 1u);
    std::error_code ignored;
    // Clean-up takes an error code so a failed removal does not throw and fail the test.
    fs::remove_all(root / "KORVACache" / "avatars" / std::to_string(token), ignored);
    fs::remove(root / "KORVACache" / "avatars", ignored);  // only when nothing else lies there
    fs::remove(root / "KORVACache", ignored);
}

}  // namespace
}  // namespace skintest
