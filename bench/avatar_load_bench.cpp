// Preparing a 32 MiB avatar pair with a compressed texture for the game (read both files, check
// them, describe them, expand and check the texture) side by side with the floor of that work: the
// same reads, one inflate of the same stream and one SHA-256 pass over the same bytes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "avatars/AvatarLoadTexture.h"
#include "platform/FileBuffer.h"
#include "skins/Sha.h"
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

}  // namespace

BENCHMARK_MAIN();
