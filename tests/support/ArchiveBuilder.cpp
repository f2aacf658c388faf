/*
 * Builds model and texture archives in memory. A Layout hands out 4-byte-aligned regions after a
 * zeroed header; each builder fills them and links them with reference fields. finish then appends
 * a sorted relocation table listing the offset of every reference field, and writes the header
 * last. The builders return the offsets of what they placed, so a test can patch one field through
 * ArchiveBytes::put or putText. compressTexture wraps finished archive bytes in a zlib container.
 */
#include "support/ArchiveBuilder.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace mp::test {
namespace {

// Lays out a data region after a fixed header and records every reference field for the
// relocation table.
struct Layout {
    // Starts as headerSize zero bytes, and every take appends zeroed space, so fields never
    // written read as 0 and texts shorter than their region end in zeros.
    std::vector<uint8_t> bytes;
    // Offsets of every field written through reference, in call order until finish sorts them.
    std::vector<uint32_t> references;

    explicit Layout(uint32_t headerSize) : bytes(headerSize, 0) {}

    // Appends size rounded up to a multiple of 4 and returns where it starts: take(5) adds 8
    // bytes, and take(0) adds none but still returns the current end.
    uint32_t take(uint32_t size) {
        uint32_t offset = uint32_t(bytes.size());
        bytes.resize(offset + ((size + 3) & ~3u), 0);
        return offset;
    }
    void put(uint32_t offset, uint32_t value) { std::memcpy(&bytes[offset], &value, 4); }
    // Whatever value is stored here, even 0 or a header offset, is listed in the relocation table.
    void reference(uint32_t offset, uint32_t target) {
        put(offset, target);
        references.push_back(offset);
    }
};

// Reserves max(padding, extraRelocations * 4) bytes and marks its first extraRelocations words as
// references holding 0. It then appends one 4-byte entry per reference after dataEnd. For example,
// padding 0 and extraRelocations 2 reserve 8 bytes and add two entries for fields that hold 0.
void finish(Layout& layout, ArchiveBytes& out, const char* magic, uint32_t padding, uint32_t extraRelocations) {
    uint32_t extra = layout.take(std::max(padding, extraRelocations * 4));
    for (uint32_t i = 0; i < extraRelocations; ++i) layout.reference(extra + i * 4, 0);
    // Sorting gives ascending table entries whatever order the builders recorded them in.
    std::sort(layout.references.begin(), layout.references.end());
    uint32_t dataEnd = uint32_t(layout.bytes.size());
    for (uint32_t reference : layout.references) {
        uint32_t at = layout.take(4);
        layout.put(at, reference);
    }
    // The header is written after the table because the size at 8 must include it. Offsets 12 and
    // 16 both get dataEnd, and 20 gets the entry count that relocationCount reads back.
    std::memcpy(&layout.bytes[0], magic, 4);
    layout.put(4, 1);
    layout.put(8, uint32_t(layout.bytes.size()));
    layout.put(12, dataEnd);
    layout.put(16, dataEnd);
    layout.put(20, uint32_t(layout.references.size()));
    out.bytes = std::move(layout.bytes);
    out.dataEnd = dataEnd;
}

// Copies only the characters, with no terminating zero; it relies on take having zeroed the
// region.
void text(Layout& layout, uint32_t offset, const char* value) {
    std::memcpy(&layout.bytes[offset], value, std::strlen(value));
}

}  // namespace

uint32_t ArchiveBytes::get(uint32_t offset) const {
    uint32_t value;
    // at(offset + 3) throws std::out_of_range unless all four bytes exist; stepping back 3 gives
    // the field's first byte.
    std::memcpy(&value, &bytes.at(offset + 3) - 3, 4);
    return value;
}

void ArchiveBytes::put(uint32_t offset, uint32_t value) { std::memcpy(&bytes.at(offset + 3) - 3, &value, 4); }

// Clears the field first, so a shorter text ends in zeros; a text of fieldLength or more
// characters is cut and keeps no terminating zero.
void ArchiveBytes::putText(uint32_t offset, const char* value, uint32_t fieldLength) {
    std::fill(bytes.begin() + offset, bytes.begin() + offset + fieldLength, 0);
    std::memcpy(&bytes.at(offset), value, std::min<size_t>(std::strlen(value), fieldLength));
}

