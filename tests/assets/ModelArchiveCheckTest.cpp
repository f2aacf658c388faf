/*
 * Tests the humanoid model validator by building a well-formed archive from a ModelSpec with
 * buildModel, then breaking one rule at a time through a mutation that writes at offsets the
 * builder records, such as frames, atomics, geometries, names and skinRecords. Each case checks
 * only whether ValidateHumanoidMdl accepts the bytes. Other tests cover the frame and atomic caps,
 * what the output struct holds after success and after failure, every truncated prefix, and how
 * detail::Mesh treats the skinned flag it is given.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "archives/ArchiveChecks.h"
#include "support/ArchiveBuilder.h"

namespace {

using namespace mp::test;
using namespace mp::test::field;
using krvassets::HumanoidModel;
using krvassets::ValidateHumanoidMdl;

// A fresh HumanoidModel is made for each call and then thrown away, so only the accept or reject
// result matters to the table-driven tests.
bool check(const std::vector<uint8_t>& bytes) {
    HumanoidModel model;
    return ValidateHumanoidMdl(bytes.data(), bytes.size(), model);
}

// spec picks the builder options and mutate runs after the archive is built, so a case can break
// exactly one field. expected is the result ValidateHumanoidMdl should return.
struct ModelCase {
    const char* name;
    ModelSpec spec;
    std::function<void(ModelArchive&)> mutate;
    bool expected;
};

// The cases are grouped by the part of the archive they touch: header, clump list, frames, bone
// records and atomics. Boundary cases come in pairs, such as 39 and 40 characters or 256 and 257
// bones, so each limit is pinned from both sides.
TEST(ModelArchiveCheck, RulesOneAtATime) {
    // Leaves the built archive untouched. The case then tests only the spec, for example a
    // different vertex format or frame count.
    auto none = [](ModelArchive&) {};
    const ModelCase cases[] = {
        {"valid model", {}, none, true},
        {"skinned format 4702", {.vertexFormat = 4702}, none, true},
        {"rigid format 82 only", {.vertexFormat = 82}, none, false},
        {"rigid format 338 only", {.vertexFormat = 338}, none, false},
        {"rigid format 594 only", {.vertexFormat = 594}, none, false},
        {"no pelvis frame", {.pelvis = false}, none, false},
        {"pelvis in lower case", {}, [](auto& m) { m.putText(m.frames[1] + frameName, "bip01_pelvis", 40); }, false},
        {"pelvis with a suffix", {}, [](auto& m) { m.putText(m.frames[1] + frameName, "Bip01_Pelvis2", 40); }, false},
        {"pelvis as the root", {.frames = 1, .pelvis = false, .rootName = "Bip01_Pelvis"}, none, true},
        // Header.
        {"texture magic", {}, [](auto& m) { std::memcpy(m.bytes.data(), "TCDT", 4); }, false},
        {"version 0", {}, [](auto& m) { m.put(4, 0); }, false},
        {"file size field short", {}, [](auto& m) { m.put(8, m.get(8) - 1); }, false},
        {"data end below 48", {}, [](auto& m) { m.put(12, 44); m.put(16, 44); }, false},
        {"listed field refers past data end", {}, [](auto& m) { m.put(m.clump + 24, m.dataEnd); }, false},
        // Clump list.
        {"entry below 48", {}, [](auto& m) { m.put(32, 40); m.put(36, 40); }, false},
        {"two entries", {}, [](auto& m) { m.put(36, m.clump); }, false},
        {"entry's next is not the head", {}, [](auto& m) { m.put(m.entry, m.entry); }, false},
        {"entry's previous is not the head", {}, [](auto& m) { m.put(m.entry + 4, 36); }, false},
        {"clump below 48", {}, [](auto& m) { m.put(m.entry + 8, 44); }, false},
        {"clump too close to data end", {}, [](auto& m) { m.put(m.entry + 8, m.dataEnd - 31); }, false},
        {"root frame below 48", {}, [](auto& m) { m.put(m.clump, 40); }, false},
        // Frames.
        {"39-character frame name", {}, [](auto& m) { m.putText(m.frames[2] + frameName, std::string(39, 'f').c_str(), 40); }, true},
        {"40-character frame name", {}, [](auto& m) { m.putText(m.frames[2] + frameName, std::string(40, 'f').c_str(), 40); }, false},
        {"empty frame name", {}, [](auto& m) { m.putText(m.frames[2] + frameName, "", 40); }, false},
        {"tab in frame name", {}, [](auto& m) { m.putText(m.frames[2] + frameName, "a\tb", 40); }, false},
        {"sibling loops back", {.frames = 5}, [](auto& m) { m.put(m.frames[4] + frameSibling, m.frames[2]); }, false},
        {"child is the root", {}, [](auto& m) { m.put(m.frames[2] + frameChild, m.frames[0]); }, false},
        {"frame is its own child", {}, [](auto& m) { m.put(m.frames[1] + frameChild, m.frames[1]); }, false},
        {"frame reached twice", {}, [](auto& m) { m.put(m.frames[2] + frameChild, m.frames[1]); }, false},
        {"leaf reached twice", {.frames = 4}, [](auto& m) { m.put(m.frames[1] + frameChild, m.frames[3]); }, false},
        {"child below 48", {}, [](auto& m) { m.put(m.frames[2] + frameChild, 47); }, false},
        {"sibling below 48", {}, [](auto& m) { m.put(m.frames[2] + frameSibling, 47); }, false},
        {"frame past data end", {}, [](auto& m) { m.put(m.frames[2] + frameSibling, m.dataEnd - 191); }, false},
        // Bone records.
        {"bone count 0", {}, [](auto& m) { m.put(m.boneRecord, 0); }, false},
        {"bone count 256", {}, [](auto& m) { m.put(m.boneRecord, 256); m.put(m.boneRecord + 12, 0); m.put(m.boneRecord + 16, 0); }, true},
        {"bone count 257", {}, [](auto& m) { m.put(m.boneRecord, 257); m.put(m.boneRecord + 12, 0); m.put(m.boneRecord + 16, 0); }, false},
        {"bone table past data end", {}, [](auto& m) { m.put(m.boneRecord + 16, m.dataEnd - 63); }, false},
        {"bone record past data end", {}, [](auto& m) { m.put(m.frames[0] + frameBones, m.dataEnd - 23); }, false},
        // Atomics.
        {"empty atomic list", {}, [](auto& m) { m.put(m.clump + 20, m.clump + 20); }, false},
        {"atomic below 48", {}, [](auto& m) { m.put(m.clump + 20, 44); }, false},
        {"wrong previous atomic", {.atomics = 2}, [](auto& m) { m.put(m.atomics[1] + atomicPrevious, m.clump + 20); }, false},
        {"atomic of another clump", {}, [](auto& m) { m.put(m.atomics[0] + atomicClump, m.entry); }, false},
        {"last atomic field stale", {.atomics = 2}, [](auto& m) { m.put(m.clump + 24, m.atomics[0]); }, false},
        {"atomic on an unreachable frame", {}, [](auto& m) {
             // Zeroing frame 1's sibling link cuts frames[2] out of the tree. The reachable-frame
             // case below makes the same atomic change on its own and passes. This case fails, so
             // the validator must check the atomic's frame against the frames actually reached
             // from the root, and not only its offset range.
             m.put(m.frames[1] + frameSibling, 0);
             m.put(m.atomics[0] + atomicFrame, m.frames[2]);
         }, false},
        {"atomic on a reachable frame", {}, [](auto& m) { m.put(m.atomics[0] + atomicFrame, m.frames[2]); }, true},
        {"atomic loops to itself", {.atomics = 2}, [](auto& m) { m.put(m.atomics[1] + atomicNext, m.atomics[1]); }, false},
        {"one skinned mesh among rigid ones", {.atomics = 3, .rigidAtomics = 2}, none, true},
        {"three rigid meshes", {.atomics = 3, .rigidAtomics = 3}, none, false},
    };
    // Each case builds its own archive, so no mutation carries over into the next case. The case
    // name goes into the failure message to show which row broke.
    for (const ModelCase& c : cases) {
        ModelArchive model = buildModel(c.spec);
        c.mutate(model);
        EXPECT_EQ(check(model.bytes), c.expected) << c.name;
    }
}

// Covers the geometry, name table and skin record of the first atomic's mesh, using the same
// build, mutate and check loop as the rules above.
TEST(ModelArchiveCheck, MeshRules) {
    auto none = [](ModelArchive&) {};
    // Builds a mutation that overwrites one 32-bit field of geometries[0]. offset and value are
    // captured by copy, so the returned lambda stays valid after the helper returns, inside the
    // cases array.
    auto geometry = [](uint32_t offset, uint32_t value) {
        return [offset, value](ModelArchive& m) { m.put(m.geometries[0] + offset, value); };
    };
    const ModelCase cases[] = {
        {"geometry offset 0", {}, [](auto& m) { m.put(m.atomics[0] + atomicGeometry, 0); }, false},
        {"geometry past data end", {}, [](auto& m) { m.put(m.atomics[0] + atomicGeometry, m.dataEnd - 179); }, false},
        {"name table offset 0", {}, geometry(geometryNames, 0), false},
        {"name count 0", {}, geometry(geometryNameCount, 0), false},
        {"128 names", {.namesPerMesh = 128}, none, true},
        {"name count 129", {.namesPerMesh = 128}, geometry(geometryNameCount, 129), false},
        {"128 extra records", {.extraRecords = 128}, none, true},
        {"129 extra records", {.extraRecords = 128}, geometry(geometryExtraRecords, 129), false},
        {"index count 0", {}, geometry(geometryIndices, 0), false},
        {"index count 196605", {.indices = 196605}, none, true},
        {"index count 196606", {.indices = 196605}, geometry(geometryIndices, 196606), false},
        {"vertex count 0", {}, geometry(geometryVertices, 0), false},
        {"vertex count 65535", {.vertices = 65535}, none, true},
        {"vertex count 65536", {.vertices = 65535}, geometry(geometryVertices, 65536), false},
        {"unknown format", {}, geometry(geometryFormat, 4447), false},
        {"stride of another format", {}, geometry(geometryStride, 60), false},
        {"vertices past data end", {}, [](auto& m) {
             // The count comes from the space left between the geometry and data end, so it
             // follows whatever layout the builder produced. The case expects the vertex data this
             // count implies to overrun data end.
             uint32_t g = m.geometries[0];
             m.put(g + geometryVertices, (m.dataEnd - g) / 52);
         }, false},
        {"name table past data end", {}, [](auto& m) { m.put(m.geometries[0] + geometryNames, m.dataEnd - 11); }, false},
        {"name offset 0", {}, [](auto& m) { m.put(m.get(m.geometries[0]), 0); }, false},
        {"empty name", {}, [](auto& m) { m.bytes[m.names[0]] = 0; }, false},
        {"63-character name", {.padding = 64}, [](auto& m) {
             // The builder's 64 padding bytes at the end hold 63 characters plus their terminator.
             // The next line reads the geometry's first word as the location of the first name
             // offset and points that offset at the new text.
             m.putText(m.dataEnd - 64, std::string(63, 'm').c_str(), 64);
             m.put(m.get(m.geometries[0]), m.dataEnd - 64);
         }, true},
        {"64-character name", {.padding = 68}, [](auto& m) {
             // 64 characters plus a terminator fit inside the 68-byte padding. The rejection
             // therefore comes from the name length and not from running past the data.
             m.putText(m.dataEnd - 68, std::string(64, 'm').c_str(), 68);
             m.put(m.get(m.geometries[0]), m.dataEnd - 68);
         }, false},
        {"name running into data end", {.padding = 8}, [](auto& m) {
             // Eight characters fill the last eight bytes before data end, so no terminator is
             // reached before the bound and the name must be rejected.
             m.putText(m.dataEnd - 8, "mmmmmmmm", 8);
             m.put(m.get(m.geometries[0]), m.dataEnd - 8);
         }, false},
        {"skin bone count 0", {}, [](auto& m) { m.put(m.skinRecords[0], 0); }, false},
        {"skin bone count 257", {}, [](auto& m) { m.put(m.skinRecords[0], 257); }, false},
        {"skin matrices offset 0", {}, [](auto& m) { m.put(m.skinRecords[0] + 4, 0); }, false},
        {"skin matrices past data end", {}, [](auto& m) { m.put(m.skinRecords[0] + 4, m.dataEnd - 127); }, false},
        {"skin record past data end", {}, [](auto& m) { m.put(m.geometries[0] + geometrySkin, m.dataEnd - 7); }, false},
    };
    // The same per-case loop as above: a fresh build, one mutation, and a check against the
    // expected result.
    for (const ModelCase& c : cases) {
        ModelArchive model = buildModel(c.spec);
        c.mutate(model);
        EXPECT_EQ(check(model.bytes), c.expected) << c.name;
    }
}

// 256 frames and 64 atomics pass together, and one more of either fails. This pins both caps and
// shows that they hold at the same time.
TEST(ModelArchiveCheck, FrameAndAtomicCaps) {
    EXPECT_TRUE(check(buildModel({.frames = 256, .atomics = 64}).bytes));
    EXPECT_FALSE(check(buildModel({.frames = 257}).bytes));
    EXPECT_FALSE(check(buildModel({.atomics = 65}).bytes));
}

// Filling result with 0x5A first means any field the validator leaves untouched would show up.
// internalName comes back as the 39-character root frame name, and meshCount matches the three
// atomics.
TEST(ModelArchiveCheck, ReportsNameAndMeshesOnlyOnSuccess) {
    ModelArchive model = buildModel({.atomics = 3, .rootName = std::string(39, 'R').c_str()});
    HumanoidModel result;
    std::memset(&result, 0x5A, sizeof result);
    ASSERT_TRUE(ValidateHumanoidMdl(model.bytes.data(), model.bytes.size(), result));
    EXPECT_EQ(std::string(result.internalName), std::string(39, 'R'));
    EXPECT_EQ(result.meshCount, 3u);

    // Pointing the clump's last-atomic field at atomics[1] instead of the real last atomic makes
    // the same archive invalid, so the failure-path output can be checked.
    model.put(model.clump + 24, model.atomics[1]);
    std::memset(&result, 0x5A, sizeof result);
    ASSERT_FALSE(ValidateHumanoidMdl(model.bytes.data(), model.bytes.size(), result));
    HumanoidModel zero{};
    // On failure the whole output struct is zeroed, pattern bytes included, rather than left
    // partly filled.
    EXPECT_EQ(std::memcmp(&result, &zero, sizeof result), 0);
    // A null data pointer is refused even when the size claims 100 bytes.
    EXPECT_FALSE(ValidateHumanoidMdl(nullptr, 100, result));
}

// Every strict prefix of a valid archive, including the empty one, must fail. No field may be read
// beyond the bytes supplied.
TEST(ModelArchiveCheck, TruncationsNeverPass) {
    ModelArchive model = buildModel();
    for (size_t size = 0; size < model.bytes.size(); ++size) {
        std::vector<uint8_t> cut(model.bytes.begin(), model.bytes.begin() + size);
        EXPECT_FALSE(check(cut)) << size;
    }
}

// Mesh only ever sets skinned to true and never clears it. A rigid mesh passes and leaves the flag
// as it was, whether true or false.
TEST(MeshCheck, NeverClearsSkinned) {
    ModelArchive rigid = buildModel({.vertexFormat = 338});
    // The archive bound is dataEnd, not the vector size. This is the same bound the offset cases
    // above test against.
    krvassets::detail::Archive archive{rigid.bytes.data(), rigid.dataEnd};
    bool skinned = true;
    EXPECT_TRUE(krvassets::detail::Mesh(archive, rigid.geometries[0], skinned));
    EXPECT_TRUE(skinned);
    skinned = false;
    EXPECT_TRUE(krvassets::detail::Mesh(archive, rigid.geometries[0], skinned));
    EXPECT_FALSE(skinned);

    // skinned is still false from the rigid call, so the true result on the default mesh shows
    // that the skinned mesh is what sets it.
    ModelArchive model = buildModel();
    archive = {model.bytes.data(), model.dataEnd};
    EXPECT_TRUE(krvassets::detail::Mesh(archive, model.geometries[0], skinned));
    EXPECT_TRUE(skinned);
}

}  // namespace
