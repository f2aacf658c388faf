/*
 * Moves guests apart on the first map. The local ped is placed once, and only while it stands
 * within startReach of the start cell on x and z. Guests are raised by an amount that grows with
 * their slot order, while the room's host keeps his place.
 */
#include <cmath>

#include "client/facts/HostFacts.h"
#include "client/scene/HostInterface.h"
#include "client/scene/MenuPrimitives.h"
#include "host/Call.h"

namespace mp {

namespace {

constexpr float startX = -44.77f;
constexpr float startZ = 9.3f;
constexpr float startReach = 0.6f;

host::Addr placedPed = 0;
uint64_t placedToken = 0;

}  // namespace

void placeLocalPlayer(const World& world, uint32_t ownId) {
    // A new match token forgets the placed ped, so each match places again.
    if (world.token != placedToken) {
        placedToken = world.token;
        placedPed = 0;
    }
    if (ownId == 0 || !world.started || world.map != 0) return;
    if (host::read<uint32_t>(facts::sequenceActive) != 0) return;
    const Pose pose = sample();
    if (!pose.active) return;
    const host::Addr ped = host::read<uint32_t>(facts::localPlayer);
    if (!ped || ped == placedPed) return;
    if (std::fabs(pose.position.x - startX) > startReach || std::fabs(pose.position.z - startZ) > startReach) return;
    // The ped is recorded before the host check, so the host is not tested again every frame.
    placedPed = ped;
    if (ownId == world.hostId) return;

    // Counts the guests in slots ahead of this player, skipping empty slots and the host.
    uint32_t before = 0;
    for (const WorldPlayer& entry : world.players) {
        if (entry.playerId == ownId) break;
        if (entry.playerId != 0 && entry.playerId != world.hostId) ++before;
    }
    // z rises by 1.35 plus 0.85 for each earlier guest. For example, with two guests before, z
    // rises by 3.05.
    const float position[4] = {pose.position.x, pose.position.y, pose.position.z + 1.35f + 0.85f * float(before), 1.0f};
    // void __thiscall Ped::place(const float position[4], int) at 0x4E8620
    host::callThis(facts::placePed, ped, host::local(position, sizeof position), 1u);
}

}  // namespace mp
