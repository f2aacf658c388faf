/*
 * Fills benchmark records with a ready-made room, writing fixed values into caller-owned World,
 * RigPacket and IncomingScene structures. fillPlayers and fillHunters both build rigs through
 * fullRig.
 */
#include "bench/RoomFixture.h"

#include <cstdio>

#include "protocol/Framing.h"

namespace mp::roomfixture {

Rig fullRig(uint32_t sender) {
    Rig rig{};
    rig.hash = 1;
    // Every bone is used. Each bone's z rotation depends only on sender % 7, so sender 9 gives 2
    // and z = 2000.
    rig.boneCount = maxBones;
    for (int i = 0; i < maxBones; ++i) {
        rig.bones[i].id = int16_t(1000 + i);
        rig.bones[i].rotation.z = int16_t(1000 * (sender % 7));
        rig.bones[i].rotation.w = 32700;
    }
    return rig;
}

void fillPlayers(World& world, RigPacket (&rigs)[maxPlayers], uint8_t map, uint32_t rigRevision) {
    for (int slot = 0; slot < maxPlayers; ++slot) {
        WorldPlayer& p = world.players[slot];
        // Slot 0 becomes player 1, "Player1", at x = 0; slot 7 becomes player 8 at x = 7.
        p.playerId = uint32_t(slot + 1);
        std::snprintf(p.name, sizeof(p.name), "Player%d", slot + 1);
        p.pose.position = Vec{float(slot), 0, 3};
        p.pose.rotation.w = 1;
        p.pose.active = 1;
        p.pose.health = 100;
        p.pose.map = map;
        rigs[slot] = makePacket<RigPacket>(kRigDown);
        rigs[slot].senderId = p.playerId;
        rigs[slot].mapRevision = rigRevision;
        rigs[slot].rig = fullRig(p.playerId);
    }
}

void fillHunters(IncomingScene& scene, uint32_t hunters, uint32_t revision) {
    for (uint32_t k = 0; k < hunters; ++k) {
        // Hunter k lands in identity group k / identitiesPerGroup, at entry k %
        // identitiesPerGroup; state groups use huntersPerGroup the same way.
        HunterIdentityPacket& ids = scene.hunterIdentities[k / identitiesPerGroup];
        ids.hostId = 1;
        ids.mapRevision = revision;
        HunterIdentity& id = ids.entries[k % identitiesPerGroup];
        if (k < 3) std::snprintf(id.primaryName, sizeof(id.primaryName), "guard%c(hunter)", char('A' + k));
        else std::snprintf(id.primaryName, sizeof(id.primaryName), "extra%02u(hunter)", k);
        std::snprintf(id.secondaryName, sizeof(id.secondaryName), "%s", k == 0 ? "sc_guardA" : k == 2 ? "hun_bodB" : "hun_bodA");
        HuntersPacket& group = scene.hunters[k / huntersPerGroup];
        group.senderId = 1;
        group.mapRevision = revision;
        HunterState& s = group.hunters[k % huntersPerGroup];
        // Rows of eight: k = 9 stands at (11, 0, 11).
        s.position = Vec{float(10 + k % 8), 0, float(10 + k / 8)};
        s.rotation.w = 32767;
        s.health = 90;
        s.state = 1;
        s.activity = 2;
    }
    for (int i = 0; i < maxPlayers; ++i) {
        HunterRigPacket& rig = scene.hunterRigs[i];
        rig.senderId = 1;
        rig.mapRevision = revision;
        rig.hunter = uint8_t(i + 1);
        rig.mode = 1;
        // Copies hunter i's state from the first group. These are the states just written only
        // when that hunter was filled; otherwise it is whatever the scene already held.
        rig.hunterState = scene.hunters[0].hunters[i];
        rig.rig = fullRig(9);
    }
}

}  // namespace mp::roomfixture
