// The avatar a replica wears: the room's shared copy of its player's skin while the room shares
// skins, else the skin of that name from the room server's cache or the local ModModels folder.
#include <cstring>

#include "avatars/AvatarLoad.h"
#include "client/scene/SceneSeams.h"

namespace mp {

host::Addr replicaClump(const char* skin, bool roomSharing, uint64_t token, uint32_t playerId, uint32_t skinRevision,
                        const platform::SocketAddress& server) {
    char name[40] = {};
    if (skin == nullptr) return 0;
    for (size_t i = 0; i < sizeof name - 1 && skin[i] != 0; ++i) name[i] = skin[i];
    if (name[0] == 0) return 0;
    return roomSharing ? sharedAvatarClump(name, token, playerId, skinRevision) : avatarClump(name, server);
}

}  // namespace mp