ModelArchive buildModel(const ModelSpec& spec) {
    ModelArchive model;
    Layout layout(48);
    using namespace field;

    // The header fields at 32 and 36 and the entry's first two fields point at one another, and
    // the entry's third field leads to the clump.
    model.entry = layout.take(16);
    model.clump = layout.take(32);
    layout.reference(32, model.entry);
    layout.reference(36, model.entry);
    layout.reference(model.entry + 0, 32);
    layout.reference(model.entry + 4, 32);
    layout.reference(model.entry + 8, model.clump);

    // All frames are reserved before any is linked, so child and sibling references can point
    // forward.
    for (uint32_t i = 0; i < spec.frames; ++i) model.frames.push_back(layout.take(192));
    for (uint32_t i = 0; i < spec.frames; ++i) {
        uint32_t frame = model.frames[i];
        char name[40];
        // snprintf cuts names past 39 characters; for i = 2 without the pelvis case the name is
        // Bip01_Bone002.
        if (i == 0) std::snprintf(name, sizeof name, "%s", spec.rootName);
        else if (i == 1 && spec.pelvis) std::snprintf(name, sizeof name, "Bip01_Pelvis");
        else std::snprintf(name, sizeof name, "Bip01_Bone%03u", i);
        text(layout, frame + frameName, name);
        // The root's child is frame 1, and frames 1 to frames - 2 each name the next as sibling,
        // so all later frames form one chain under the root.
        if (i == 0 && spec.frames > 1) layout.reference(frame + frameChild, model.frames[1]);
        if (i >= 1 && i + 1 < spec.frames) layout.reference(frame + frameSibling, model.frames[i + 1]);
    }
    // at(0) throws when spec.frames is 0.
    layout.reference(model.clump, model.frames.at(0));

    // The bones (two unless ids are given) with both optional tables present, on the root frame.
    const uint32_t bones = spec.boneIds.empty() ? 2 : uint32_t(spec.boneIds.size());
    model.boneRecord = layout.take(24);
    layout.put(model.boneRecord, bones);
    // Without boneIds this is two zeroed 8-byte entries, so both bones have id 0. Given ids go two
    // bytes at the start of each entry: {5, 7} puts 5 at +0 and 7 at +8.
    const uint32_t boneTable = layout.take(bones * 8);
    for (uint32_t i = 0; i < spec.boneIds.size(); ++i) std::memcpy(&layout.bytes[boneTable + 8 * i], &spec.boneIds[i], 2);
    layout.reference(model.boneRecord + 12, boneTable);
    layout.reference(model.boneRecord + 16, layout.take(bones * 32));
    layout.reference(model.frames[0] + frameBones, model.boneRecord);

    // Every value not listed, including 82, gets stride 24.
    auto strideOf = [](uint32_t format) -> uint32_t {
        switch (format) {
            case 338: return 32;
            case 594: return 40;
            case 4446: return 52;
            case 4702: return 60;
            default: return 24;
        }
    };
    for (uint32_t k = 0; k < spec.atomics; ++k) model.atomics.push_back(layout.take(32));
    for (uint32_t k = 0; k < spec.atomics; ++k) {
        uint32_t format = k < spec.rigidAtomics ? 82 : spec.vertexFormat;
        uint32_t stride = strideOf(format);
        bool skinned = format == 4446 || format == 4702;
        // With the default spec, format 4446 has stride 52, so the size is 180 + 0 + 2 * 6 + 52 *
        // 4 = 400 bytes.
        uint32_t size = 180 + 44 * spec.extraRecords + 2 * spec.indices + stride * spec.vertices;
        uint32_t geometry = layout.take(size);
        model.geometries.push_back(geometry);
        // Holds 12-byte entries, each pointing at a 16-byte name such as mesh0_0; only each mesh's
        // first name goes into model.names.
        uint32_t table = layout.take(12 * spec.namesPerMesh);
        for (uint32_t n = 0; n < spec.namesPerMesh; ++n) {
            uint32_t name = layout.take(16);
            char value[32];
            std::snprintf(value, sizeof value, "mesh%u_%u", k, n);
            text(layout, name, value);
            layout.reference(table + 12 * n, name);
            if (n == 0) model.names.push_back(name);
        }
        layout.reference(geometry + geometryNames, table);
        layout.put(geometry + geometryNameCount, spec.namesPerMesh);
        layout.put(geometry + geometryExtraRecords, spec.extraRecords);
        layout.put(geometry + geometryIndices, spec.indices);
        layout.put(geometry + geometryVertices, spec.vertices);
        layout.put(geometry + geometryStride, stride);
        layout.put(geometry + geometryFormat, format);
        if (skinned) {
            // A skin record holds the count 2, then a reference to a zeroed 128-byte area.
            uint32_t skin = layout.take(8);
            layout.put(skin, 2);
            layout.reference(skin + 4, layout.take(2 * 64));
            layout.reference(geometry + geometrySkin, skin);
            model.skinRecords.push_back(skin);
        }

        uint32_t atomic = model.atomics[k];
        // Clump offset 20 is the list head: the last atomic's next and the first atomic's previous
        // point there.
        uint32_t head = model.clump + 20;
        layout.reference(atomic + atomicNext, k + 1 < spec.atomics ? model.atomics[k + 1] : head);
        layout.reference(atomic + atomicPrevious, k > 0 ? model.atomics[k - 1] : head);
        // Frames are reused in turn: with 3 frames and 4 atomics, atomic 3 lies on frame 0.
        layout.reference(atomic + atomicFrame, model.frames.at(k % spec.frames));
        layout.reference(atomic + atomicGeometry, geometry);
        layout.reference(atomic + atomicClump, model.clump);
    }
    // With no atomics, both head fields point at the head itself.
    layout.reference(model.clump + 20, spec.atomics ? model.atomics.front() : model.clump + 20);
    layout.reference(model.clump + 24, spec.atomics ? model.atomics.back() : model.clump + 20);

    finish(layout, model, "PMLC", spec.padding, spec.extraRelocations);
    return model;
}

