#pragma once
#include <cstddef>
#include <cstdint>

namespace mp::platform {

// HMAC-SHA-256 of data under key; false (and out zeroed) when the provider is unavailable.
bool hmacSha256(const uint8_t* key, size_t keyLength, const void* data, size_t length, uint8_t out[32]);

// An HMAC-SHA-256 key prepared once for many messages, so each tag costs only the hashing of the
// message. create returns null on failure; release takes null too.
struct HmacKey;
HmacKey* hmacKeyCreate(const uint8_t* key, size_t keyLength);
// The same digest as hmacSha256 under the prepared key; false (and out zeroed) on failure.
bool hmacSha256Prepared(HmacKey* key, const void* data, size_t length, uint8_t out[32]);
void hmacKeyRelease(HmacKey* key);

// One-shot SHA-256.
bool sha256(const void* data, size_t length, uint8_t out[32]);

// Streaming SHA-256 for files too large to hold at once. begin returns null on failure;
// finish always releases the state.
struct Sha256State;
Sha256State* sha256Begin();
bool sha256Update(Sha256State* state, const void* data, size_t length);
bool sha256Finish(Sha256State* state, uint8_t out[32]);

}  // namespace mp::platform
