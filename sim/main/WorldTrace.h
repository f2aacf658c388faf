#pragma once
// korva-sim's trace of the level's furniture and the room's progress: what the room agreed for the
// first level's doors and for the host's table of world objects, where the swing doors and the lift
// stand, the checkpoint the room agreed and the one this game offers, the exit gathering, and a
// line the moment this game's exit fires.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "client/scene/Furniture.h"
#include "client/shell/MenuState.h"
#include "platform/Clock.h"
#include "sim/Game.h"

namespace korvasim {

inline void traceFurniture() {
    const mp::World& world = mp::frameCopy.world;
    std::printf("korva-sim: room map %u revision %u\n", unsigned(world.map), world.mapRevision);
    for (uint32_t i = 0; i < mp::trackedDoors; ++i)
        std::printf("korva-sim: room door %u revision %u state %u\n", i, world.doors[i].revision,
                    unsigned(world.doors[i].state));
    for (const char* name : mp::asylumSwingDoors)
        if (mp::sim::entity(name)) std::printf("korva-sim: swing %s angle %.4f\n", name, double(mp::sim::swingDoorAngle(name)));
    if (mp::sim::entity(mp::liftName)) std::printf("korva-sim: lift height %.3f\n", double(mp::sim::liftHeight()));
    for (const mp::WorldObjectBatch& batch : mp::frameScene.worldObjects) {
        if (batch.sequence == 0 || batch.mapRevision != world.mapRevision) continue;
        for (const mp::WorldObject& object : batch.objects) {
            if (object.revision == 0) continue;
            std::printf("korva-sim: room object %.*s revision %u state %u\n", int(strnlen(object.name, sizeof object.name)),
                        object.name, object.revision, unsigned(object.state));
        }
    }
    const mp::PacketCheckpointReached& agreed = mp::frameScene.checkpoint;
    std::printf("korva-sim: checkpoint agreed sequence %u id %016" PRIx64 " revision %u\n", agreed.checkpointSequence,
                uint64_t(agreed.checkpointId), agreed.mapRevision);
    const mp::PacketCheckpointReached& offered = mp::nativeCheckpoint.packet();
    std::printf("korva-sim: checkpoint offered sequence %u id %016" PRIx64 " saves %u\n", offered.checkpointSequence,
                uint64_t(offered.checkpointId), mp::sim::checkpointSaves());
    const mp::RendezvousPacket& rendezvous = mp::frameScene.rendezvous;
    std::printf("korva-sim: rendezvous gathered %u participants %u committed %u commit %u\n",
                unsigned(rendezvous.gathered), unsigned(rendezvous.participants), rendezvous.committed,
                rendezvous.commitTime);
    const mp::SceneGate& gate = mp::sceneGate;
    std::printf("korva-sim: gate active %d released %d fired %d commitment %u exits %u\n", gate.active ? 1 : 0,
                gate.released ? 1 : 0, gate.fired ? 1 : 0, gate.commitment, mp::sim::exitsFired());
    std::fflush(stdout);
}

// Called around every frame: a line when the level's exit fired during it, with the clock before
// and after the frame (the same clock as the room server's on this machine) and the room's
// committed moment.
inline void watchExit(uint64_t frameStart) {
    static uint32_t seen = 0;
    const uint32_t fired = mp::sim::exitsFired();
    if (fired == seen) return;
    seen = fired;
    std::printf("korva-sim: exit fired %u level %s from %" PRIu64 " to %" PRIu64 " commit %u\n", fired,
                mp::sim::runningLevel(), frameStart, mp::platform::tickCount(), mp::frameScene.rendezvous.commitTime);
    std::fflush(stdout);
}

}  // namespace korvasim
