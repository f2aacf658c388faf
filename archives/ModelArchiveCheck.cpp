/*
 * Accepts a model archive only when it holds exactly one clump with a sound frame tree that
 * contains a pelvis frame. The clump's ring of atomics must each carry a valid mesh, point back at
 * the clump and hang from a frame the walk visited. The frame walk fills a FrameWalk that the
 * atomic loop then queries, so the walk must run first. At least one mesh must be skinned; only
 * then are the root frame's name and the atomic count copied out.
 */
#include "archives/ArchiveChecks.h"
#include "archives/ArchiveHeader.h"

namespace krvassets {
namespace {

using detail::Archive;
using detail::fits;
using detail::readU32;

constexpr uint32_t minimumOffset = 48;  // everything the model refers to lies past its header
constexpr uint32_t clumpListHead = 32;  // first entry at 32, last entry at 36
constexpr uint32_t entrySize = 16;
constexpr uint32_t clumpSize = 32;
constexpr uint32_t frameSize = 192;
constexpr uint32_t frameNameOffset = 24;
constexpr uint32_t frameNameLength = 40;
constexpr uint32_t boneRecordSize = 24;
constexpr uint32_t maxBones = 256;
constexpr uint32_t atomicSize = 32;
constexpr uint32_t maxFrames = 256;
constexpr uint32_t maxAtomics = 64;
// sizeof is 13, so the comparison includes the terminating NUL and a longer name that begins with
// Bip01_Pelvis does not match.
constexpr char pelvisName[13] = "Bip01_Pelvis";  // compared with its NUL

struct FrameWalk {
    uint32_t visited[maxFrames];
    uint32_t visitedCount = 0;
    bool pelvis = false;

    bool seen(uint32_t frame) const {
        for (uint32_t i = 0; i < visitedCount; ++i)
            if (visited[i] == frame) return true;
        return false;
    }
};

bool BoneRecordSound(Archive archive, uint32_t record) {
    if (!fits(archive, record, boneRecordSize)) return false;
    uint32_t count = readU32(archive.data, record);
    if (count < 1 || count > maxBones) return false;
    uint32_t shortTable = readU32(archive.data, record + 12);
    uint32_t longTable = readU32(archive.data, record + 16);
    // A zero table offset means the table is absent; a present table holds 8 or 32 bytes per bone.
    if (shortTable != 0 && !fits(archive, shortTable, uint64_t(count) * 8)) return false;
    if (longTable != 0 && !fits(archive, longTable, uint64_t(count) * 32)) return false;
    return true;
}

// Depth first over children and siblings with a fixed stack; the visited list refuses cycles and
// frames reached twice, so the walk ends after at most maxFrames frames.
bool WalkFrames(Archive archive, uint32_t root, FrameWalk& walk) {
    uint32_t stack[maxFrames];
    uint32_t depth = 0;
    stack[depth++] = root;
    while (depth > 0) {
        uint32_t frame = stack[depth - 1];
        if (!fits(archive, frame, frameSize)) return false;
        // Tested before appending so visited cannot overflow; a 257th distinct frame rejects the
        // model.
        if (walk.visitedCount == maxFrames) return false;
        const uint8_t* name = archive.data + frame + frameNameOffset;
        if (!detail::printableName(name, frameNameLength)) return false;
        // A frame reached twice, whether through a cycle or through two links, is refused, so the
        // frames form a tree.
        if (walk.seen(frame)) return false;
        walk.visited[walk.visitedCount++] = frame;

        uint32_t child = readU32(archive.data, frame + 4);
        uint32_t sibling = readU32(archive.data, frame + 16);
        uint32_t bones = readU32(archive.data, frame + 20);
        // The top slot is replaced by the child instead of being popped, so descending costs no
        // stack slot. Only a sibling push grows depth: a root with one child A ends its step at
        // depth 1 holding A.
        if (child != 0) {
            if (child < minimumOffset) return false;
            stack[depth - 1] = child;
        } else {
            --depth;
        }
        if (sibling != 0) {
            // depth == maxFrames refuses the push that would write past the stack.
            if (sibling < minimumOffset || depth == maxFrames) return false;
            stack[depth++] = sibling;
        }
        if (bones != 0 && !BoneRecordSound(archive, bones)) return false;
        if (std::memcmp(name, pelvisName, sizeof pelvisName) == 0) walk.pelvis = true;
    }
    return true;
}

}  // namespace

bool ValidateHumanoidMdl(const void* bytes, size_t size, HumanoidModel& model) {
    model = {};
    if (bytes == nullptr || size < 4) return false;
    auto data = static_cast<const uint8_t*>(bytes);
    Archive archive;
    uint32_t relocations;
    if (!detail::CheckHeader(data, size, "PMLC", minimumOffset, archive, relocations)) return false;

    // Exactly one clump: the list head and the entry point at each other.
    uint32_t entry = readU32(data, clumpListHead);
    // The list head at 32 and 36 must both name the single entry, and both of the entry's links
    // must point back at 32, so no second clump can be linked in.
    if (entry < minimumOffset || !fits(archive, entry, entrySize)) return false;
    if (readU32(data, clumpListHead + 4) != entry) return false;
    if (readU32(data, entry) != clumpListHead || readU32(data, entry + 4) != clumpListHead) return false;
    uint32_t clump = readU32(data, entry + 8);
    if (clump < minimumOffset || !fits(archive, clump, clumpSize)) return false;
    uint32_t root = readU32(data, clump);
    if (root < minimumOffset || !fits(archive, root, frameSize)) return false;

    FrameWalk walk;
    if (!WalkFrames(archive, root, walk)) return false;

    // The atomic list is headed by the clump's own first-atomic field.
    uint32_t head = clump + 20;
    uint32_t atomic = readU32(data, head);
    // A head that points at itself is an empty atomic list, which is refused.
    if (atomic == head) return false;
    uint32_t previous = head;
    uint32_t count = 0;
    bool skinned = false;
    for (;;) {
        // The count cap of 64 ends a ring that never returns to head.
        if (atomic < minimumOffset || count == maxAtomics) return false;
        if (!fits(archive, atomic, atomicSize)) return false;
        // Each atomic's back link must name the one before it, which is the head for the first
        // atomic.
        if (readU32(data, atomic + 4) != previous) return false;
        if (readU32(data, atomic + 16) != clump) return false;
        if (!detail::Mesh(archive, readU32(data, atomic + 12), skinned)) return false;
        // The atomic's frame, at offset 8, must be one of the frames the walk visited.
        if (!walk.seen(readU32(data, atomic + 8))) return false;
        ++count;
        uint32_t next = readU32(data, atomic);
        if (next == head) break;
        previous = atomic;
        atomic = next;
    }
    // The clump's last-atomic field at 24 must name the atomic that closed the ring.
    if (readU32(data, clump + 24) != atomic || !walk.pelvis || !skinned) return false;

    // printableName passed on this 40-byte field during the walk, so the copy holds a NUL within
    // its 40 bytes.
    std::memcpy(model.internalName, data + root + frameNameOffset, frameNameLength);
    model.meshCount = count;
    return true;
}

}  // namespace krvassets
