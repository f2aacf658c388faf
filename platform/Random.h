#pragma once
#include <cstddef>

namespace mp::platform {

// Fills out with bytes from the system-preferred generator. On failure out is all zero and the
// result is false: every caller treats a zero key, nonce or token as "no randomness".
bool randomBytes(void* out, size_t length);

}  // namespace mp::platform
