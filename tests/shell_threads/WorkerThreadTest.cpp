// The real network worker thread beside the render thread: a simulated game joins a real room
// server, its frames read and publish through the network lock while the worker pumps, and a chat
// line goes out through the panel. Run under ThreadSanitizer it checks the lock discipline.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "client/shell/Config.h"
#include "client/shell/Install.h"
#include "client/shell/MenuFrame.h"
#include "client/shell/MenuState.h"
#include "client/shell/VirtualKeys.h"
#include "client/shell/Worker.h"
#include "platform/Clock.h"
#include "platform/Process.h"
#include "sim/game/Desktop.h"
#include "sim/game/Game.h"
#include "sim/game/Memory.h"
#include "support/ChildProcess.h"

namespace {

TEST(WorkerThread, FramesAndWorkerShareTheSessionThroughTheLock) {
    const uint16_t port = mp::test::freeLoopbackPort();
    mp::test::ChildProcess server;
    ASSERT_TRUE(mp::test::spawnChild(server, mp::test::buildDir() + "/KRVServer", {"--port", std::to_string(port)}));
    ASSERT_TRUE(mp::test::waitForOutput(server, "UDP", 5000)) << server.out << server.err;

    const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                       ("korva-worker-" + std::to_string(mp::platform::currentProcessId()));
    std::filesystem::create_directories(root / "ModModels");
    std::ofstream(root / "KORVA.ini") << "[Client]\nNickname=Dee\nAutoJoin=1\nAddress=127.0.0.1\nPort=" << port << "\n";
    ASSERT_TRUE(mp::sim::boot(root));
    ASSERT_TRUE(mp::configure());
    ASSERT_TRUE(mp::installFrame(&mp::menuFrame));
    mp::sim::showPage("korva lan");

    // The first frame starts the worker; it joins the configured room by itself.
    auto frameUntil = [&](auto done, uint32_t ms) {
        const uint64_t until = mp::platform::tickCount() + ms;
        while (!done()) {
            if (mp::platform::tickCount() >= until) return false;
            if (!mp::sim::runFrame()) return false;
            mp::platform::sleepMs(2);
        }
        return true;
    };
    ASSERT_TRUE(frameUntil([] { return mp::frameCopy.world.players[0].playerId != 0; }, 10000))
        << mp::sim::faultMessage() << " status: " << (mp::frameCopy.status ? mp::frameCopy.status : "");
    EXPECT_TRUE(mp::workerStarted);
    EXPECT_TRUE(frameUntil([] { return mp::sim::text("KORVA_PLAYER_1") == std::string("Dee [Host] [You]"); }, 5000));

    // A line through the panel; the room's log comes back through the worker.
    mp::sim::setKey(mp::vk::slash, true);
    mp::sim::setKey(mp::vk::slash, false);
    ASSERT_TRUE(frameUntil([] { return mp::sim::panelOpen(); }, 2000));
    ASSERT_TRUE(mp::sim::typeIntoFocus("threads agree"));
    mp::sim::postKeyDown(mp::vk::enter);
    EXPECT_TRUE(frameUntil([] { return !mp::sim::panelOpen(); }, 2000));
    EXPECT_TRUE(frameUntil(
        [] {
            for (uint32_t i = 0; i < mp::sim::drawnLineCount(); ++i)
                if (std::string(mp::sim::drawnLine(i).text) == "Dee: threads agree") return true;
            return false;
        },
        5000));
    EXPECT_TRUE(mp::test::waitForOutput(server, "name=Dee", 3000)) << server.out;

    mp::sim::showPage("korva disconnect");
    EXPECT_TRUE(frameUntil([] { return mp::frameCopy.token == 0; }, 2000));
    mp::test::stopChild(server);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

}  // namespace
