#pragma once
// A 16-byte keyed tag: room keys, cookies and host-code proofs. All zero means absent.
#include <cstdint>

namespace mp {

constexpr int tagSize = 16;

#pragma pack(push, 1)
struct Tag {
    uint8_t bytes[tagSize];
};
#pragma pack(pop)
static_assert(sizeof(Tag) == 16);

}  // namespace mp
