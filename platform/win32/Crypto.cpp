#include "platform/Crypto.h"

#include <cstring>
#include <new>

#include "platform/win32/WindowsHeaders.h"

#include <bcrypt.h>

namespace mp::platform {

struct Sha256State {
    BCRYPT_HASH_HANDLE hash;
    bool failed;
};

namespace {

constexpr ULONG digestLength = 32;
constexpr ULONG largestChunk = 0x7FFFFFFFu;

// The SHA-256 providers, plain and keyed, each opened once on first use and kept for the life of
// the process (the system reclaims them at exit; closing them from a DLL's detach would call into
// another DLL under the loader lock). A provider that cannot be opened stays null, and every call
// that needs it fails the same way.
struct Provider {
    ULONG flags;
    INIT_ONCE once;
    BCRYPT_ALG_HANDLE handle;
};
Provider plainProvider{0, INIT_ONCE_STATIC_INIT, nullptr};
Provider keyedProvider{BCRYPT_ALG_HANDLE_HMAC_FLAG, INIT_ONCE_STATIC_INIT, nullptr};

BOOL CALLBACK openProvider(PINIT_ONCE, PVOID parameter, PVOID*) {
    auto* provider = static_cast<Provider*>(parameter);
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, provider->flags)))
        provider->handle = handle;
    return TRUE;
}

BCRYPT_ALG_HANDLE opened(Provider& provider) {
    if (!InitOnceExecuteOnce(&provider.once, openProvider, &provider, nullptr))
        return nullptr;
    return provider.handle;
}

// A hash object of provider, keyed when key is given (the keyed provider always gets one); null
// on failure. The system holds the object's memory (Windows 7 and later).
BCRYPT_HASH_HANDLE createHash(BCRYPT_ALG_HANDLE provider, const uint8_t* key, size_t keyLength) {
    if (provider == nullptr || keyLength > largestChunk)
        return nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (!BCRYPT_SUCCESS(BCryptCreateHash(provider, &hash, nullptr, 0, const_cast<PUCHAR>(key), ULONG(keyLength), 0)))
        return nullptr;
    return hash;
}

bool hashData(BCRYPT_HASH_HANDLE hash, const void* data, size_t length) {
    auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
    while (length > 0) {
        ULONG chunk = length > largestChunk ? largestChunk : ULONG(length);
        if (!BCRYPT_SUCCESS(BCryptHashData(hash, bytes, chunk, 0)))
            return false;
        bytes += chunk;
        length -= chunk;
    }
    return true;
}

// Hashes data once with a fresh object and releases it; out is zero on failure.
bool digest(BCRYPT_ALG_HANDLE provider, const uint8_t* key, size_t keyLength, const void* data, size_t length,
            uint8_t out[32]) {
    bool ok = false;
    if (data != nullptr || length == 0) {
        BCRYPT_HASH_HANDLE hash = createHash(provider, key, keyLength);
        if (hash != nullptr) {
            ok = hashData(hash, data, length) && BCRYPT_SUCCESS(BCryptFinishHash(hash, out, digestLength, 0));
            BCryptDestroyHash(hash);
        }
    }
    if (!ok)
        std::memset(out, 0, digestLength);
    return ok;
}

}  // namespace

bool hmacSha256(const uint8_t* key, size_t keyLength, const void* data, size_t length, uint8_t out[32]) {
    if (key == nullptr && keyLength != 0) {
        std::memset(out, 0, digestLength);
        return false;
    }
    // An empty key still needs a real pointer for the keyed provider.
    static const uint8_t emptyKey = 0;
    return digest(opened(keyedProvider), key != nullptr ? key : &emptyKey, keyLength, data, length, out);
}

// A keyed hash object that has hashed nothing; each message is hashed by a duplicate of it.
struct HmacKey {
    BCRYPT_HASH_HANDLE fresh;
};

HmacKey* hmacKeyCreate(const uint8_t* key, size_t keyLength) {
    if (key == nullptr && keyLength != 0)
        return nullptr;
    static const uint8_t emptyKey = 0;
    BCRYPT_HASH_HANDLE fresh = createHash(opened(keyedProvider), key != nullptr ? key : &emptyKey, keyLength);
    if (fresh == nullptr)
        return nullptr;
    auto* prepared = new (std::nothrow) HmacKey{fresh};
    if (prepared == nullptr)
        BCryptDestroyHash(fresh);
    return prepared;
}

bool hmacSha256Prepared(HmacKey* key, const void* data, size_t length, uint8_t out[32]) {
    bool ok = false;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (key != nullptr && (data != nullptr || length == 0) &&
        BCRYPT_SUCCESS(BCryptDuplicateHash(key->fresh, &hash, nullptr, 0, 0))) {
        ok = hashData(hash, data, length) && BCRYPT_SUCCESS(BCryptFinishHash(hash, out, digestLength, 0));
        BCryptDestroyHash(hash);
    }
    if (!ok)
        std::memset(out, 0, digestLength);
    return ok;
}

void hmacKeyRelease(HmacKey* key) {
    if (key == nullptr)
        return;
    BCryptDestroyHash(key->fresh);
    delete key;
}

bool sha256(const void* data, size_t length, uint8_t out[32]) {
    return digest(opened(plainProvider), nullptr, 0, data, length, out);
}

Sha256State* sha256Begin() {
    BCRYPT_HASH_HANDLE hash = createHash(opened(plainProvider), nullptr, 0);
    if (hash == nullptr)
        return nullptr;
    auto* state = new (std::nothrow) Sha256State{hash, false};
    if (state == nullptr)
        BCryptDestroyHash(hash);
    return state;
}

bool sha256Update(Sha256State* state, const void* data, size_t length) {
    if (state == nullptr || state->failed)
        return false;
    if (length == 0)
        return true;
    // A lost chunk must not yield a digest of the rest, so a failure sticks until finish.
    if (data == nullptr || !hashData(state->hash, data, length))
        state->failed = true;
    return !state->failed;
}

bool sha256Finish(Sha256State* state, uint8_t out[32]) {
    if (state == nullptr) {
        std::memset(out, 0, digestLength);
        return false;
    }
    bool ok = !state->failed && BCRYPT_SUCCESS(BCryptFinishHash(state->hash, out, digestLength, 0));
    if (!ok)
        std::memset(out, 0, digestLength);
    BCryptDestroyHash(state->hash);
    delete state;
    return ok;
}

}  // namespace mp::platform
