#pragma once
// A game in a match: the frame callback does what the menu frame does around the scene (sample,
// syncScene, renderWorld) with a room snapshot and scene packets the test writes, on a clock the
// test drives. Everything else (rebuilds, the AI update, executions) the game runs itself.
#include <cstring>

#include "client/GameFixture.h"
#include "client/scene/HostInterface.h"
#include "client/scene/Mode.h"
#include "client/scene/SceneFrame.h"
#include "client/scene/SceneState.h"
#include "client/session/SceneRecords.h"
#include "client/shell/Install.h"
#include "protocol/Framing.h"
#include "sim/game/Game.h"

namespace korvatest {

struct SceneRoom {
    mp::World world;
    mp::IncomingScene scene;
    mp::RigPacket rigs[mp::maxPlayers];
    mp::OutgoingScene outgoing;
    mp::Pose pose;
    uint32_t ownId = 1;
    uint64_t now = 100000;
    uint64_t lastHeard = 100000;
    bool silent = false;          // no snapshot arrives: server time and lastHeard stand still
    void (*beforeScene)() = nullptr;
    bool render = true;
};

inline SceneRoom& room() {
    static SceneRoom value;
    return value;
}

inline void sceneFrame() {
    SceneRoom& r = room();
    r.now += 16;
    if (!r.silent) {
        r.world.serverTime += 16;
        r.lastHeard = r.now;
    }
    if (r.beforeScene) r.beforeScene();
    const char avatar[40] = {};
    mp::stageLocalAvatar(r.world.started != 0, r.ownId != r.world.hostId, avatar);
    r.pose = mp::sample();
    mp::syncScene(r.world, r.scene, r.lastHeard, r.ownId, r.pose, r.outgoing, r.now);
    if (r.render) mp::renderWorld(r.world, r.rigs, r.lastHeard, r.ownId, mp::platform::SocketAddress{}, 0, r.now);
    mp::applySceneActions(r.world, r.scene, r.ownId, r.now);
}

class SceneTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        mp::forgetScene();
        SceneRoom& r = room();
        r = SceneRoom{};
        r.world = mp::makePacket<mp::World>(mp::kWorld);
        r.world.token = 0x1111222233334444ull;
        r.world.mapRevision = 7;
        r.world.serverTime = 500000;
        r.world.started = 1;
        mp::clearIncomingScene(r.scene);
        for (mp::RigPacket& rig : r.rigs) rig = mp::makePacket<mp::RigPacket>(mp::kRigDown);
        mp::clearOutgoingScene(r.outgoing);
        ASSERT_TRUE(mp::installFrame(sceneFrame));
    }

    void TearDown() override {
        mp::sim::setPedObserver(nullptr);
        GameTest::TearDown();
    }

    // Plays map as player ownId in a room hosted by hostId; the construction hook's record is set.
    void match(uint8_t map, uint32_t ownId, uint32_t hostId) {
        SceneRoom& r = room();
        r.ownId = ownId;
        r.world.hostId = hostId;
        r.world.map = map;
        r.world.players[0].playerId = ownId;
        if (std::strcmp(mp::sim::runningLevel(), mp::maps[map].level) != 0) playLevel(mp::maps[map].level);
        mp::constructedPlayer = mp::sim::player();
        mp::constructedMap = map;
    }

    // Room slot i is player id with a pose in the match map at position.
    void remote(int slot, uint32_t id, float x, float y, float z) {
        SceneRoom& r = room();
        mp::WorldPlayer& p = r.world.players[slot];
        p.playerId = id;
        p.arrivalTime = r.world.serverTime;
        p.pose.position = mp::Vec{x, y, z};
        p.pose.rotation = mp::Rotation{0, 0, 0, 1};
        p.pose.active = 1;
        p.pose.health = 100;
        p.pose.map = r.world.map;
    }
};

}  // namespace korvatest
