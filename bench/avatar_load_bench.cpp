// Preparing a 32 MiB avatar pair with a compressed texture for the game (read both files, check
// them, describe them, expand and check the texture) side by side with the floor of that work: the
// same reads, one inflate of the same stream and one SHA-256 pass over the same bytes. And the
// game's frame while a room skin download completes beside seven replicas in room skins.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "avatars/AvatarLoad.h"
#include "avatars/AvatarLoadTexture.h"
#include "client/scene/SceneState.h"
#include "client/shell/Config.h"
#include "client/shell/Install.h"
#include "client/shell/MenuFrame.h"
#include "client/shell/MenuState.h"
#include "client/shell/Worker.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/FileBuffer.h"
#include "sim/game/Game.h"
#include "skins/AssetSync.h"
#include "skins/AvatarPair.h"
#include "skins/AvatarPeers.h"
#include "skins/CacheLayout.h"
#include "skins/Sha.h"
#include "skins/SkinExchange.h"
#include "skins/SkinManifest.h"
#include "support/ArchiveBuilder.h"

namespace {

namespace fs = std::filesystem;
constexpr uint32_t mebibyte = 1u << 20;

struct PairFiles {
    fs::path folder;
    std::wstring model, texture;
    uint32_t modelBytes = 0, textureBytes = 0, expandedBytes = 0;

    PairFiles() {
        folder = fs::temp_directory_path() / ("korva-avatar-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        // A texture archive of 32 MiB whose images compress about two to one.
        mp::test::TextureArchive archive =
            mp::test::buildTexture({.textures = 256, .width = 1024, .height = 1024, .imageSize = 32 * mebibyte / 256 - 160});
        std::mt19937 random(7);
        for (uint32_t image : archive.images) {
            uint32_t size = archive.get(archive.nodes[0] + mp::test::field::nodeImageSize);
            for (uint32_t i = 4; i < size; ++i) archive.bytes[image + i] = uint8_t(random() & 0x0F);
        }
        const std::vector<uint8_t> packed = mp::test::compressTexture(archive.bytes, 6);
        // The model takes the rest of the 32 MiB.
        mp::test::ModelSpec spec{.frames = 40, .atomics = 2, .vertexFormat = 4702, .vertices = 65535, .indices = 196605};
        const uint32_t unpadded = uint32_t(mp::test::buildModel(spec).bytes.size());
        spec.padding = 32 * mebibyte - uint32_t(packed.size()) - unpadded - 4096;
        const std::vector<uint8_t> model = mp::test::buildModel(spec).bytes;
        write(folder / "Bench.mdl", model);
        write(folder / "Bench.tex", packed);
        modelBytes = uint32_t(model.size());
        textureBytes = uint32_t(packed.size());
        expandedBytes = uint32_t(archive.bytes.size());
        this->model = wide(folder / "Bench.mdl");
        this->texture = wide(folder / "Bench.tex");
    }
    ~PairFiles() {
        std::error_code error;
        fs::remove_all(folder, error);
    }
    static void write(const fs::path& path, const std::vector<uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    static std::wstring wide(const fs::path& path) {
        wchar_t text[mp::platform::widePathUnits];
        return mp::platform::widePathOf(path, text) ? text : L"";
    }
};

PairFiles& pair() {
    static PairFiles files;
    return files;
}

void label(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pair().modelBytes + pair().textureBytes));
    state.counters["pairMiB"] = double(pair().modelBytes + pair().textureBytes) / mebibyte;
    state.counters["expandedMiB"] = double(pair().expandedBytes) / mebibyte;
}

void BM_PrepareCompressedPair(benchmark::State& state) {
    PairFiles& files = pair();
    for (auto _ : state) {
        mp::platform::FileBuffer model, texture, expanded;
        if (!model.read(files.model.c_str(), mp::maxSkinFileSize) || !texture.read(files.texture.c_str(), mp::maxSkinFileSize))
            return state.SkipWithError("read failed");
        krvassets::HumanoidModel humanoid;
        int result = 0;
        if (mp::checkPair(model.data, model.size, texture.data, texture.size, humanoid, result) != mp::PairRefusal::none)
            return state.SkipWithError("pair refused");
        mp::SkinManifest manifest{};
        if (!mp::describeSkin(model.data, model.size, texture.data, texture.size, manifest))
            return state.SkipWithError("describe failed");
        mp::WorkingTexture working;
        if (mp::finishTexture(texture.data, texture.size, result, expanded, working) != mp::PairRefusal::none)
            return state.SkipWithError("texture refused");
        benchmark::DoNotOptimize(working.data);
    }
    label(state);
}
BENCHMARK(BM_PrepareCompressedPair)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadInflateHashFloor(benchmark::State& state) {
    PairFiles& files = pair();
    for (auto _ : state) {
        mp::platform::FileBuffer model, texture, expanded;
        if (!model.read(files.model.c_str(), mp::maxSkinFileSize) || !texture.read(files.texture.c_str(), mp::maxSkinFileSize))
            return state.SkipWithError("read failed");
        if (!expanded.allocate(files.expandedBytes) ||
            !mp::inflateExactly(texture.data + 10, texture.size - 14, expanded.data, expanded.size))
            return state.SkipWithError("inflate failed");
        mp::Sha sha;
        uint8_t digest[32];
        if (!sha.open() || !sha.add(model.data, model.size) || !sha.add(texture.data, texture.size) || !sha.finish(digest))
            return state.SkipWithError("hash failed");
        benchmark::DoNotOptimize(digest);
    }
    label(state);
}
BENCHMARK(BM_ReadInflateHashFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// An archive grown to exactly 32 MiB with unexamined padding; variant marks its last padding byte.
template <class Spec, class Build>
std::vector<uint8_t> fullSize(Spec spec, Build build, uint8_t variant) {
    spec.padding = 32 * mebibyte - uint32_t(build(spec).bytes.size());
    auto archive = build(spec);
    archive.bytes[archive.dataEnd - 1] = variant;
    return std::move(archive.bytes);
}

mp::AvatarPair largePair(uint8_t variant) {
    mp::AvatarPair pair;
    pair.model = fullSize(mp::test::ModelSpec{}, [](const auto& s) { return mp::test::buildModel(s); }, variant);
    pair.texture = fullSize(mp::test::TextureSpec{}, [](const auto& s) { return mp::test::buildTexture(s); }, variant);
    if (!mp::describePair(pair, pair.manifest)) pair.manifest = {};
    return pair;
}

// The longest menuFrame since the last reset, in nanoseconds.
uint64_t longestFrameNs = 0;
void timedMenuFrame() {
    const auto before = std::chrono::steady_clock::now();
    mp::menuFrame();
    const uint64_t took =
        uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - before).count());
    longestFrameNs = std::max(longestFrameNs, took);
}

