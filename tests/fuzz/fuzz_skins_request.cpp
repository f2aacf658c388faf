// What the server makes of a skin request's bytes: the magic, the 57-byte request, the caller's
// address, the manifest of an upload, and the registry's answer, against a room of two seated
// players of whom the first shares one pair.
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/Net.h"
#include "skins/AvatarPeers.h"
#include "skins/SkinProtocol.h"

namespace {

constexpr uint64_t firstToken = 0x1111111111111111ull;
constexpr uint64_t secondToken = 0x2222222222222222ull;
constexpr uint32_t secondIp = mp::platform::ipv4(127, 0, 0, 2);

mp::SkinManifest shared{};

bool seed() {
    mp::registerAvatarPeer(1, firstToken, mp::platform::loopbackIp);
    mp::registerAvatarPeer(2, secondToken, secondIp);
    auto pair = std::make_shared<mp::AvatarPair>();
    pair->model.assign(64, 0x4d);
    pair->texture.assign(64, 0x54);
    if (!mp::describePair(*pair, pair->manifest)) __builtin_trap();
    shared = pair->manifest;
    mp::SkinRequest request{firstToken, 1, 0, 1, "Hero.mdl"};
    return mp::publishReceivedAvatar(request, mp::platform::loopbackIp, pair);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool seeded = seed();
    if (!seeded) __builtin_trap();
    uint8_t magic[4];
    mp::SkinRequest request;
    if (size < sizeof magic + sizeof request) return 0;
    std::memcpy(magic, data, sizeof magic);
    std::memcpy(&request, data + sizeof magic, sizeof request);
    data += sizeof magic + sizeof request;
    size -= sizeof magic + sizeof request;
    if (mp::requestKind(magic) != mp::RequestKind::skin || !mp::validSkinRequest(request)) return 0;
    // One byte picks the caller's address among the two seats' and a stranger's.
    uint32_t ip = mp::platform::ipv4(127, 0, 0, 3);
    if (size > 0) {
        ip = data[0] % 3 == 0 ? mp::platform::loopbackIp : data[0] % 3 == 1 ? secondIp : ip;
        ++data;
        --size;
    }
    if (request.upload == 0) {
        bool authorized = false;
        mp::SharedAvatarPair pair = mp::sharedAvatarFor(request, ip, authorized);
        if (pair && (!authorized || !(pair->manifest == shared))) __builtin_trap();
    } else {
        mp::SkinManifest manifest;
        if (size < sizeof manifest) return 0;
        std::memcpy(&manifest, data, sizeof manifest);
        if (!mp::validManifest(manifest)) return 0;
        mp::PublishOutcome outcome = mp::publishHeldAvatar(request, ip, manifest);
        if (outcome == mp::PublishOutcome::published && !(manifest == shared)) __builtin_trap();
    }
    if (mp::heldAvatarPairs() != 1) __builtin_trap();
    return 0;
}
