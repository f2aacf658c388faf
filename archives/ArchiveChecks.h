#pragma once
#include <cstddef>
#include <cstdint>

// Checks of the host game's model and texture archives. Pure functions over a byte buffer: they
// never read outside it, never write to it, never allocate, and bound every count and offset
// before following it, so a hostile file costs at most a fixed amount of work per byte.
namespace krvassets {

// What the model check learns about an accepted model.
struct HumanoidModel {
    char internalName[40];  // the root frame's name field, as the host looks the model up by it
    uint32_t meshCount;     // atomics in the clump
};

// ValidateTextureArchive results.
enum TextureCheck : int {
    textureRejected = 0,
    textureArchive = 1,
    textureContainer = 2,   // well-formed compressed container; its content is checked once expanded
    textureBackLinks = 3,   // archive whose back links carry the known tool defect (repairable)
};

constexpr size_t maxArchiveSize = 67108864;

int ValidateTextureArchive(const void* data, size_t size);
// model is zeroed first and filled only when the model is a single skinned humanoid.
bool ValidateHumanoidMdl(const void* data, size_t size, HumanoidModel& model);

namespace detail {

// A view of an archive whose header has been checked: every bound is taken against dataEnd,
// which never exceeds the buffer.
struct Archive {
    const uint8_t* data;
    uint32_t dataEnd;
};

// Checks one geometry. Sets skinned when the geometry is skinned and its skin record is sound;
// never clears it.
bool Mesh(Archive archive, uint32_t geometry, bool& skinned);

}  // namespace detail
}  // namespace krvassets
