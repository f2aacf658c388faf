// What the frame copies out of the session: the host's hunter rigs, by hunter number, whichever
// slots of the table of 128 the session filled, and none once the session's scene is cleared.
#include <gtest/gtest.h>

#include "client/session/SceneRecords.h"
#include "protocol/Framing.h"
#include "shell/ShellFixture.h"

namespace korvatest {
namespace {

mp::HunterRigPacket hostRig(uint8_t hunter) {
    mp::HunterRigPacket packet = mp::makePacket<mp::HunterRigPacket>(mp::kHunterRigDown);
    packet.token = 0x1234;
    packet.senderId = 1;
    packet.stateSequence = 7;
    packet.hunter = hunter;
    packet.mode = 1;
    packet.hunterState.state = 1;
    packet.hunterState.health = 90;
    packet.hunterState.rotation.w = 32767;
    packet.rig.hash = 1;
    packet.rig.boneCount = 1;
    packet.rig.bones[0].id = 1000;
    packet.rig.bones[0].rotation.w = 32767;
    return packet;
}

TEST_F(ShellTest, TheFrameSeesEveryHunterRigTheSessionHoldsAndNoneAfterItsSceneIsCleared) {
    admit(2, 1, {{1, "Host"}, {2, "Player"}});
    {
        std::lock_guard<std::mutex> hold(mp::networkLock);
        for (const uint8_t hunter : {3, 100, 128}) {
            const mp::HunterRigPacket packet = hostRig(hunter);
            mp::network.receiveDatagram(&packet, sizeof packet, mp::network.serverAddress, mp::platform::tickCount());
        }
    }
    frames(1);
    for (const int hunter : {3, 100, 128}) {
        SCOPED_TRACE(hunter);
        EXPECT_EQ(+mp::frameScene.hunterRigs[hunter - 1].senderId, 1u);
        EXPECT_EQ(+mp::frameScene.hunterRigs[hunter - 1].hunter, hunter);
    }
    EXPECT_EQ(+mp::frameScene.hunterRigs[98].senderId, 0u);

    // A new map revision or host clears the session's scene; the frame's copy follows.
    {
        std::lock_guard<std::mutex> hold(mp::networkLock);
        mp::clearIncomingScene(mp::network.incomingScene);
        const mp::HunterRigPacket packet = hostRig(3);
        mp::network.receiveDatagram(&packet, sizeof packet, mp::network.serverAddress, mp::platform::tickCount());
    }
    frames(1);
    EXPECT_EQ(+mp::frameScene.hunterRigs[2].senderId, 1u);
    EXPECT_EQ(+mp::frameScene.hunterRigs[99].senderId, 0u);
    EXPECT_EQ(+mp::frameScene.hunterRigs[127].senderId, 0u);
    EXPECT_EQ(+mp::frameScene.hunterRigs[127].header.kind, mp::kHunterRigDown);
}

}  // namespace
}  // namespace korvatest
