#pragma once
#include <cstdint>

#include "host/Host.h"
#include "skins/SkinSource.h"

// Mode state of this machine in a match, and the local avatar the construction hook applied.
namespace mp {

extern bool inCoop;                // this machine is in a co-op match
extern bool guestCoop;             // in a co-op match and not the room's host
extern uint32_t coopPlayerId;      // this machine's player id in the running match, 0 none
extern bool hostSimulation;        // this machine runs the authoritative hunters
extern char stagedAvatar[40];      // avatar chosen for the local player
extern uint8_t loadingNetworkMap;  // map the room asked the host to load, 255 none
extern host::Addr constructedPlayer;  // the local player built by the construction hook
extern uint8_t constructedMap;

// The local avatar as last applied by the construction hook.
extern bool avatarRejected;
extern SkinSource appliedSkin;
extern char appliedAvatar[40];
extern host::Addr avatarPlayer;
extern host::Addr avatarRenderClump;
extern bool hideLocalAvatarHead;

// Follows the menu every frame; leaving co-op clears the match player id and the simulation role.
void stageLocalAvatar(bool coop, bool guest, const char (&avatar)[40]);
bool localAvatarRejected();
SkinSource localAvatarSource();

}  // namespace mp
