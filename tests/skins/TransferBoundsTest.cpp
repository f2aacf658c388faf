// What can hold the plug-in's single skin transfer: a pipe where a cache or avatar file belongs,
// and a room that moves the skin slower than any fair room would. Each transfer here runs on a
// thread of its own and must end by itself; a test that would otherwise hang lets it go and fails.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

#include "SkinShareFixture.h"
#include "platform/RegularFile.h"
#include "skins/AvatarFiles.h"
#include "skins/AvatarTransfer.h"
#include "skins/CacheLayout.h"
#include "skins/Sha.h"
#include "skins/SkinPace.h"
#include "skins/SkinStream.h"

namespace skintest {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t guardMs = 10000;

mp::AvatarTransfer job(platform::SocketAddress server, uint64_t token, uint32_t player, uint32_t revision) {
    mp::AvatarTransfer job{};
    job.server = server;
    job.token = token;
    job.player = player;
    job.upload = revision == 0;
    job.revision = revision;
    avatarName(job.avatar, "Hero.mdl");
    return job;
}

void makeFifo(const fs::path& path) {
    fs::create_directories(path.parent_path());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
}

// Runs work on its own thread and waits up to guardMs for it. Past that, the result is false and,
// if a pipe lies at fifo, its other end is opened, drained and closed again, over and over, so
// that every open, read or write the work blocks on in turn is let go. Without a pipe the wait
// simply goes on until the work ends.
bool endsUnaided(const std::function<void()>& work, const fs::path& fifo = {}) {
    std::atomic<bool> done{false};
    std::thread thread([&] {
        work();
        done.store(true);
    });
    const uint64_t deadline = platform::tickCount() + guardMs;
    while (!done.load() && platform::tickCount() < deadline) platform::sleepMs(2);
    const bool unaided = done.load();
    if (!unaided && !fifo.empty()) {
        std::signal(SIGPIPE, SIG_IGN);  // a writer whose reader went away must not end the test run
        char sink[4096];
        while (!done.load()) {
            int end = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
            for (int i = 0; i < 50 && !done.load(); ++i) {
                while (end >= 0 && read(end, sink, sizeof sink) > 0) {
                }
                platform::sleepMs(2);
            }
            if (end >= 0) close(end);  // a reader waiting for bytes sees the end of the pipe
        }
    }
    thread.join();
    return unaided;
}

// The client pace a test runs under; the plug-in's own is restored afterwards.
struct PaceForTest {
    mp::SkinPace previous;
    explicit PaceForTest(mp::SkinPace pace) : previous(mp::setClientSkinPace(pace)) {}
    ~PaceForTest() { mp::setClientSkinPace(previous); }
};

TEST(TransferPace, DeadlineGrowsWithTheBytesMoved) {
    struct Case {
        mp::SkinPace pace;
        uint64_t moved;
        uint64_t deadline;
    };
    const Case cases[] = {
        {{1000, 500}, 0, 1500},
        {{1000, 500}, 2000, 3500},
        {{4096, 30000}, 64ull << 20, 1000 + 30000 + 16384000},
        {{0, 500}, 0, UINT64_MAX},
    };
    for (const Case& c : cases) {
        mp::PacedSocket link{platform::invalidSocket, c.pace, 1000};
        link.moved = c.moved;
        EXPECT_EQ(mp::paceDeadline(link), c.deadline) << c.moved;
    }
    EXPECT_EQ(mp::currentClientSkinPace().floorBytesPerSecond, mp::clientSkinPace.floorBytesPerSecond);
    EXPECT_EQ(mp::currentClientSkinPace().allowanceMs, mp::clientSkinPace.allowanceMs);
}

// Only a regular file is ever read or written: a pipe is refused at once, without waiting for a
// partner, and neither a pipe nor a device is emptied.
TEST(RegularFiles, PipesAndDevicesAreRefusedWithoutWaiting) {
    TempFolder root;
    const fs::path fifo = root.path / "pipe";
    makeFifo(fifo);
    uint8_t digest[32];
    std::vector<uint8_t> bytes;
    bool results[5] = {true, true, true, true, true};
    EXPECT_TRUE(endsUnaided(
        [&] {
            results[0] = mp::writeAvatar(fifo, "x", 1);
            results[1] = mp::readAvatar(root.path, "pipe", bytes);
            results[2] = mp::hashFile(fifo, 0, digest);
            results[3] = platform::openRegularFile(fifo) != platform::invalidFile;
            results[4] = platform::createRegularFile("/dev/null") != platform::invalidFile;
        },
        fifo));
    for (bool result : results) EXPECT_FALSE(result);
    struct stat status;
    ASSERT_EQ(lstat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "left as it was";

    // The asset manifest is only read, but a pipe in its place must not stall the lookup either.
    const platform::SocketAddress server{platform::loopbackIp, 27920};
    const fs::path manifest = mp::assetManifest(root.path, server);
    makeFifo(manifest);
    char name[40];
    avatarName(name, "Hero.mdl");
    wchar_t model[260], texture[260];
    bool found = true;
    EXPECT_TRUE(endsUnaided([&] { found = mp::cachedAvatarPair(root.path, server, name, model, texture); }, manifest));
    EXPECT_FALSE(found);
}

class TransferBoundsTest : public SkinShareTest {
protected:
    void SetUp() override {
        addPeer(1, 11);
        addPeer(2, 22);
        startShare();
        pair = makePair(0);
        alice.write("ModModels/Hero.mdl", pair.model);
        alice.write("ModModels/Hero.tex", pair.texture);
    }

    // Alice publishes her skin; its revision.
    uint32_t publish() {
        EXPECT_TRUE(mp::transferAvatar(job(share(), 11, 1, 0), alice.path));
        return revisionOf(1, "Hero.mdl");
    }

    TempFolder alice, bob;  // two players' game folders
    mp::AvatarPair pair;
};

// A pipe in each place a transfer writes (and, before an upload, reads) ends the transfer with a
// failure at once; the pipe stays where it was and nothing is marked ready.
TEST_F(TransferBoundsTest, PipeWhereAFileBelongsEndsTheTransfer) {
    const uint32_t revision = publish();
    ASSERT_NE(revision, 0u);
    const fs::path folder = mp::roomAvatarDirectory(22, 1, revision);
    struct Case {
        fs::path pipe;  // relative to the player's folder
        bool upload;
    };
    const Case cases[] = {
        {folder / "model.mdl", false},
        {folder / "texture.tex", false},
        {folder / "ready", false},
        {folder, false},
        {folder.parent_path(), false},
        {"KORVACache", false},
        {"ModModels/Hero.mdl", true},
        {"ModModels/Hero.tex", true},
    };
    for (const Case& c : cases) {
        TempFolder player;
        if (c.upload) {
            player.write("ModModels/Hero.mdl", pair.model);
            player.write("ModModels/Hero.tex", pair.texture);
            fs::remove(player.path / c.pipe);
        }
        makeFifo(player.path / c.pipe);
        const mp::AvatarTransfer transfer = c.upload ? job(share(), 11, 1, 0) : job(share(), 22, 1, revision);
        bool done = true, ready = true;
        EXPECT_TRUE(endsUnaided(
            [&] {
                done = mp::transferAvatar(transfer, player.path);
                ready = mp::roomAvatarReady(player.path, folder);
            },
            player.path / c.pipe))
            << c.pipe;
        EXPECT_FALSE(done) << c.pipe;
        EXPECT_FALSE(ready) << c.pipe;
        struct stat status;
        EXPECT_TRUE(lstat((player.path / c.pipe).c_str(), &status) == 0 && S_ISFIFO(status.st_mode)) << c.pipe;
    }

    // The same through the transfer thread the worker starts: it reports its end.
    TempFolder player;
    makeFifo(player.path / folder / "ready");
    mp::TransferResult result;
    ASSERT_TRUE(endsUnaided(
        [&] {
            if (!mp::startAvatarTransfer(job(share(), 22, 1, revision), player.path, result)) return;
            while (!result.ended.load()) platform::sleepMs(2);
        },
        player.path / folder / "ready"));
    EXPECT_EQ(result.exitCode.load(), 1u);

    // Once the pipe is gone the next attempt completes the folder.
    fs::remove(player.path / folder / "ready");
    EXPECT_TRUE(mp::transferAvatar(job(share(), 22, 1, revision), player.path));
    EXPECT_TRUE(mp::roomAvatarReady(player.path, folder));
}

// A room server speaking the skin exchange at a chosen speed: after the first fastBytes it moves
// stepBytes of the pair every stepMs, sending them on a download and reading them on an upload
// (which it then confirms), for as long as the client stays.
class MeteredRoom {
public:
    MeteredRoom(const mp::AvatarPair& pair, size_t fastBytes, size_t stepBytes, uint32_t stepMs)
        : pair_(pair), fastBytes_(fastBytes), stepBytes_(stepBytes), stepMs_(stepMs) {
        platform::SocketAddress bound;
        if (platform::localAddress(listener_, bound)) address.port = bound.port;
        thread_ = std::thread([this] { serve(); });
    }
    ~MeteredRoom() {
        leave_.store(true);  // what the client sent before it left is not read out at a trickle
        thread_.join();
        platform::closeSocket(listener_);
    }

    platform::SocketAddress address{platform::loopbackIp, 0};

private:
    void serve() {
        platform::SocketAddress from;
        Socket socket = platform::tcpAccept(listener_, guardMs, from);
        if (socket == platform::invalidSocket) return;
        platform::setTimeouts(socket, guardMs, guardMs);
        std::vector<uint8_t> bytes(pair_.model);
        bytes.insert(bytes.end(), pair_.texture.begin(), pair_.texture.end());
        mp::SkinRequest request;
        uint8_t magic[4];
        mp::SkinManifest manifest;
        if (platform::receiveAll(socket, magic, sizeof magic) && platform::receiveAll(socket, &request, sizeof request)) {
            if (request.upload == 0) {
                if (mp::sendManifest(socket, pair_.manifest)) meter(socket, bytes, true);
            } else if (mp::readManifest(socket, manifest) && mp::sendByte(socket, mp::statusSendPair) &&
                       meter(socket, bytes, false)) {
                mp::sendByte(socket, mp::statusStored);
            }
        }
        platform::closeSocket(socket);
    }

    bool meter(Socket socket, std::vector<uint8_t>& bytes, bool sending) {
        size_t done = 0;
        while (done < bytes.size() && !leave_.load()) {
            size_t want = done < fastBytes_ ? fastBytes_ - done : stepBytes_;
            if (want > bytes.size() - done) want = bytes.size() - done;
            if (sending ? !platform::sendAll(socket, bytes.data() + done, want)
                        : !platform::receiveAll(socket, bytes.data() + done, want))
                return false;
            done += want;
            if (done > fastBytes_) platform::sleepMs(stepMs_);
        }
        return done == bytes.size();
    }

    const mp::AvatarPair& pair_;
    size_t fastBytes_, stepBytes_;
    uint32_t stepMs_;
    Socket listener_ = platform::tcpListen(platform::loopbackIp, 0, 4);
    std::atomic<bool> leave_{false};
    std::thread thread_;
};

// Under a pace scaled down from the plug-in's (so that a second stands for hours), rooms that keep
// to the floor finish, and rooms that fall behind it end long before their per-call limits or the
// end of the pair would have let them go.
TEST_F(TransferBoundsTest, SlowRoomsFinishAndTricklingRoomsEnd) {
    const size_t total = pair.model.size() + pair.texture.size();
    // The fair rooms here need about 1.5 s for the pair, three times the allowance, and go at three
    // times the floor (a loaded machine may stretch their steps); the trickling ones at a tenth.
    const uint32_t floor = uint32_t(total / 1.5 / 3);
    const PaceForTest pace({floor, 500});
    const size_t fairStep = size_t(floor * 3.0 / 20);  // every 50 ms
    const size_t trickleStep = size_t(floor / 10.0 / 20) + 1;
    struct Case {
        const char* what;
        bool upload;
        size_t fastBytes, stepBytes;
        bool finishes;
    };
    const Case cases[] = {
        {"slow download", false, 0, fairStep, true},
        {"slow upload", true, 0, fairStep, true},
        {"trickled download", false, 0, trickleStep, false},
        {"download that trickles after a fast start", false, total / 3, trickleStep, false},
        {"trickled upload", true, 0, trickleStep, false},
    };
    uint32_t revision = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder player;
        if (c.upload) {
            player.write("ModModels/Hero.mdl", pair.model);
            player.write("ModModels/Hero.tex", pair.texture);
        }
        MeteredRoom room(pair, c.fastBytes, c.stepBytes, 50);
        const mp::AvatarTransfer transfer = job(room.address, 22, 1, c.upload ? 0 : ++revision);
        bool done = !c.finishes;
        EXPECT_TRUE(endsUnaided([&] { done = mp::transferAvatar(transfer, player.path); }));
        EXPECT_EQ(done, c.finishes);
        if (!c.upload) {
            EXPECT_EQ(mp::roomAvatarReady(player.path, mp::roomAvatarDirectory(22, 1, revision)), c.finishes);
            if (!c.finishes) {
                EXPECT_FALSE(fs::exists(player.path / "KORVACache")) << "nothing written";
            }
        }
    }
}

}  // namespace
}  // namespace skintest
