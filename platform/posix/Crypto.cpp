/*
 * Computes SHA-256 digests and HMAC-SHA-256 tags through OpenSSL's EVP interface, each writing a
 * 32-byte result that is zeroed whenever the function returns false. hmacSha256 computes a tag in
 * one call. hmacKeyCreate instead hashes the padded key once, so hmacSha256Prepared only copies
 * those saved states for each message, and hmacKeyRelease frees them. A streaming digest is
 * sha256Begin, any number of sha256Update calls, then exactly one sha256Finish, which frees the
 * state whether or not it succeeds.
 */
#include "platform/Crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <new>

namespace mp::platform {

// Streaming digest handle. failed turns true on the first rejected update and makes every later
// update and the finish report false.
struct Sha256State {
    EVP_MD_CTX* context;
    bool failed;
};

bool hmacSha256(const uint8_t* key, size_t keyLength, const void* data, size_t length, uint8_t out[32]) {
    static const uint8_t emptyKey = 0;
    unsigned int outLength = 0;
    // HMAC() treats a null key as "reuse the previous one", so an empty key gets a real pointer.
    const unsigned char* result = HMAC(EVP_sha256(), keyLength ? key : &emptyKey, int(keyLength),
                                       static_cast<const unsigned char*>(data ? data : &emptyKey), length, out,
                                       &outLength);
    // A reported length other than 32 counts as failure too, so out never keeps a partial tag.
    if (result == nullptr || outLength != 32) {
        std::memset(out, 0, 32);
        return false;
    }
    return true;
}

// The hash states after the key's inner and outer pad blocks; a message starts from a copy.
struct HmacKey {
    EVP_MD_CTX* inner;
    EVP_MD_CTX* outer;
    EVP_MD_CTX* work;
};

HmacKey* hmacKeyCreate(const uint8_t* key, size_t keyLength) {
    if (key == nullptr && keyLength != 0)
        return nullptr;
    // 64 bytes is the SHA-256 block size. A longer key is first hashed to 32 bytes, and any key is
    // then zero-filled to a whole block, e.g. a 10-byte key becomes its 10 bytes followed by 54
    // zeros.
    constexpr size_t block = 64;
    uint8_t padded[block] = {};
    bool ok = true;
    if (keyLength > block) {
        ok = sha256(key, keyLength, padded);
    } else if (keyLength != 0) {
        std::memcpy(padded, key, keyLength);
    }
    uint8_t innerPad[block], outerPad[block];
    // 0x36 and 0x5C are the HMAC inner and outer pad bytes, XORed into every byte of the block,
    // the zero fill included.
    for (size_t i = 0; i < block; ++i) {
        innerPad[i] = uint8_t(padded[i] ^ 0x36);
        outerPad[i] = uint8_t(padded[i] ^ 0x5C);
    }
    std::memset(padded, 0, sizeof padded);
    // inner and outer keep the digest states after their pad blocks and are never advanced
    // afterwards. work is overwritten by every prepared call, so one key object serves one call at
    // a time.
    auto* prepared = new (std::nothrow) HmacKey{EVP_MD_CTX_new(), EVP_MD_CTX_new(), EVP_MD_CTX_new()};
    ok = ok && prepared != nullptr && prepared->inner != nullptr && prepared->outer != nullptr &&
         prepared->work != nullptr && EVP_DigestInit_ex(prepared->inner, EVP_sha256(), nullptr) == 1 &&
         EVP_DigestUpdate(prepared->inner, innerPad, block) == 1 &&
         EVP_DigestInit_ex(prepared->outer, EVP_sha256(), nullptr) == 1 &&
         EVP_DigestUpdate(prepared->outer, outerPad, block) == 1;
    std::memset(innerPad, 0, sizeof innerPad);
    std::memset(outerPad, 0, sizeof outerPad);
    if (!ok) {
        // hmacKeyRelease accepts a null object or one with some contexts missing, so this one path
        // covers every partial failure above.
        hmacKeyRelease(prepared);
        return nullptr;
    }
    return prepared;
}

bool hmacSha256Prepared(HmacKey* key, const void* data, size_t length, uint8_t out[32]) {
    static const uint8_t empty = 0;
    uint8_t innerDigest[32];
    unsigned int innerLength = 0, outerLength = 0;
    // tag = SHA-256(outer pad block, SHA-256(inner pad block, data)). The saved pad states are
    // copied into work rather than advanced, so the same key serves the next message.
    const bool ok = key != nullptr && EVP_MD_CTX_copy_ex(key->work, key->inner) == 1 &&
                    EVP_DigestUpdate(key->work, data ? data : &empty, length) == 1 &&
                    EVP_DigestFinal_ex(key->work, innerDigest, &innerLength) == 1 && innerLength == 32 &&
                    EVP_MD_CTX_copy_ex(key->work, key->outer) == 1 &&
                    EVP_DigestUpdate(key->work, innerDigest, sizeof innerDigest) == 1 &&
                    EVP_DigestFinal_ex(key->work, out, &outerLength) == 1 && outerLength == 32;
    if (!ok)
        std::memset(out, 0, 32);
    return ok;
}

void hmacKeyRelease(HmacKey* key) {
    if (key == nullptr)
        return;
    EVP_MD_CTX_free(key->inner);
    EVP_MD_CTX_free(key->outer);
    EVP_MD_CTX_free(key->work);
    delete key;
}

bool sha256(const void* data, size_t length, uint8_t out[32]) {
    static const uint8_t empty = 0;
    unsigned int outLength = 0;
    if (EVP_Digest(data ? data : &empty, length, out, &outLength, EVP_sha256(), nullptr) != 1 || outLength != 32) {
        std::memset(out, 0, 32);
        return false;
    }
    return true;
}

Sha256State* sha256Begin() {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr)
        return nullptr;
    if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(context);
        return nullptr;
    }
    auto* state = new (std::nothrow) Sha256State{context, false};
    if (state == nullptr)
        EVP_MD_CTX_free(context);
    return state;
}

bool sha256Update(Sha256State* state, const void* data, size_t length) {
    if (state == nullptr)
        return false;
    if (state->failed)
        return false;
    // An empty chunk succeeds without calling OpenSSL, so data may then be null.
    if (length == 0)
        return true;
    // A lost chunk must not yield a digest of the rest, so a failure sticks until finish.
    if (EVP_DigestUpdate(state->context, data, length) != 1)
        state->failed = true;
    return !state->failed;
}

bool sha256Finish(Sha256State* state, uint8_t out[32]) {
    if (state == nullptr) {
        std::memset(out, 0, 32);
        return false;
    }
    unsigned int outLength = 0;
    bool ok = !state->failed && EVP_DigestFinal_ex(state->context, out, &outLength) == 1 && outLength == 32;
    if (!ok)
        std::memset(out, 0, 32);
    // The handle is freed on every path, including failure, so the caller must not use it after
    // this call.
    EVP_MD_CTX_free(state->context);
    delete state;
    return ok;
}

}  // namespace mp::platform
