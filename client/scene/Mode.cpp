/*
 * Holds the mode state declared in the header. stageLocalAvatar brings the co-op flags and the
 * staged avatar in line with the menu.
 */
#include "client/scene/Mode.h"

#include <cstring>

#include "protocol/Strings.h"

namespace mp {

bool inCoop = false;
bool guestCoop = false;
uint32_t coopPlayerId = 0;
bool hostSimulation = false;
char stagedAvatar[40];
uint8_t loadingNetworkMap = 255;
host::Addr constructedPlayer = 0;
uint8_t constructedMap = 255;

bool avatarRejected = false;
SkinSource appliedSkin;
char appliedAvatar[40];
host::Addr avatarPlayer = 0;
host::Addr avatarRenderClump = 0;
bool hideLocalAvatarHead = false;

void stageLocalAvatar(bool coop, bool guest, const char (&avatar)[40]) {
    inCoop = coop;
    // guestCoop can only be true while coop is.
    guestCoop = coop && guest;
    if (!coop) {
        coopPlayerId = 0;
        hostSimulation = false;
    }
    // Copies only when the whole 40-byte buffer differs, so an unchanged choice is not rewritten
    // each frame.
    if (std::strncmp(stagedAvatar, avatar, sizeof(stagedAvatar)) != 0) copyText(stagedAvatar, avatar);
}

bool localAvatarRejected() { return avatarRejected; }

SkinSource localAvatarSource() { return appliedSkin; }

}  // namespace mp
