#pragma once
// A fresh simulated game in a temporary game folder for each test; any fault of the game (a read
// the real game would crash on, a call nobody answers) fails the test with its address.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "client/scene/Mode.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Process.h"
#include "sim/game/Game.h"
#include "sim/game/Memory.h"

namespace korvatest {

inline std::string& debugLines() {
    static std::string lines;
    return lines;
}

inline void captureDebug(const char* text) {
    debugLines() += text;
    debugLines() += '\n';
}

inline std::filesystem::path freshFolder(const char* prefix) {
    static unsigned counter = 0;
    std::error_code error;
    for (;;) {
        char name[96];
        std::snprintf(name, sizeof(name), "%s-%u-%llu-%u", prefix, mp::platform::currentProcessId(),
                      static_cast<unsigned long long>(mp::platform::tickCount()), counter++);
        std::filesystem::path folder = std::filesystem::temp_directory_path() / name;
        if (std::filesystem::create_directory(folder, error)) return folder;
    }
}

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline void resetMode() {
    mp::inCoop = mp::guestCoop = mp::hostSimulation = false;
    mp::coopPlayerId = 0;
    mp::loadingNetworkMap = 255;
    mp::constructedPlayer = 0;
    mp::constructedMap = 255;
    mp::avatarPlayer = mp::avatarRenderClump = 0;
    mp::hideLocalAvatarHead = false;
    mp::avatarRejected = false;
    mp::appliedSkin = {};
    std::memset(mp::appliedAvatar, 0, sizeof(mp::appliedAvatar));
    std::memset(mp::stagedAvatar, 0, sizeof(mp::stagedAvatar));
}

class GameTest : public ::testing::Test {
protected:
    std::filesystem::path root;

    void SetUp() override {
        root = freshFolder("korva-test");
        ASSERT_TRUE(mp::sim::boot(root));
        debugLines().clear();
        mp::platform::setDebugSink(captureDebug);
        resetMode();
    }

    void TearDown() override {
        EXPECT_FALSE(mp::sim::faulted()) << "game fault: " << mp::sim::faultMessage();
        mp::platform::setDebugSink(nullptr);
        std::error_code error;
        std::filesystem::remove_all(root, error);
    }

    // Runs frames; each must complete without a fault.
    void frames(int count) {
        for (int i = 0; i < count; ++i) ASSERT_TRUE(mp::sim::runFrame()) << mp::sim::faultMessage();
    }

    // Starts a level the way the game's own menu does and lets the player stand in it.
    void playLevel(const char* name) {
        ASSERT_TRUE(mp::sim::requestLevel(name));
        frames(1);
        ASSERT_NE(mp::sim::player(), 0u);
    }
};

}  // namespace korvatest
