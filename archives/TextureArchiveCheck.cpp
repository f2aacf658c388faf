/*
 * Classifies a texture file as rejected, a compressed container, a plain archive, or an archive
 * with the repairable back-link defect. A ZVRK file gets only its container header checked. Any
 * other file has its header checked, and then the node list starting at 36 is walked up to the
 * declared count. Each node needs a printable name, a correct or regularly defective back link,
 * and a DDS image inside the data region. Finally the list must close on its head, with the head's
 * last-node field naming the final node.
 */
#include "archives/ArchiveChecks.h"
#include "archives/ArchiveHeader.h"

namespace krvassets {
namespace {

using detail::Archive;
using detail::fits;
using detail::readU32;

constexpr uint32_t minimumContainer = 14;
constexpr uint32_t minimumArchive = 44;
constexpr uint32_t maxTextures = 4096;
constexpr uint32_t maxSide = 8192;
constexpr uint32_t minimumImage = 128;
constexpr uint32_t nodeSize = 112;
constexpr uint32_t listHead = 36;        // first node at 36, last node at 40
constexpr uint32_t regularNodeSpacing = 128;

// The container header only; the deflate data and its trailer are checked on expansion.
int CheckContainer(const uint8_t* data) {
    uint32_t expanded = readU32(data, 4);
    if (expanded < minimumArchive || expanded > maxArchiveSize) return textureRejected;
    uint8_t cmf = data[8];
    uint8_t flg = data[9];
    // These are zlib header rules: compression method 8 (deflate), a window field of at most 7, no
    // preset dictionary, and the 16-bit header a multiple of 31.
    if ((cmf & 0x0F) != 8 || (cmf & 0x80) != 0) return textureRejected;
    if ((flg & 0x20) != 0) return textureRejected;
    // For example, CMF 0x78 and FLG 0x9C give 30720 + 156 = 30876 = 31 × 996, which passes.
    if ((cmf * 256u + flg) % 31 != 0) return textureRejected;
    return textureContainer;
}

// The tool defect: a later node's back link points at itself. Accepted only in the exact
// regular layout that tool writes, so the repair can trust where every node lies.
bool RegularDefect(Archive archive, uint32_t relocations, uint32_t count, uint32_t index,
                   uint32_t node, uint32_t previous) {
    if (index == 0 || readU32(archive.data, node + 4) != node) return false;
    // The defective node must lie exactly 128 bytes after its predecessor.
    if (uint64_t(previous) + regularNodeSpacing != node) return false;
    // A regular file has two relocations for the head, then three per node; for example, 4
    // textures need 14 entries.
    if (uint64_t(relocations) != uint64_t(count) * 3 + 2) return false;
    const uint8_t* table = archive.data + archive.dataEnd;
    // Node index owns entries 2 + 3 × index, which must name its next link, back link and image
    // offset, at node, node + 4 and node + 96.
    uint64_t entry = 2 + uint64_t(index) * 3;
    return readU32(table, 0) == listHead && readU32(table, 4) == listHead + 4 &&
           readU32(table, entry * 4) == node && readU32(table, entry * 4 + 4) == uint64_t(node) + 4 &&
           readU32(table, entry * 4 + 8) == uint64_t(node) + 96;
}

bool ImageSound(Archive archive, uint32_t node) {
    uint32_t width = readU32(archive.data, node + 72);
    uint32_t height = readU32(archive.data, node + 76);
    uint32_t image = readU32(archive.data, node + 96);
    uint32_t imageSize = readU32(archive.data, node + 104);
    // The image offset must lie past the header, the image must be at least 128 bytes within the
    // data region, and it must begin with the DDS magic.
    if (image < minimumArchive) return false;
    if (width < 1 || width > maxSide || height < 1 || height > maxSide) return false;
    if (imageSize < minimumImage || !fits(archive, image, imageSize)) return false;
    return std::memcmp(archive.data + image, "DDS ", 4) == 0;
}

}  // namespace

int ValidateTextureArchive(const void* bytes, size_t size) {
    if (bytes == nullptr || size < 4) return textureRejected;
    auto data = static_cast<const uint8_t*>(bytes);
    // The ZVRK magic is tested before the header check, so a container never reaches CheckHeader.
    if (size >= minimumContainer && size <= maxArchiveSize && std::memcmp(data, "ZVRK", 4) == 0)
        return CheckContainer(data);

    Archive archive;
    uint32_t relocations;
    if (!detail::CheckHeader(data, size, "TCDT", minimumArchive, archive, relocations)) return textureRejected;
    uint32_t count = readU32(data, 32);
    uint32_t node = readU32(data, listHead);
    if (count < 1 || count > maxTextures || node < minimumArchive) return textureRejected;

    bool defective = false;
    uint32_t previous = listHead;
    uint32_t next = 0;
    bool reachedCount = false;
    for (uint32_t index = 0;; ++index) {
        if (!fits(archive, node, nodeSize)) return textureRejected;
        if (!detail::printableName(data + node + 8, 32)) return textureRejected;
        if (readU32(data, node + 4) != previous) {
            if (!RegularDefect(archive, relocations, count, index, node, previous)) return textureRejected;
            defective = true;
        }
        if (!ImageSound(archive, node)) return textureRejected;
        next = readU32(data, node);
        // The walk stops at the declared count without following next; the closing test then
        // requires that next to be the head.
        if (index + 1 == count) {
            reachedCount = true;
            break;
        }
        // A next below 44, such as the head or zero, before the count is reached leaves
        // reachedCount false, so a short list is rejected.
        if (next < minimumArchive) break;
        previous = node;
        node = next;
    }
    if (!reachedCount || next != listHead || readU32(data, listHead + 4) != node) return textureRejected;
    return defective ? textureBackLinks : textureArchive;
}

}  // namespace krvassets
