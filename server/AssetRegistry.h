#pragma once
// The skin registry the room keeps in step with its membership while skin sharing runs.
#include <cstdint>

namespace mp {

// Starts TCP skin sharing on port (host order) at ip (network order); true when listening.
bool startAssetServer(unsigned short port, unsigned int ip, bool onLinkOnly);
void registerAvatarPeer(unsigned int playerId, unsigned long long token, unsigned int ip);
void unregisterAvatarPeer(unsigned int playerId);
// The revision under which the player's skin named avatar is shared; 0 when none.
unsigned int publishedAvatarRevision(unsigned int playerId, const char (&avatar)[40]);

}  // namespace mp