// A game in a level, joined (as player 1, token 85) to a room of eight that shares skins. Players
// 2 to 8 wear pairs of 2 x 32 MiB each, already in their room avatar folders; player 8 has also
// published his pair to a share over loopback, under a revision the game has not fetched yet.
struct SharingRoom {
    static constexpr uint64_t token = 0x55;
    static constexpr uint32_t firstRevision = 1000;
    fs::path folder, shareRoot;
    uint32_t fetchRevision = 0;  // player 8's pair on the share
    std::atomic<bool> running{true};
    std::thread worker;

    bool open() {
        folder = fs::temp_directory_path() / ("korva-frame-bench-" + std::to_string(::getpid()));
        shareRoot = folder / "share";
        fs::create_directories(folder / "ModModels");
        fs::create_directories(shareRoot);
        mp::AvatarPair pair;
        for (uint32_t player = 2; player <= 8; ++player) {
            pair = largePair(uint8_t(player));
            const fs::path ready = folder / mp::roomAvatarDirectory(token, player, firstRevision + player);
            fs::create_directories(ready);
            PairFiles::write(ready / "model.mdl", pair.model);
            PairFiles::write(ready / "texture.tex", pair.texture);
            std::ofstream(ready / "ready", std::ios::binary)
                .write(reinterpret_cast<const char*>(&pair.manifest), sizeof pair.manifest);
        }
        uint16_t port = 0;
        if (!mp::validManifest(pair.manifest) || !mp::startAssetServerAt(shareRoot, 0, mp::platform::loopbackIp, true, &port))
            return false;
        mp::registerAvatarPeer(1, token, mp::platform::loopbackIp);
        mp::registerAvatarPeer(8, 88, mp::platform::loopbackIp);
        const mp::platform::SocketAddress share{mp::platform::loopbackIp, port};
        mp::platform::Socket socket = mp::openSkinConnection(share);
        const bool published = mp::uploadSkin(socket, mp::SkinRequest{88, 8, 0, 1, "Hero8.mdl"}, pair);
        mp::platform::closeSocket(socket);
        const char avatar[40] = "Hero8.mdl";
        fetchRevision = mp::publishedAvatarRevision(8, avatar);
        if (!published || fetchRevision == 0) return false;

        mp::platform::setDebugSink([](const char*) {});  // the loader's messages would bury the report
        if (!mp::sim::boot(folder) || !mp::configure() || !mp::installFrame(&timedMenuFrame)) return false;
        mp::resetMenu();
        mp::workerStarted = true;
        mp::sim::requestLevel("A01_Escape_Asylum");
        if (!mp::sim::runFrame()) return false;
        {
            std::lock_guard<std::mutex> hold(mp::networkLock);
            mp::network.token = token;
            mp::network.playerId = 1;
            mp::network.serverAddress = share;
            mp::network.nextTick = ~uint64_t(0) >> 1;  // no datagrams: nobody listens
            mp::World& world = mp::network.world;
            world.token = token;
            world.hostId = 1;
            world.started = 1;
            world.map = 0;
            world.skinSharing = 1;
            for (int slot = 0; slot < mp::maxPlayers; ++slot) {
                mp::WorldPlayer& p = world.players[slot];
                p.playerId = uint32_t(slot + 1);
                std::snprintf(p.name, sizeof p.name, "Player%d", slot + 1);
                if (slot == 0) continue;
                p.skinRevision = firstRevision + p.playerId;
                p.pose.active = 1;
                p.pose.health = 100;
                p.pose.map = 0;
                p.pose.position = mp::Vec{-44.0f + float(slot), 1.5f, 9.3f};
                std::snprintf(p.pose.skin, sizeof p.pose.skin, "Hero%u.mdl", p.playerId);
            }
        }
        // The worker as the plug-in runs it, but with the room always just heard from.
        worker = std::thread([this] {
            while (running.load()) {
                {
                    std::lock_guard<std::mutex> hold(mp::networkLock);
                    const uint64_t now = mp::platform::tickCount();
                    mp::network.lastHeard = now;
                    mp::network.world.serverTime = uint32_t(now);
                    for (mp::WorldPlayer& p : mp::network.world.players) p.arrivalTime = uint32_t(now);
                    mp::networkPass(now);
                }
                mp::platform::sleepMs(mp::workerSleepMs);
            }
        });
        return true;
    }

