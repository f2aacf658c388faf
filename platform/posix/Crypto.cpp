#include "platform/Crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <new>

namespace mp::platform {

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
    if (result == nullptr || outLength != 32) {
        std::memset(out, 0, 32);
        return false;
    }
    return true;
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
    EVP_MD_CTX_free(state->context);
    delete state;
    return ok;
}

}  // namespace mp::platform
