#pragma once
#include <cstdint>
#include <vector>

// Writes small, valid model and texture archives (and compressed containers) for tests, fuzz
// seeds and benchmarks, and remembers where every structure lies so a test can break one rule.
namespace mp::test {

struct ArchiveBytes {
    std::vector<uint8_t> bytes;
    uint32_t dataEnd = 0;  // the relocation table starts here

    uint32_t get(uint32_t offset) const;
    void put(uint32_t offset, uint32_t value);
    void putText(uint32_t offset, const char* text, uint32_t fieldLength);  // zero-fills the field
    // Offset of relocation entry index.
    uint32_t relocation(uint32_t index) const { return dataEnd + index * 4; }
    uint32_t relocationCount() const { return get(20); }
};

struct ModelSpec {
    uint32_t frames = 3;          // root, then a pelvis child, then its siblings
    uint32_t atomics = 1;         // atomic k hangs on frame k % frames, each with its own geometry
    uint32_t vertexFormat = 4446; // 82, 338, 594 (rigid), 4446, 4702 (skinned)
    uint32_t rigidAtomics = 0;    // the first ones use format 82 instead
    uint32_t vertices = 4;
    uint32_t indices = 6;
    uint32_t extraRecords = 0;    // 44-byte records per geometry
    uint32_t namesPerMesh = 1;
    bool pelvis = true;           // name frame 1 "Bip01_Pelvis"
    const char* rootName = "KorvaTestModel";
    uint32_t padding = 0;         // unexamined bytes at the end of the data region
    uint32_t extraRelocations = 0;// listed reference fields inside the padding, each holding 0
    std::vector<int16_t> boneIds; // ids of the root frame's bones (default: two bones, id 0)
};

struct ModelArchive : ArchiveBytes {
    uint32_t entry = 0, clump = 0;
    std::vector<uint32_t> frames, atomics, geometries, names;  // names: first name of each mesh
    uint32_t boneRecord = 0;                                     // on the root frame
    std::vector<uint32_t> skinRecords;
};

struct TextureSpec {
    uint32_t textures = 2;
    uint32_t width = 64, height = 64;
    uint32_t imageSize = 128;     // bytes of each embedded image
    bool backLinkDefect = false;  // every node but the first links back to itself
    uint32_t gap = 0;             // unused bytes between the header and the first node
    uint32_t padding = 0;
    uint32_t extraRelocations = 0;
};

struct TextureArchive : ArchiveBytes {
    std::vector<uint32_t> nodes, images;  // nodes lie 128 bytes apart from offset 44 + gap
};

ModelArchive buildModel(const ModelSpec& spec = {});
TextureArchive buildTexture(const TextureSpec& spec = {});
// "ZVRK", the expanded size, then a zlib stream of archive.
std::vector<uint8_t> compressTexture(const std::vector<uint8_t>& archive, int level = 6);

// Frame offsets: child, next sibling, bone record; atomic offsets: next, previous, frame,
// geometry, clump.
namespace field {
constexpr uint32_t frameChild = 4, frameSibling = 16, frameBones = 20, frameName = 24;
constexpr uint32_t atomicNext = 0, atomicPrevious = 4, atomicFrame = 8, atomicGeometry = 12, atomicClump = 16;
constexpr uint32_t geometryNames = 0, geometryNameCount = 4, geometrySkin = 8, geometryExtraRecords = 44,
                   geometryIndices = 48, geometryVertices = 80, geometryStride = 96, geometryFormat = 144;
constexpr uint32_t nodeNext = 0, nodePrevious = 4, nodeName = 8, nodeWidth = 72, nodeHeight = 76,
                   nodeImage = 96, nodeImageSize = 104;
}  // namespace field

}  // namespace mp::test
