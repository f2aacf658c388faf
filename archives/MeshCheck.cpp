/*
 * Checks one geometry record inside an already accepted archive: its fixed 180-byte header, the
 * name table it points at and its declared vertex format. The header plus its extra records,
 * 16-bit indices and vertices must all fit within the data region. Names are scanned only after
 * every size bound passes. The skin record is checked only for a format marked skinned, and then
 * the caller's flag is raised.
 */
#include "archives/ArchiveChecks.h"
#include "archives/ArchiveHeader.h"

namespace krvassets::detail {
namespace {

constexpr uint32_t geometrySize = 180;
constexpr uint32_t maxNames = 128;
constexpr uint32_t nameRecordSize = 12;
constexpr uint32_t maxNameLength = 64;
constexpr uint32_t maxExtraRecords = 128;
constexpr uint32_t extraRecordSize = 44;
constexpr uint32_t maxIndices = 196605;
constexpr uint32_t maxVertices = 65535;
constexpr uint32_t skinRecordSize = 8;
constexpr uint32_t maxBones = 256;
constexpr uint32_t boneMatrixSize = 64;

struct VertexFormat {
    uint32_t code;
    uint32_t stride;
    bool skinned;
};
// Known vertex format codes with their byte strides; a geometry's stride field must equal the
// stride listed for its code, and only the last two codes are skinned.
constexpr VertexFormat vertexFormats[] = {
    {82, 24, false}, {338, 32, false}, {594, 40, false}, {4446, 52, true}, {4702, 60, true},
};

const VertexFormat* FindFormat(uint32_t code) {
    for (const VertexFormat& format : vertexFormats)
        if (format.code == code) return &format;
    return nullptr;
}

bool NameSound(Archive archive, uint32_t name) {
    // Offset 0 means no name. Otherwise the scan is capped at 64 bytes or at the bytes left before
    // dataEnd, whichever is fewer.
    if (name == 0 || name >= archive.dataEnd) return false;
    uint32_t left = archive.dataEnd - name;
    return printableName(archive.data + name, left < maxNameLength ? left : maxNameLength);
}

bool SkinRecordSound(Archive archive, uint32_t record) {
    if (!fits(archive, record, skinRecordSize)) return false;
    uint32_t bones = readU32(archive.data, record);
    uint32_t matrices = readU32(archive.data, record + 4);
    if (bones < 1 || bones > maxBones || matrices == 0) return false;
    // The matrix table holds one 64-byte matrix per bone; for example, 256 bones need 16384 bytes
    // starting at matrices.
    return fits(archive, matrices, uint64_t(bones) * boneMatrixSize);
}

}  // namespace

bool Mesh(Archive archive, uint32_t geometry, bool& skinned) {
    if (geometry == 0 || !fits(archive, geometry, geometrySize)) return false;
    const uint8_t* data = archive.data;
    uint32_t names = readU32(data, geometry);
    uint32_t nameCount = readU32(data, geometry + 4);
    uint32_t extraRecords = readU32(data, geometry + 44);
    uint32_t indices = readU32(data, geometry + 48);
    uint32_t vertices = readU32(data, geometry + 80);
    uint32_t stride = readU32(data, geometry + 96);
    if (names == 0 || nameCount < 1 || nameCount > maxNames || extraRecords > maxExtraRecords) return false;
    if (indices < 1 || indices > maxIndices || vertices < 1 || vertices > maxVertices) return false;
    if (!fits(archive, names, uint64_t(nameCount) * nameRecordSize)) return false;
    const VertexFormat* format = FindFormat(readU32(data, geometry + 144));
    if (format == nullptr || stride != format->stride) return false;
    // Each term is computed in 64 bits. For example, 2 extra records, 300 indices and 100 vertices
    // at stride 52 give 180 + 88 + 600 + 5200 = 6068 bytes from geometry.
    uint64_t total = geometrySize + uint64_t(extraRecords) * extraRecordSize + uint64_t(indices) * 2 +
                     uint64_t(vertices) * stride;
    if (!fits(archive, geometry, total)) return false;
    for (uint32_t i = 0; i < nameCount; ++i)
        if (!NameSound(archive, readU32(data, names + uint64_t(i) * nameRecordSize))) return false;
    if (format->skinned) {
        if (!SkinRecordSound(archive, readU32(data, geometry + 8))) return false;
        skinned = true;
    }
    return true;
}

}  // namespace krvassets::detail