    ~SharingRoom() {
        running = false;
        if (worker.joinable()) worker.join();
        mp::stopAssetServers();
        mp::unregisterAvatarPeer(1);
        mp::unregisterAvatarPeer(8);
        std::error_code error;
        fs::remove_all(folder, error);
    }

    void setRevision(uint32_t revision) {
        std::lock_guard<std::mutex> hold(mp::networkLock);
        mp::network.world.players[7].skinRevision = revision;
    }

    // Every replica dressed for its player's current revision, the worker done with every skin.
    bool settled() {
        std::lock_guard<std::mutex> hold(mp::networkLock);
        if (mp::downloadRunning) return false;
        for (int slot = 1; slot < mp::maxPlayers; ++slot) {
            const mp::Ghost& ghost = mp::ghosts[slot];
            if (!mp::avatarProgress[slot].done || ghost.ped == 0 || ghost.clump == 0 ||
                ghost.skinRevision != mp::network.world.players[slot].skinRevision ||
                ghost.skinGeneration != mp::assetGeneration)
                return false;
        }
        return true;
    }

    // Frames about 60 times a second until settled, then 30 more; false on a fault or after 5 minutes.
    bool playUntilSettled() {
        const uint64_t until = mp::platform::tickCount() + 300000;
        for (int after = 0; after < 30;) {
            if (!mp::sim::runFrame() || mp::platform::tickCount() > until) return false;
            if (after > 0 || settled()) ++after;
            mp::platform::sleepMs(16);
        }
        return true;
    }
};

// Seven replicas wear room skins of 2 x 32 MiB; player 8's pair comes again under a new revision
// (as when he rejoins) and is downloaded over loopback. The time reported is the longest menuFrame
// from the moment the new revision is known until 30 frames after the replicas are dressed again.
void BM_LongestFrameWhileASkinDownloadCompletes(benchmark::State& state) {
    SharingRoom room;
    if (!room.open() || !room.playUntilSettled()) return state.SkipWithError("the room did not settle");
    uint64_t longest = 0;
    for (auto _ : state) {
        std::error_code error;
        fs::remove_all(room.folder / mp::roomAvatarDirectory(room.token, 8, room.fetchRevision), error);
        longestFrameNs = 0;
        room.setRevision(room.fetchRevision);
        if (!room.playUntilSettled()) return state.SkipWithError("the download did not settle");
        state.SetIterationTime(double(longestFrameNs) / 1e9);
        longest = std::max(longest, longestFrameNs);
        // Back to the revision already on disk, outside the measure.
        room.setRevision(room.firstRevision + 8);
        if (!room.playUntilSettled()) return state.SkipWithError("the room did not settle again");
    }
    state.counters["longest_frame_ms"] = double(longest) / 1e6;
    state.counters["model_slots"] = double(mp::modelCacheCount());
}
BENCHMARK(BM_LongestFrameWhileASkinDownloadCompletes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
