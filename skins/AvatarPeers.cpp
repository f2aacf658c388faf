/*
 * Keeps the server's table of room seats behind one mutex; each seat holds a token, an address and
 * the shared skin pair its player published. The room side registers and unregisters seats. Skin
 * connections check authorization, look up a pair by player, revision and name for a download, and
 * publish uploads. Publishing reuses any held pair with the same manifest, so equal skins share
 * one copy, and draws a new revision from one counter shared by all seats. A pair let go of under
 * the lock goes into a local declared before the lock guard, so it is destroyed after the unlock.
 */
#include "skins/AvatarPeers.h"

#include <cstring>
#include <mutex>
#include <new>

#include "protocol/Sequence.h"
#include "protocol/Strings.h"
#include "skins/NameRules.h"

namespace mp {
namespace {

struct AvatarPeer {
    uint64_t token;
    uint32_t player;    // 0: free
    uint32_t address;   // network order, as the player's datagrams come from
    uint32_t revision;  // 0: nothing shared
    char avatar[avatarNameField];  // the name the pair was published under
    SharedAvatarPair pair;
};

struct Registry {
    std::mutex avatarLock;
    AvatarPeer avatarPeers[avatarPeerCount];
    // Shared by all seats and stepped by advanceSequence on each new publish, so revisions keep
    // advancing across players.
    uint32_t nextSkinRevision = 0;
};

// Static storage that is never destroyed: a connection thread may still reach the registry while
// the program exits.
Registry& registry() {
    alignas(Registry) static unsigned char storage[sizeof(Registry)];
    // Function-local static initialization runs once even when several threads make the first call
    // together.
    static Registry* const instance = new (storage) Registry();
    return *instance;
}

// Both NUL-terminated inside their 40-byte fields; ASCII letters compared without case.
bool sameAvatar(const char (&a)[avatarNameField], const char (&b)[avatarNameField]) {
    return sameTextIgnoringCase(a, b, avatarNameField);
}

void copyAvatar(char (&to)[avatarNameField], const char (&from)[avatarNameField]) {
    std::memcpy(to, from, avatarNameField);
    // Forces a terminator even when from filled all 40 bytes, so later case-insensitive compares
    // stop inside the field.
    to[avatarNameField - 1] = 0;
}

// A download (upload == 0) needs only a matching token and address, so any seat holder may fetch
// any player's skin. An upload must also name the player of its own seat.
bool authorizedAvatar(const SkinRequest& request, uint32_t ip) {
    for (const AvatarPeer& peer : registry().avatarPeers)
        if (peer.player != 0 && peer.token == request.token && peer.address == ip &&
            (request.upload == 0 || peer.player == request.player))
            return true;
    return false;
}

// Matches on the whole manifest (sizes and digests), searching every seat, including other
// players', so identical files uploaded twice reuse the pair already in memory; the first match
// wins.
SharedAvatarPair findCachedSkin(const SkinManifest& manifest) {
    for (const AvatarPeer& peer : registry().avatarPeers)
        if (peer.pair && peer.pair->manifest == manifest) return peer.pair;
    return nullptr;
}

// Gives the requester's entry pair under the request's name; a new revision only when the
// entry did not already share this very pair under that name. What the entry let go of is handed
// back in released, so the caller frees it after dropping the lock.
void publishAvatar(const SkinRequest& request, const SharedAvatarPair& pair, SharedAvatarPair& released) {
    for (AvatarPeer& peer : registry().avatarPeers) {
        if (peer.player != request.player) continue;
        // Republishing the same pair under the same name keeps the old revision, so clients that
        // already fetched it need not download again.
        if (peer.pair == pair && sameAvatar(peer.avatar, request.avatar)) return;
        copyAvatar(peer.avatar, request.avatar);
        // Moved into released so the old pair outlives the lock. If that was its last reference,
        // its buffers are freed only when the caller's local dies. When the player has no entry,
        // nothing changes and released stays empty.
        released = std::move(peer.pair);
        peer.pair = pair;
        uint32_t& next = registry().nextSkinRevision;
        next = advanceSequence(next);
        peer.revision = next;
        return;
    }
}

}  // namespace

void registerAvatarPeer(unsigned int playerId, unsigned long long token, unsigned int ip) {
    std::lock_guard<std::mutex> hold(registry().avatarLock);
    for (AvatarPeer& peer : registry().avatarPeers) {
        // Duplicate ids are not checked: registering a player twice takes two entries, and
        // unregistering clears only the first.
        if (peer.player != 0) continue;
        peer.token = token;
        peer.player = playerId;
        peer.address = ip;
        return;
    }
}

void unregisterAvatarPeer(unsigned int playerId) {
    SharedAvatarPair released;
    std::lock_guard<std::mutex> hold(registry().avatarLock);
    for (AvatarPeer& peer : registry().avatarPeers) {
        if (peer.player != playerId) continue;
        released = std::move(peer.pair);
        // Value-initialization zeroes the token, address, revision and name and sets player to 0,
        // which marks the entry free.
        peer = AvatarPeer{};
        return;
    }
}

unsigned int publishedAvatarRevision(unsigned int playerId, const char (&avatar)[40]) {
    // An empty name returns 0 without taking the lock.
    if (avatar[0] == 0) return 0;
    std::lock_guard<std::mutex> hold(registry().avatarLock);
    for (const AvatarPeer& peer : registry().avatarPeers)
        if (peer.player == playerId && peer.pair && sameAvatar(peer.avatar, avatar)) return peer.revision;
    return 0;
}

bool avatarRequestAuthorized(const SkinRequest& request, uint32_t ip) {
    std::lock_guard<std::mutex> hold(registry().avatarLock);
    return authorizedAvatar(request, ip);
}

SharedAvatarPair sharedAvatarFor(const SkinRequest& request, uint32_t ip, bool& authorized) {
    std::lock_guard<std::mutex> hold(registry().avatarLock);
    authorized = authorizedAvatar(request, ip);
    SharedAvatarPair found;
    if (!authorized) return found;
    // The revision must match exactly, so a request for a revision that has since been replaced
    // finds nothing, even though the player still shares a newer pair.
    for (const AvatarPeer& peer : registry().avatarPeers)
        if (peer.player == request.player && peer.revision == request.revision && peer.pair &&
            sameAvatar(peer.avatar, request.avatar))
            found = peer.pair;
    return found;
}

PublishOutcome publishHeldAvatar(const SkinRequest& request, uint32_t ip, const SkinManifest& manifest) {
    SharedAvatarPair released;
    std::lock_guard<std::mutex> hold(registry().avatarLock);
    if (!authorizedAvatar(request, ip)) return PublishOutcome::refused;
    // The held pair may come from another player's seat; publishing it lets both seats share one
    // AvatarPair.
    SharedAvatarPair held = findCachedSkin(manifest);
    if (!held) return PublishOutcome::notHeld;
    publishAvatar(request, held, released);
    return PublishOutcome::published;
}

bool publishReceivedAvatar(const SkinRequest& request, uint32_t ip, const SharedAvatarPair& received) {
    SharedAvatarPair released;
    std::lock_guard<std::mutex> hold(registry().avatarLock);
    if (!authorizedAvatar(request, ip)) return false;
    // received is dereferenced without a null check, so callers must pass a pair. When another
    // upload already published equal files, the held pair is used and the new copy is dropped.
    SharedAvatarPair held = findCachedSkin(received->manifest);
    publishAvatar(request, held ? held : received, released);
    return true;
}

int heldAvatarPairs() {
    std::lock_guard<std::mutex> hold(registry().avatarLock);
    const AvatarPeer* peers = registry().avatarPeers;
    int count = 0;
    // An entry counts only when no earlier entry points to the same pair. For example, pair P at
    // entries 1 and 4 and pair Q at entry 2 give a count of 2.
    for (int i = 0; i < avatarPeerCount; ++i) {
        const AvatarPair* pair = peers[i].pair.get();
        if (pair == nullptr) continue;
        bool seen = false;
        for (int j = 0; j < i; ++j) seen = seen || peers[j].pair.get() == pair;
        count += seen ? 0 : 1;
    }
    return count;
}

}  // namespace mp