TextureArchive buildTexture(const TextureSpec& spec) {
    TextureArchive texture;
    Layout layout(44);
    using namespace field;
    layout.put(32, spec.textures);
    // The gap is rounded up to a multiple of 4, and the nodes follow it.
    layout.take(spec.gap);
    for (uint32_t i = 0; i < spec.textures; ++i) texture.nodes.push_back(layout.take(128));
    for (uint32_t i = 0; i < spec.textures; ++i) {
        // Each image starts with the four bytes "DDS " and is otherwise zero.
        uint32_t image = layout.take(spec.imageSize);
        std::memcpy(&layout.bytes[image], "DDS ", 4);
        texture.images.push_back(image);
    }
    // The regular order: head fields, then next, previous and image of each node.
    layout.reference(36, spec.textures ? texture.nodes.front() : 36);
    layout.reference(40, spec.textures ? texture.nodes.back() : 36);
    for (uint32_t i = 0; i < spec.textures; ++i) {
        uint32_t node = texture.nodes[i];
        char name[32];
        std::snprintf(name, sizeof name, "texture_%u", i);
        text(layout, node + nodeName, name);
        layout.reference(node + nodeNext, i + 1 < spec.textures ? texture.nodes[i + 1] : 36);
        // Offset 36 closes both ends of the list. With backLinkDefect, each node after the first
        // names itself as previous.
        uint32_t previous = i == 0 ? 36 : (spec.backLinkDefect ? node : texture.nodes[i - 1]);
        layout.reference(node + nodePrevious, previous);
        layout.put(node + nodeWidth, spec.width);
        layout.put(node + nodeHeight, spec.height);
        layout.reference(node + nodeImage, texture.images[i]);
        layout.put(node + nodeImageSize, spec.imageSize);
    }
    finish(layout, texture, "TCDT", spec.padding, spec.extraRelocations);
    return texture;
}

// compressBound sizes the buffer for the largest possible stream; compress2 then sets length to
// the real size, and the vector is trimmed to it. The expanded size is stored in host byte order,
// and any zlib failure returns an empty vector.
std::vector<uint8_t> compressTexture(const std::vector<uint8_t>& archive, int level) {
    uLongf length = compressBound(uLong(archive.size()));
    std::vector<uint8_t> out(8 + length);
    std::memcpy(out.data(), "ZVRK", 4);
    uint32_t expanded = uint32_t(archive.size());
    std::memcpy(out.data() + 4, &expanded, 4);
    if (compress2(out.data() + 8, &length, archive.data(), uLong(archive.size()), level) != Z_OK) return {};
    out.resize(8 + length);
    return out;
}

}  // namespace mp::test
