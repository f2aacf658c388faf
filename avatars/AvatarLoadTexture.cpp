/*
 * Checks an avatar's model and texture files, then turns the texture into the bytes the game will
 * receive. checkPair runs first and passes its texture-check result to finishTexture.
 * finishTexture keeps the file's bytes, or expands a compressed container through ExpandTexture
 * (inflateExactly, then adler32Of against the trailer), and then mends self-pointing back links
 * with RepairTextureBacklinks. An expansion lives in the caller's FileBuffer, so
 * WorkingTexture.data may point into it and is valid only while that buffer lives.
 */
#include "avatars/AvatarLoadTexture.h"

#include <zlib.h>

#include <cstring>

namespace mp {
namespace {

// Reads four bytes at offset in host byte order; memcpy avoids an unaligned access. The caller
// must keep offset + 4 within the buffer.
uint32_t u32(const uint8_t* data, uint32_t offset) {
    uint32_t value;
    std::memcpy(&value, data + offset, 4);
    return value;
}

constexpr uint32_t containerHeader = 10;  // magic, expanded size, two zlib header bytes
// The header plus the four-byte trailer at the container's end; the deflate data is everything
// between them.
constexpr uint32_t containerOverhead = 14;
// Offsets within a texture archive: listHead holds the first node's offset and is also the
// predecessor given to the first node, and each visited node must have nodeBytes inside the
// buffer.
constexpr uint32_t listHead = 36;
constexpr uint32_t nodeBytes = 112;

}  // namespace

// none maps to an empty string, so a caller can print the result of any value.
const char* pairRefusalText(PairRefusal refusal) {
    switch (refusal) {
        case PairRefusal::unsuitable: return "Use a single humanoid PC model with a compatible PC TEX archive.";
        case PairRefusal::undecodable: return "The compressed avatar texture could not be decoded or is invalid.";
        case PairRefusal::expandedInvalid: return "The decompressed avatar texture is invalid.";
        case PairRefusal::unrepairable: return "Could not repair the avatar texture.";
        case PairRefusal::none: break;
    }
    return "";
}

PairRefusal checkPair(const uint8_t* model, uint32_t modelSize, const uint8_t* texture, uint32_t textureSize,
                      krvassets::HumanoidModel& humanoid, int& textureResult) {
    // The texture is checked before the model, so textureResult is set even when the model is then
    // refused.
    textureResult = krvassets::ValidateTextureArchive(texture, textureSize);
    if (textureResult == krvassets::textureRejected || !krvassets::ValidateHumanoidMdl(model, modelSize, humanoid))
        return PairRefusal::unsuitable;
    return PairRefusal::none;
}

PairRefusal finishTexture(uint8_t* texture, uint32_t textureSize, int textureResult, platform::FileBuffer& expanded,
                          WorkingTexture& out) {
    // Starts as the file's own bytes, unchanged; a textureResult that is neither container nor
    // back links returns with out left like this.
    out = WorkingTexture{texture, textureSize, false};
    if (textureResult == krvassets::textureContainer) {
        if (!ExpandTexture(texture, textureSize, expanded)) return PairRefusal::undecodable;
        textureResult = krvassets::ValidateTextureArchive(expanded.data, expanded.size);
        // The expansion must check as a plain archive or as one with back links; anything else,
        // including another container, is refused.
        if (textureResult != krvassets::textureArchive && textureResult != krvassets::textureBackLinks)
            return PairRefusal::expandedInvalid;
        out = WorkingTexture{expanded.data, expanded.size, true};
    }
    // Reached both by an uncompressed file with back links and by an expansion with back links.
    // The repair writes into out.data, which is the caller's texture buffer in the first case.
    if (textureResult == krvassets::textureBackLinks) {
        if (!RepairTextureBacklinks(out.data, out.size) ||
            krvassets::ValidateTextureArchive(out.data, out.size) != krvassets::textureArchive)
            return PairRefusal::unrepairable;
        out.rewritten = true;
    }
    return PairRefusal::none;
}

// Adler-32 by runs. For the single byte 97: a = 1 + 97 = 98, b = 0 + 98 = 98, and the result is 98
// << 16 | 98.
uint32_t adler32Of(const uint8_t* data, uint32_t size) {
    constexpr uint32_t modulus = 65521;
    constexpr uint32_t run = 5552;  // the longest run whose sums cannot overflow 32 bits
    uint32_t a = 1, b = 0;
    while (size > 0) {
        uint32_t length = size < run ? size : run;
        size -= length;
        for (; length >= 8; length -= 8, data += 8) {
            a += data[0]; b += a; a += data[1]; b += a; a += data[2]; b += a; a += data[3]; b += a;
            a += data[4]; b += a; a += data[5]; b += a; a += data[6]; b += a; a += data[7]; b += a;
        }
        for (; length > 0; --length) {
            a += *data++;
            b += a;
        }
        // Reducing after every run keeps both sums below the modulus before the next run starts.
        a %= modulus;
        b %= modulus;
    }
    return b << 16 | a;
}

bool inflateExactly(const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize) {
    z_stream stream{};
    // Negative window bits select raw deflate, so zlib expects no header or trailer of its own.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    stream.next_in = const_cast<Bytef*>(in);
    stream.avail_in = inSize;
    stream.next_out = out;
    stream.avail_out = outSize;
    const int status = inflate(&stream, Z_FINISH);
    // The stream must end, fill out exactly and consume every input byte, so truncated, short,
    // overlong or trailing input all fail.
    const bool exact = status == Z_STREAM_END && stream.total_out == outSize && stream.avail_in == 0;
    inflateEnd(&stream);
    return exact;
}

bool ExpandTexture(const uint8_t* container, uint32_t size, platform::FileBuffer& expanded) {
    if (container == nullptr || size < containerOverhead || size > krvassets::maxArchiveSize) return false;
    const uint32_t stated = u32(container, 4);
    // The stated size is bounded before allocating, so a container cannot ask for more than
    // maxArchiveSize.
    if (stated < 44 || stated > krvassets::maxArchiveSize || !expanded.allocate(stated)) return false;
    if (!inflateExactly(container + containerHeader, size - containerOverhead, expanded.data, stated)) return false;
    const uint8_t* trailer = container + size - 4;
    // The trailer is read big-endian, unlike the stated size, which u32 reads in host order.
    const uint32_t expected = uint32_t(trailer[0]) << 24 | uint32_t(trailer[1]) << 16 | uint32_t(trailer[2]) << 8 | trailer[3];
    return adler32Of(expanded.data, stated) == expected;
}

bool RepairTextureBacklinks(uint8_t* texture, uint32_t size) {
    if (texture == nullptr || size < 44) return false;
    // The node count is stored at offset 32. With a count of zero the loop is skipped and the call
    // returns true.
    const uint32_t count = u32(texture, 32);
    uint32_t previous = listHead;
    uint32_t node = u32(texture, listHead);
    for (uint32_t i = 0; i < count; ++i) {
        // Written as a subtraction so that node + nodeBytes cannot overflow.
        if (node > size || size - node < nodeBytes) return false;
        // Only a back link equal to its own node's offset is changed; every other link is left as
        // it stands.
        if (u32(texture, node + 4) == node) std::memcpy(texture + node + 4, &previous, 4);
        // The last node's next word is never read, so it may hold anything.
        if (i + 1 == count) break;
        const uint32_t next = u32(texture, node);
        // A next offset of 43 or less points into the archive's fixed header and ends the repair
        // with false.
        if (next <= 43) return false;
        previous = node;
        node = next;
    }
    return true;
}

}  // namespace mp
