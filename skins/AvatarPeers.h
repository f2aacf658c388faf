#pragma once
#include <cstdint>
#include <memory>

#include "skins/AvatarPair.h"
#include "skins/SkinProtocol.h"

// The server's skin registry: one entry per room seat, each with the pair its player published.
// Every function here takes the registry's lock itself and releases it before returning, so the
// callers that talk on the network never hold it.
namespace mp {

// A published pair is never changed; entries and running downloads share it.
using SharedAvatarPair = std::shared_ptr<const AvatarPair>;

constexpr int avatarPeerCount = 8;

// Room side. Registering takes the lowest free entry (nothing when all are taken); unregistering
// clears the first entry of that player and lets go of its pair.
void registerAvatarPeer(unsigned int playerId, unsigned long long token, unsigned int ip);
void unregisterAvatarPeer(unsigned int playerId);
// The revision under which the player shares a pair published as avatar (any case); 0 when none.
unsigned int publishedAvatarRevision(unsigned int playerId, const char (&avatar)[40]);

// A request is authorized when an occupied entry has its token and the connection's address, and,
// for an upload, its player id. ip in network order.
bool avatarRequestAuthorized(const SkinRequest& request, uint32_t ip);

// Download: the pair shared for request.player under request.revision and request.avatar (the last
// such entry). authorized tells whether the request may be answered at all.
SharedAvatarPair sharedAvatarFor(const SkinRequest& request, uint32_t ip, bool& authorized);

enum class PublishOutcome : uint8_t { refused, published, notHeld };
// Upload before any file byte: publishes an already held pair equal to manifest for the uploader.
// refused when the request is no longer authorized, notHeld when no such pair is held.
PublishOutcome publishHeldAvatar(const SkinRequest& request, uint32_t ip, const SkinManifest& manifest);
// Upload after the files arrived: publishes the held pair equal to received (one that another
// upload published meanwhile) or else received itself. False when no longer authorized.
bool publishReceivedAvatar(const SkinRequest& request, uint32_t ip, const SharedAvatarPair& received);

// How many different pairs the registry holds (each pair counts once however many share it).
int heldAvatarPairs();

}  // namespace mp
