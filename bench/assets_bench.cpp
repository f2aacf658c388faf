// Archive checks over 32 MiB files, and describing a 2 x 32 MiB skin against a plain one-shot
// SHA-256 of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "archives/ArchiveChecks.h"
#include "platform/Crypto.h"
#include "skins/Sha.h"
#include "skins/SkinManifest.h"
#include "support/ArchiveBuilder.h"

namespace {

constexpr uint32_t mebibyte = 1u << 20;

// A model as large as a real one gets: seven meshes at the vertex and index caps, padded to size.
const std::vector<uint8_t>& largeModel() {
    // Builds the spec twice: the first build measures the unpadded size so the padding can bring
    // the second near 32 MiB. Being static, the model is built once per process and shared by
    // every run.
    static const std::vector<uint8_t> bytes = [] {
        mp::test::ModelSpec spec{.frames = 80, .atomics = 7, .vertexFormat = 4702, .vertices = 65535, .indices = 196605};
        uint32_t unpadded = uint32_t(mp::test::buildModel(spec).bytes.size());
        spec.padding = 32 * mebibyte - unpadded - 16;
        return mp::test::buildModel(spec).bytes;
    }();
    return bytes;
}

// The most work a file of this size can ask for: nearly every word a listed reference field.
std::vector<uint8_t> relocationHeavyModel(uint32_t size) {
    // One extra relocation per eight bytes of the requested size, so 4 MiB asks for 524288.
    return mp::test::buildModel({.extraRelocations = size / 8}).bytes;
}

const std::vector<uint8_t>& largeTexture() {
    // 4096 images of 32 MiB / 4096 - 160 = 8032 bytes each; built once and kept for every run.
    static const std::vector<uint8_t> bytes =
        mp::test::buildTexture({.textures = 4096, .width = 1024, .height = 1024, .imageSize = 32 * mebibyte / 4096 - 160})
            .bytes;
    return bytes;
}

void BM_ModelCheckLarge(benchmark::State& state) {
    const auto& bytes = largeModel();
    krvassets::HumanoidModel model;
    // Times the check on the same bytes each iteration; model is simply overwritten by each call.
    for (auto _ : state) benchmark::DoNotOptimize(krvassets::ValidateHumanoidMdl(bytes.data(), bytes.size(), model));
    // The result is checked after the timed loop, so a refused model still gets timed but marks
    // the run as an error.
    if (!krvassets::ValidateHumanoidMdl(bytes.data(), bytes.size(), model)) state.SkipWithError("model refused");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.counters["MiB"] = double(bytes.size()) / mebibyte;
}
BENCHMARK(BM_ModelCheckLarge)->Unit(benchmark::kMillisecond);

void BM_ModelCheckRelocations(benchmark::State& state) {
    // The size argument is in MiB, from 4 to 32 as registered below.
    std::vector<uint8_t> bytes = relocationHeavyModel(uint32_t(state.range(0)) * mebibyte);
    krvassets::HumanoidModel model;
    // Here the check comes before the loop, so a refused model is reported before any timing.
    if (!krvassets::ValidateHumanoidMdl(bytes.data(), bytes.size(), model)) state.SkipWithError("model refused");
    for (auto _ : state) benchmark::DoNotOptimize(krvassets::ValidateHumanoidMdl(bytes.data(), bytes.size(), model));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    // The byte size is the N against which the O(N) fit is made.
    state.SetComplexityN(int64_t(bytes.size()));
}
BENCHMARK(BM_ModelCheckRelocations)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_TextureCheckLarge(benchmark::State& state) {
    const auto& bytes = largeTexture();
    // Any result other than 1 marks the run as an error; the check then still runs in the loop.
    if (krvassets::ValidateTextureArchive(bytes.data(), bytes.size()) != 1) state.SkipWithError("texture refused");
    for (auto _ : state) benchmark::DoNotOptimize(krvassets::ValidateTextureArchive(bytes.data(), bytes.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.counters["MiB"] = double(bytes.size()) / mebibyte;
}
BENCHMARK(BM_TextureCheckLarge)->Unit(benchmark::kMillisecond);

void BM_TextureCheckRelocations(benchmark::State& state) {
    uint32_t size = uint32_t(state.range(0)) * mebibyte;
    // The same relocation density as the model case: one extra relocation per eight bytes.
    std::vector<uint8_t> bytes = mp::test::buildTexture({.extraRelocations = size / 8}).bytes;
    if (krvassets::ValidateTextureArchive(bytes.data(), bytes.size()) != 1) state.SkipWithError("texture refused");
    for (auto _ : state) benchmark::DoNotOptimize(krvassets::ValidateTextureArchive(bytes.data(), bytes.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.SetComplexityN(int64_t(bytes.size()));
}
BENCHMARK(BM_TextureCheckRelocations)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

std::vector<uint8_t> filler(uint32_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    // Deterministic pseudo-random bytes from an xorshift generator with shifts 13, 17 and 5. Each
    // seed starts a different state, and each byte is the low eight bits of the state after a
    // step.
    uint32_t x = 0x9E3779B9u * (seed + 1u);
    for (auto& b : bytes) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = uint8_t(x);
    }
    return bytes;
}

void BM_DescribeSkin(benchmark::State& state) {
    // Seeds 1 and 2 match BM_Sha256OneShot, so both benchmarks work on identical bytes; static, so
    // they are generated once.
    static const auto model = filler(32 * mebibyte, 1), texture = filler(32 * mebibyte, 2);
    mp::SkinManifest manifest;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            mp::describeSkin(model.data(), unsigned(model.size()), texture.data(), unsigned(texture.size()), manifest));
    // Counts both 32 MiB inputs, 64 MiB per iteration.
    state.SetBytesProcessed(int64_t(state.iterations()) * 64 * mebibyte);
}
BENCHMARK(BM_DescribeSkin)->Unit(benchmark::kMillisecond);

// The provider's own one-shot digest of the same 64 MiB: the yardstick for describeSkin.
void BM_Sha256OneShot(benchmark::State& state) {
    static const auto model = filler(32 * mebibyte, 1), texture = filler(32 * mebibyte, 2);
    uint8_t digest[32];
    for (auto _ : state) {
        // Two separate digests, one per buffer, into the same output; each call is kept from being
        // optimised away.
        benchmark::DoNotOptimize(mp::platform::sha256(model.data(), model.size(), digest));
        benchmark::DoNotOptimize(mp::platform::sha256(texture.data(), texture.size(), digest));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 64 * mebibyte);
}
BENCHMARK(BM_Sha256OneShot)->Unit(benchmark::kMillisecond);

void BM_HashFile(benchmark::State& state) {
    std::filesystem::path path = std::filesystem::temp_directory_path() / "korva-assets-bench.bin";
    // Seed 3 makes content distinct from the describe benchmarks. The file is written once before
    // timing and removed after it, so each iteration reads from the file.
    auto bytes = filler(32 * mebibyte, 3);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    uint8_t digest[32];
    for (auto _ : state) benchmark::DoNotOptimize(mp::hashFile(path, bytes.size(), digest));
    std::filesystem::remove(path);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_HashFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
