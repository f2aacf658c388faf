// Skin sharing: a 2 x 32 MiB pair published and fetched over loopback (the wire exchange alone,
// and the plug-in's whole transfer job with its file reads and writes), and the peak memory of a
// real KRVServer holding eight different 64 MiB pairs.
#include <benchmark/benchmark.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>

#include "assets/TempFolder.h"
#include "platform/Clock.h"
#include "platform/Net.h"
#include "skins/AssetSync.h"
#include "skins/AvatarPeers.h"
#include "skins/AvatarTransfer.h"
#include "skins/LocalPaths.h"
#include "skins/SkinExchange.h"
#include "support/ArchiveBuilder.h"
#include "support/ChildProcess.h"
#include "support/RoomClient.h"

namespace {

namespace platform = mp::platform;
// A mebibyte is 1,048,576 bytes, so each file is 33,554,432 bytes and a model and texture pair is
// 64 MiB.
constexpr uint32_t mebibyte = 1u << 20;
constexpr uint32_t fileSize = 32 * mebibyte;

// An archive grown to exactly 32 MiB with unexamined padding; variant marks one padding byte.
template <class Spec, class Build>
std::vector<uint8_t> fullSize(Spec spec, Build build, uint8_t variant) {
    // The first build only measures the archive; the padding is then set to the shortfall. For
    // example, a 3,000-byte archive gets 33,551,432 bytes of padding before the second build.
    spec.padding = fileSize - uint32_t(build(spec).bytes.size());
    auto archive = build(spec);
    // Writing the variant into the last byte before dataEnd makes pairs built with different
    // variants differ in content. The server benchmark relies on this when it publishes variants
    // 10 to 17.
    archive.bytes[archive.dataEnd - 1] = variant;
    return std::move(archive.bytes);
}

mp::AvatarPair largePair(uint8_t variant) {
    mp::AvatarPair pair;
    pair.model = fullSize(mp::test::ModelSpec{}, [](const auto& s) { return mp::test::buildModel(s); }, variant);
    pair.texture = fullSize(mp::test::TextureSpec{}, [](const auto& s) { return mp::test::buildTexture(s); }, variant);
    // If describePair fails, the manifest is left empty; BM_UploadAndDownloadPair then skips
    // through its validManifest check.
    if (!mp::describePair(pair, pair.manifest)) pair.manifest = {};
    return pair;
}

mp::SkinRequest request(uint64_t token, uint32_t player, uint32_t revision) {
    // Revision 0, used for uploads, sets the fourth field to 1. Any other revision, used for
    // downloads, sets it to 0.
    return mp::SkinRequest{token, player, revision, uint8_t(revision == 0 ? 1 : 0), "Hero.mdl"};
}

uint32_t revisionOf(uint32_t player) {
    // The name is copied into a zero-filled 40-byte array before the player's published revision
    // is asked for.
    const char avatar[40] = "Hero.mdl";
    return mp::publishedAvatarRevision(player, avatar);
}

// Player 1 publishes the pair (the server takes every byte: nothing is held before) and player 2
// fetches it; the server streams it from memory.
void BM_UploadAndDownloadPair(benchmark::State& state) {
    // The 64 MiB pair is built once, outside the timed loop, so generating it is never measured.
    const mp::AvatarPair pair = largePair(1);
    TempFolder root;
    uint16_t port = 0;
    // The call fills in port, and every connection below uses that port.
    if (!mp::validManifest(pair.manifest) || !mp::startAssetServerAt(root.path, 0, platform::loopbackIp, true, &port)) {
        state.SkipWithError("no pair or no share");
        return;
    }
    const platform::SocketAddress share{platform::loopbackIp, port};
    // Player 2 is registered once with token 22 and only downloads. Player 1 uploads with token
    // 11.
    mp::registerAvatarPeer(2, 22, platform::loopbackIp);
    for (auto _ : state) {
        state.PauseTiming();
        // Player 1 is registered again before each upload, with timing paused, so only the two
        // exchanges are timed.
        mp::unregisterAvatarPeer(1);
        mp::registerAvatarPeer(1, 11, platform::loopbackIp);
        state.ResumeTiming();
        platform::Socket socket = mp::openSkinConnection(share);
        // Upload and download use separate connections, each closed before the next opens.
        bool ok = mp::uploadSkin(socket, request(11, 1, 0), pair);
        platform::closeSocket(socket);
        mp::AvatarPair fetched;
        socket = mp::openSkinConnection(share);
        // The short-circuit means a failed upload skips the download.
        ok = ok && mp::downloadSkin(socket, request(22, 1, revisionOf(1)), fetched);
        platform::closeSocket(socket);
        if (!ok) state.SkipWithError("transfer failed");
    }
    // Both directions are counted: 2 × 64 MiB = 128 MiB per iteration, which gives the
    // bytes-per-second figure.
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * int64_t(pair.model.size() + pair.texture.size()));
    mp::stopAssetServers();
    mp::unregisterAvatarPeer(1);
    mp::unregisterAvatarPeer(2);
}
BENCHMARK(BM_UploadAndDownloadPair)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same through the plug-in's transfer jobs: read and check the files, upload; download,
// check, and write the room avatar folder.
void BM_TransferJobs(benchmark::State& state) {
    // The server share, the uploading player's game folder (alice) and the downloading player's
    // game folder (bob) are kept apart.
    TempFolder server, alice, bob;
    const mp::AvatarPair pair = largePair(2);
    // The upload job reads the pair from alice's ModModels folder, not from memory.
    alice.write("ModModels/Hero.mdl", pair.model);
    alice.write("ModModels/Hero.tex", pair.texture);
    uint16_t port = 0;
    if (!mp::startAssetServerAt(server.path, 0, platform::loopbackIp, true, &port)) {
        state.SkipWithError("no share");
        return;
    }
    mp::registerAvatarPeer(2, 22, platform::loopbackIp);
    // The upload job is built once and reused. The download job is rebuilt each iteration because
    // it carries revisionOf(1), read after that iteration's upload.
    mp::AvatarTransfer upload{{platform::loopbackIp, port}, 11, 1, true, "Hero.mdl", 0, pair.manifest, {}, {}};
    for (auto _ : state) {
        state.PauseTiming();
        mp::unregisterAvatarPeer(1);
        mp::registerAvatarPeer(1, 11, platform::loopbackIp);
        // Removing bob's KORVACache folder with timing paused makes every timed download start
        // from the same state.
        std::filesystem::remove_all(bob.path / "KORVACache");
        state.ResumeTiming();
        bool ok = mp::transferAvatar(upload, alice.path);
        mp::AvatarTransfer download{{platform::loopbackIp, port}, 22, 1, false, "Hero.mdl", revisionOf(1), {}, {}, {}};
        ok = ok && mp::transferAvatar(download, bob.path);
        if (!ok) state.SkipWithError("transfer failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * int64_t(pair.model.size() + pair.texture.size()));
    mp::stopAssetServers();
    mp::unregisterAvatarPeer(1);
    mp::unregisterAvatarPeer(2);
}
BENCHMARK(BM_TransferJobs)->Unit(benchmark::kMillisecond)->UseRealTime();

// A "Vm...:   N kB" line of /proc/PID/status, in MiB.
double statusMiB(int pid, const std::string& key) {
    // Reads /proc/PID/status (Linux only). rfind with position 0 is a prefix test. std::stod skips
    // the spaces and stops at " kB", so "VmRSS:   65536 kB" gives 64.0. The function returns -1
    // when the key or the file is absent.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0;
    return -1;
}

// Eight players each publish a different 64 MiB pair to a real KRVServer, then each publishes
// another player's pair again (deduplicated: no file bytes, no new copy).
void BM_ServerPeakMemory(benchmark::State& state) {
    // Each iteration starts its own server process, and Iterations(1) runs it exactly once.
    for (auto _ : state) {
        mp::test::ChildProcess server;
        const uint16_t port = mp::test::freeLoopbackPort();
        const std::string program = (mp::executableRoot() / "KRVServer").string();
        if (!mp::test::spawnChild(server, program, {"--lan", "--share", "--port", std::to_string(port)}) ||
            !mp::test::waitForOutput(server, "players\n", 5000)) {
            state.SkipWithError("no server");
            return;
        }
        platform::sleepMs(100);
        const platform::SocketAddress share{platform::loopbackIp, port};
        std::deque<mp::test::RoomClient> clients;
        bool ok = true;
        // A deque keeps references to earlier clients valid while more are emplaced. The loop
        // stops at the first client that fails to open or whose joinRoom does not return 4.
        for (int i = 0; i < 8 && ok; ++i) {
            clients.emplace_back();
            ok = mp::test::openClient(clients.back(), share, ("Player" + std::to_string(i)).c_str()) &&
                 mp::test::joinRoom(clients.back(), nullptr, 3000) == 4;
        }
        // The idle figure is resident memory with eight players joined and nothing yet published.
        const double idle = statusMiB(server.pid, "VmRSS");
        // Each call builds a fresh 64 MiB pair, so the benchmark process holds at most one pair at
        // a time.
        auto publish = [&](int player, uint8_t variant) {
            const mp::AvatarPair pair = largePair(variant);
            platform::Socket socket = mp::openSkinConnection(share);
            bool done = mp::uploadSkin(socket, request(clients[player].token, clients[player].id, 0), pair);
            platform::closeSocket(socket);
            for (auto& c : clients) mp::test::sendState(c, mp::test::activePose(0, 0, 0, 0));
            return done;
        };
        for (int i = 0; i < 8 && ok; ++i) ok = publish(i, uint8_t(10 + i));
        // VmHWM is the process's peak resident size, read after the eight distinct pairs are in.
        const double afterEight = statusMiB(server.pid, "VmHWM");
        // Each player now publishes the next player's variant. Player 7 gets 10 + 0 = 10, which is
        // player 0's first pair, so every pair sent is already held.
        for (int i = 0; i < 8 && ok; ++i) ok = publish(i, uint8_t(10 + (i + 1) % 8));
        state.counters["idle_MiB"] = idle;
        state.counters["peak_MiB"] = afterEight;
        state.counters["peak_after_dedup_MiB"] = statusMiB(server.pid, "VmHWM");
        state.counters["rss_MiB"] = statusMiB(server.pid, "VmRSS");
        for (auto& c : clients) mp::test::closeClient(c);
        mp::test::stopChild(server);
        // Clients and the server are closed before the skip, so a failed run leaves no process
        // behind.
        if (!ok) state.SkipWithError("a player could not publish");
    }
}
BENCHMARK(BM_ServerPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
