#pragma once
#include <cstdint>

#include "archives/ArchiveChecks.h"
#include "platform/FileBuffer.h"

// The checks, expansion and repair a pair of files goes through before the game may load it.
// Nothing here touches the game; every function bounds what it reads by the buffer it is given.
namespace mp {

enum class PairRefusal : uint8_t {
    none,
    unsuitable,       // not a single humanoid model with a usable texture archive
    undecodable,      // compressed texture that does not expand exactly
    expandedInvalid,  // expanded bytes are no valid texture archive
    unrepairable,     // back links could not be mended
};

// The message the loader writes for a refusal.
const char* pairRefusalText(PairRefusal refusal);

// Model check and texture check; textureResult receives the texture check's result.
PairRefusal checkPair(const uint8_t* model, uint32_t modelSize, const uint8_t* texture, uint32_t textureSize,
                      krvassets::HumanoidModel& humanoid, int& textureResult);

// The texture the game is given: the file's own bytes, the expansion of a compressed container (in
// expanded), and in either case back links mended in place. rewritten is true when the bytes
// differ from the file's, so they must reach the game through a file of their own.
struct WorkingTexture {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    bool rewritten = false;
};
PairRefusal finishTexture(uint8_t* texture, uint32_t textureSize, int textureResult, platform::FileBuffer& expanded,
                          WorkingTexture& out);

// A compressed container expanded into a block of exactly its stated size: the deflate data must end
// its stream, fill the block and use every byte, and its Adler-32 must match the trailer.
bool ExpandTexture(const uint8_t* container, uint32_t size, platform::FileBuffer& expanded);
// Inflates raw deflate data into exactly outSize bytes (no header, no trailer).
bool inflateExactly(const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize);
uint32_t adler32Of(const uint8_t* data, uint32_t size);

// Mends the known back-link defect in place: a node whose back link points at itself gets its
// predecessor. False when the list leaves the buffer or ends before the texture count.
bool RepairTextureBacklinks(uint8_t* texture, uint32_t size);

}  // namespace mp
