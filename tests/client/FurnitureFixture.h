#pragma once
// The simulated game with the plug-in installed and a frame callback that runs the scene steps the
// way the menu frame does, on a room whose World and scene packets the test writes. The game runs
// its own frame around it: doors move, triggers are tested and checkpoints saved from its call sites.
#include <cstring>

#include "client/GameFixture.h"
#include "client/scene/Furniture.h"
#include "client/scene/HostInterface.h"
#include "client/scene/SceneFrame.h"
#include "client/scene/SceneSteps.h"
#include "client/shell/Install.h"

namespace korvatest {

struct FurnitureRoom {
    mp::World world;
    mp::IncomingScene scene;
    mp::OutgoingScene outgoing;
    mp::DoorState doors[mp::trackedDoors];  // what the state packet would carry
    mp::Pose pose;
    mp::SceneFlags flags;
    uint64_t now;
    uint64_t lastHeard;
    uint32_t ownId;
    bool clearDoors;  // start every frame with an empty door view
};

inline FurnitureRoom& furnitureRoom() {
    static FurnitureRoom r;
    return r;
}

inline void furnitureFrame() {
    FurnitureRoom& r = furnitureRoom();
    r.pose = mp::sample();
    std::memset(&r.outgoing, 0, sizeof(r.outgoing));
    if (r.clearDoors) std::memset(r.doors, 0, sizeof(r.doors));
    mp::syncDoors(r.world.token, r.ownId != 0 && r.ownId == r.world.hostId, r.world.doors, r.doors);

    const bool inMap = r.ownId != 0 && r.world.started && r.pose.active && r.world.hostId != 0 && r.pose.map == r.world.map;
    r.flags = mp::SceneFlags{inMap, inMap && r.ownId == r.world.hostId, inMap && !r.pose.sequence};
    mp::checkpointStep(r.world, r.ownId, r.flags.authority);
    mp::levelExitStep(r.world, r.scene, r.lastHeard, r.ownId, r.pose, r.outgoing, r.flags, r.now);
    if (r.flags.authority) mp::publishCheckpoint(r.outgoing);
    if (inMap && !r.pose.sequence) {
        mp::syncWorldObjects(r.world, r.scene, r.ownId, r.pose, r.outgoing, r.now);
        if (r.world.map == 0) {
            mp::syncSwingDoors(r.scene, r.ownId, r.pose, r.outgoing, r.now);
            mp::syncLift(r.scene, r.outgoing);
        }
    }
}

// Every scene state of the plug-in starts afresh, as after a new session.
inline void resetFurniture() {
    mp::resetWorldEntities();
    mp::resetSwingDoorsAndLift();
    mp::resetCheckpoint();
    mp::dropEarlyCheckpoint();
    mp::sceneGate = mp::SceneGate{0, 0, false, false, false, mp::noMap, 0};
    FurnitureRoom& r = furnitureRoom();
    std::memset(&r, 0, sizeof(r));
    r.world.token = 0x1234;
    r.world.hostId = 1;
    r.world.mapRevision = 3;
    r.world.started = 1;
    r.world.map = 0;
    r.world.players[0].playerId = 1;
    r.ownId = 1;
    r.now = r.lastHeard = 100000;
    r.clearDoors = true;
}

class FurnitureTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        ASSERT_TRUE(mp::installFrame(furnitureFrame));
        resetFurniture();
        mp::inCoop = true;
    }

    void TearDown() override {
        // Leave the door tracking of the next test to start clean.
        FurnitureRoom& r = furnitureRoom();
        mp::DoorState ignored[mp::trackedDoors];
        mp::syncDoors(0, false, r.world.doors, ignored);
        GameTest::TearDown();
    }

    FurnitureRoom& r = furnitureRoom();

    // Frames 33 ms apart, each with a fresh World.
    void step(int count = 1) {
        for (int i = 0; i < count; ++i) {
            frames(1);
            r.now += 33;
            r.lastHeard = r.now;
        }
    }

    // Plays a level as the room's match map, the local player standing in it.
    void playMatch(uint8_t map) {
        r.world.map = map;
        playLevel(mp::maps[map].level);
        ASSERT_TRUE(mp::sim::levelStreamedIn());
        step();
        ASSERT_EQ(+r.pose.active, 1);
    }
};

}  // namespace korvatest
