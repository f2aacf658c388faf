#pragma once
#include <cstdint>

namespace mp::platform {

// The 16-byte hand-off section from a game process (named after its process id) to a server it
// starts. Only the creating user can open it.
using SharedSection = intptr_t;
constexpr SharedSection noSharedSection = -1;

// Creates the section for processId and writes the 16 bytes. Fails, publishing nothing, when a
// section for that process id exists already. The section lives until closeSharedSection.
SharedSection createSharedKey(uint32_t processId, const uint8_t key[16]);
// Reads the 16 bytes of processId's section; false when it does not exist or cannot be read.
bool readSharedKey(uint32_t processId, uint8_t key[16]);
void closeSharedSection(SharedSection section);

}  // namespace mp::platform
