/*
 * Enforces the header and relocation-table rules shared by model and texture archives. CheckHeader
 * bounds each declared size against the buffer, then passes the table that follows the data region
 * to CheckRelocations. Only when both pass does it fill in the Archive view and the entry count.
 * printableName is the shared name test used by the model and texture checks.
 */
#include "archives/ArchiveHeader.h"

namespace krvassets::detail {
namespace {

constexpr uint32_t maxRelocations = 16777216;

// Every entry names a reference field inside the data region, the entries ascend strictly, and
// every listed field refers below the end of the data region.
bool CheckRelocations(Archive archive, uint32_t count) {
    const uint8_t* table = archive.data + archive.dataEnd;
    uint32_t previous = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t entry = readU32(table, uint64_t(i) * 4);
        // The test against dataEnd - 4 keeps each four-byte field inside the data region; dataEnd
        // is already at least minimumDataEnd, so the subtraction cannot wrap. Because previous
        // starts at 0, strict ascent also refuses an entry at offset 0 and any duplicate.
        if (entry <= previous || entry > archive.dataEnd - 4) return false;
        if (readU32(archive.data, entry) >= archive.dataEnd) return false;
        previous = entry;
    }
    return true;
}

}  // namespace

bool printableName(const uint8_t* text, size_t limit) {
    for (size_t i = 0; i < limit; ++i) {
        uint8_t c = text[i];
        // A NUL in the first byte is an empty name and is refused; limit bytes with no NUL fall
        // through to false.
        if (c == 0) return i > 0;
        if (c < 0x20 || c > 0x7E) return false;
    }
    return false;
}

bool CheckHeader(const uint8_t* data, size_t size, const char (&magic)[5], uint32_t minimumDataEnd,
                 Archive& archive, uint32_t& relocations) {
    if (size < minimumDataEnd || size > maxArchiveSize) return false;
    if (std::memcmp(data, magic, 4) != 0) return false;
    if (readU32(data, 4) != 1) return false;
    // The header repeats sizes: the file size at 8 and the data end at both 12 and 16, and each
    // copy must agree.
    if (readU32(data, 8) != size) return false;
    uint32_t dataEnd = readU32(data, 12);
    if (dataEnd < minimumDataEnd || readU32(data, 16) != dataEnd) return false;
    uint32_t count = readU32(data, 20);
    if (count < 1 || count > maxRelocations) return false;
    // dataEnd is tested first so size - dataEnd cannot underflow. The 64-bit product is exact:
    // 16777216 entries need 67108864 bytes, which fit only in a maximum-size file.
    if (dataEnd > size || uint64_t(count) * 4 > size - dataEnd) return false;
    archive = {data, dataEnd};
    if (!CheckRelocations(archive, count)) return false;
    relocations = count;
    return true;
}

}  // namespace krvassets::detail
