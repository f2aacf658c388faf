// Scene records with arbitrary contents: whatever the room sends, the game never faults and no
// replica or hunter is put at a position that is not finite or outside the world.
#include <cmath>
#include <cstring>
#include <random>

#include "client/SceneFixture.h"
#include "protocol/Validators.h"
#include "sim/game/Layout.h"

namespace {

using korvatest::room;

// Reseeded in play, so each run sees the same sequence for a given own id.
std::mt19937 rng;

// Overwrites bytes from offset from to the end of the record with random values.
template <class T>
void scramble(T& record, size_t from = 0) {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&record);
    for (size_t i = from; i < sizeof(T); ++i) bytes[i] = uint8_t(rng());
}

// Returns one of eight floats, among them zero, ±1e30, NaN and infinity, with equal odds.
float wild() {
    static const float values[] = {0.0f, -1.0f, 1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN(),
                                   std::numeric_limits<float>::infinity(), 19999.0f, 3.5f};
    return values[rng() % 8];
}

// Every few frames some scene records are replaced by noise, keeping the ids that make them count.
void noise() {
    korvatest::SceneRoom& r = room();
    // Picks 0 to 3 each scramble one kind of scene packet, while 4 and 5 both reach the pose
    // branch, so it runs twice as often.
    const int pick = int(rng() % 6);
    if (pick == 0) {
        mp::HuntersPacket& g = r.scene.hunters[rng() % mp::hunterGroups];
        scramble(g.hunters);
        // Sender 1 is the host set by match, so the packet is taken as the host's.
        g.senderId = 1;
        // Stamped up to 899 ms in the past.
        g.arrivalTime = r.world.serverTime - rng() % 900;
    } else if (pick == 1) {
        mp::HunterIdentityPacket& ids = r.scene.hunterIdentities[rng() % 2];
        scramble(ids.entries);
        for (mp::HunterIdentity& id : ids.entries) {
            // Level names are mixed in so some scrambled identities point at existing peds.
            if (rng() % 2) std::strcpy(id.secondaryName, "sc_guardA");
            if (rng() % 3 == 0) std::strcpy(id.primaryName, "guardA(hunter)");
        }
        ids.hostId = 1;
    } else if (pick == 2) {
        mp::HunterRigPacket& rig = r.scene.playerHunterRigs[rng() % mp::maxPlayers];
        scramble(rig.hunterState);
        scramble(rig.rig);
        // Hunter 1 to 4, sender 1 to 3, mode 0 to 2.
        rig.hunter = uint8_t(1 + rng() % 4);
        rig.senderId = 1 + rng() % 3;
        rig.mode = uint8_t(rng() % 3);
        rig.stateSequence = rng();
        rig.arrivalTime = r.world.serverTime;
    } else if (pick == 3) {
        mp::HunterRigPacket& rig = r.scene.hunterRigs[rng() % 4];
        scramble(rig.hunterState);
        scramble(rig.rig);
        rig.senderId = 1;
        rig.hunter = uint8_t(rng());
        rig.stateSequence = rng();
        rig.arrivalTime = r.world.serverTime;
    } else {
        mp::WorldPlayer& p = r.world.players[1 + rng() % 3];
        p.pose.position = mp::Vec{wild(), wild(), wild()};
        p.pose.rotation = mp::Rotation{wild(), wild(), wild(), wild()};
        p.pose.health = wild();
        p.pose.weapon = uint16_t(rng());
        // The unsigned sum moves the stamp anywhere from 100 ms back to 599 ms forward, wrapping.
        p.arrivalTime += uint32_t(rng() % 700) - 100;
        mp::RigPacket& rig = r.rigs[rng() % mp::maxPlayers];
        scramble(rig.rig);
        rig.senderId = 2 + rng() % 3;
        rig.stateSequence = rng();
        rig.arrivalTime = r.world.serverTime - rng() % 200;
    }
}

void expectSanePeds() {
    mp::sim::Addr peds[4];
    // Up to four level hunters, each of which must have readable facts within the position limit.
    const uint32_t n = mp::sim::levelHunters(peds, 4);
    for (uint32_t i = 0; i < n; ++i) {
        mp::sim::PedFacts f;
        ASSERT_TRUE(mp::sim::pedFacts(peds[i], f));
        EXPECT_TRUE(mp::withinPositionLimit(mp::Vec{f.position[0], f.position[1], f.position[2]})) << i;
    }
    for (const mp::Ghost& g : mp::ghosts) {
        mp::sim::PedFacts f;
        // Slots without a ped, or whose ped gives no facts, are skipped.
        if (!g.ped || !mp::sim::pedFacts(g.ped, f)) continue;
        EXPECT_TRUE(mp::withinPositionLimit(mp::Vec{f.position[0], f.position[1], f.position[2]}));
    }
}

class SceneInput : public korvatest::SceneTest {
protected:
    void play(uint32_t own) {
        rng.seed(1234 + own);
        match(3, own, 1);
        // Slot 1 holds whichever of players 1 and 2 is not this game, so own id is never repeated
        // in the room.
        remote(1, own == 1 ? 2 : 1, 4, 0, 4);
        remote(2, 3, 6, 0, 4);
        remote(3, 4, 8, 0, 4);
        room().beforeScene = noise;
        // 40 rounds of 10 frames, checked after each round; a failed ASSERT in expectSanePeds ends
        // the loop.
        for (int i = 0; i < 40 && !HasFatalFailure(); ++i) {
            frames(10);
            expectSanePeds();
        }
    }
};

// Own id 2 in a room hosted by player 1.
TEST_F(SceneInput, NoiseOnAGuest) { play(2); }
TEST_F(SceneInput, NoiseOnTheHost) { play(1); }

}  // namespace
