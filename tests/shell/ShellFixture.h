#pragma once
// A fresh simulated game with the plug-in's frame installed and the menu at rest. The network
// worker is never started here: tests run its passes themselves with the clock they choose.
#include "client/GameFixture.h"
#include "client/shell/Config.h"
#include "client/shell/Install.h"
#include "client/shell/MenuFrame.h"
#include "client/shell/MenuState.h"
#include "client/shell/VirtualKeys.h"
#include "client/shell/Worker.h"
#include "sim/game/Desktop.h"
#include "sim/game/Game.h"

namespace korvatest {

class ShellTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        writeFile(root / "KORVA.ini", "[Client]\nNickname=Player\n");
        ASSERT_TRUE(mp::configure());
        mp::resetMenu();
        mp::workerStarted = true;
        {
            std::lock_guard<std::mutex> hold(mp::networkLock);
            mp::network.disconnect();
            mp::network.setName(mp::playerName);
        }
        mp::autoJoin = false;
        ASSERT_TRUE(mp::installFrame(&mp::menuFrame));
    }

    void TearDown() override {
        if (mp::panel != mp::platform::noWindow) mp::platform::destroyWindow(mp::panel);
        mp::network.disconnect();
        GameTest::TearDown();
    }

    // A key pressed and let go before the next frame, as a quick tap arrives.
    void tap(int key) {
        mp::sim::setKey(key, true);
        mp::sim::setKey(key, false);
        mp::sim::postKeyDown(key);
        frames(1);
    }

    // A room session as the worker would leave it: admitted with id, the room's host and members.
    void admit(uint32_t ownId, uint32_t hostId, std::initializer_list<std::pair<uint32_t, const char*>> members) {
        std::lock_guard<std::mutex> hold(mp::networkLock);
        mp::network.token = 0x1234;
        mp::network.playerId = ownId;
        mp::network.lastHeard = mp::platform::tickCount();
        mp::network.world.token = 0x1234;
        mp::network.world.hostId = hostId;
        int slot = 0;
        for (const auto& [id, name] : members) {
            mp::network.world.players[slot].playerId = id;
            std::snprintf(mp::network.world.players[slot].name, sizeof mp::network.world.players[slot].name, "%s",
                          name);
            ++slot;
        }
    }

    // The line drawn this frame with text; null when none.
    const mp::sim::DrawnLine* drawn(const std::string& text) {
        for (uint32_t i = 0; i < mp::sim::drawnLineCount(); ++i)
            if (text == mp::sim::drawnLine(i).text) return &mp::sim::drawnLine(i);
        return nullptr;
    }

    std::string status() {
        std::lock_guard<std::mutex> hold(mp::networkLock);
        return mp::network.status ? mp::network.status : "";
    }
};

}  // namespace korvatest
