/*
 * Decides whether a room snapshot is consistent enough to store. It checks, in order, that the
 * match flags are in range, that the endpoint fits the room mode, that each door's state fits its
 * revision, and that each player's pose, name and skin fields agree. validWorld rejects the
 * snapshot at the first failed check.
 */
#include "client/session/WorldChecks.h"

#include "connectivity/Address.h"
#include "protocol/Validators.h"

namespace mp {
namespace {

constexpr uint8_t internetRoom = 2;
constexpr uint8_t endpointStates = 7;

bool validMatchFlags(const World& world) {
    return world.started <= 1 && world.map < mapCount && world.storyMode <= 1 && world.roomMode <= internetRoom &&
           world.skinSharing <= 1 && world.friendlyFire <= 1 && world.endpointState < endpointStates;
}

bool validEndpoint(const World& world) {
    const bool none = world.publicIp == 0 && world.publicPort == 0;
    // Outside internet rooms, no public address or port may be set and the state must be
    // endpointNone.
    if (world.roomMode != internetRoom) return none && world.endpointState == endpointNone;
    switch (world.endpointState) {
    case endpointNone: return false;
    case endpointRelayAssigned:
        // Skins travel over TCP to the room's own port, which a relay does not forward.
        if (world.skinSharing != 0) return false;
        [[fallthrough]];
    case endpointDirect: return world.publicPort != 0 && isPublicIPv4(world.publicIp);
    // Any other in-range endpoint state in an internet room passes only with no address and no
    // port.
    default: return none;
    }
}

bool validDoor(const DoorState& door) {
    // A door with a revision must be in state 1 or 2. A door without one must be in state 0.
    return door.revision != 0 ? door.state == 1 || door.state == 2 : door.state == 0;
}

bool validPlayer(const World& world, const WorldPlayer& player) {
    if (player.playerId != 0 && (!validPose(player.pose) || !validPlayerName(player.name))) return false;
    // A skin revision requires skin sharing to be on, a listed player and a non-empty skin name in
    // the pose.
    if (player.skinRevision != 0 && (world.skinSharing == 0 || player.playerId == 0 || player.pose.skin[0] == 0))
        return false;
    return true;
}

}  // namespace

bool validWorld(const World& world) {
    if (!validMatchFlags(world) || !validEndpoint(world)) return false;
    for (const DoorState& door : world.doors)
        if (!validDoor(door)) return false;
    for (const WorldPlayer& player : world.players)
        if (!validPlayer(world, player)) return false;
    return true;
}

}  // namespace mp
