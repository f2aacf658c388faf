#pragma once
// Shared pieces of the skin-sharing tests: valid pairs, a listening skin share over a temporary
// root, registry entries that are cleared after each test, and a raw loopback client.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "assets/TempFolder.h"
#include "platform/Clock.h"
#include "platform/Net.h"
#include "skins/AssetSync.h"
#include "skins/AvatarPair.h"
#include "skins/AvatarPeers.h"
#include "skins/SkinProtocol.h"
#include "support/ArchiveBuilder.h"

namespace skintest {

namespace platform = mp::platform;
using platform::Socket;

// A valid pair; each variant has other bytes and so another manifest.
inline mp::AvatarPair makePair(int variant = 0) {
    std::string root = "SkinTestModel" + std::to_string(variant);
    mp::AvatarPair pair;
    pair.model = mp::test::buildModel({.atomics = 2, .vertices = 300, .rootName = root.c_str()}).bytes;
    pair.texture = mp::test::buildTexture().bytes;
    EXPECT_TRUE(mp::describePair(pair, pair.manifest));
    return pair;
}

inline mp::SharedAvatarPair sharedPair(int variant = 0) {
    return std::make_shared<const mp::AvatarPair>(makePair(variant));
}

inline mp::SkinRequest skinRequest(uint64_t token, uint32_t player, uint32_t revision,
                                   const char* avatar = "Hero.mdl") {
    mp::SkinRequest request{token, player, revision, uint8_t(revision == 0 ? 1 : 0), {}};
    std::strncpy(request.avatar, avatar, sizeof request.avatar - 1);
    return request;
}

inline void avatarName(char (&out)[40], const char* name) {
    std::memset(out, 0, sizeof out);
    std::strncpy(out, name, sizeof out - 1);
}

inline uint32_t revisionOf(uint32_t player, const char* name) {
    char avatar[40];
    avatarName(avatar, name);
    return mp::publishedAvatarRevision(player, avatar);
}

// A loopback connection to port with generous limits: a test that waits on it sees the server's
// close long before its own limit.
inline Socket connectTo(uint16_t port) {
    Socket socket = platform::tcpConnect({platform::loopbackIp, port}, 3000);
    if (socket != platform::invalidSocket) platform::setTimeouts(socket, 20000, 20000);
    return socket;
}

// Reads until the peer closes (or the limit passes); what arrived.
inline std::string readToEnd(Socket socket, size_t limit = 1 << 20) {
    std::string bytes;
    uint8_t byte;
    while (bytes.size() < limit && platform::receiveAll(socket, &byte, 1)) bytes.push_back(char(byte));
    return bytes;
}

inline std::string requestBytes(const mp::SkinRequest& request) {
    std::string bytes("KRVS", 4);
    bytes.append(reinterpret_cast<const char*>(&request), sizeof request);
    return bytes;
}

inline std::string manifestBytes(const mp::SkinManifest& manifest) {
    return std::string(reinterpret_cast<const char*>(&manifest), sizeof manifest);
}

// Registry entries and listening shares made by a test are gone when it ends.
class SkinShareTest : public ::testing::Test {
protected:
    void TearDown() override {
        mp::stopAssetServers();
        for (uint32_t id : players) mp::unregisterAvatarPeer(id);
    }

    void addPeer(uint32_t id, uint64_t token, uint32_t ip = platform::loopbackIp) {
        mp::registerAvatarPeer(id, token, ip);
        players.push_back(id);
    }

    void startShare(bool onLinkOnly = true) {
        ASSERT_TRUE(mp::startAssetServerAt(root.path, 0, platform::loopbackIp, onLinkOnly, &port));
    }

    platform::SocketAddress share() const { return {platform::loopbackIp, port}; }

    // Waits (bounded) until the share serves exactly count connections.
    bool waitForTransfers(int count) {
        const uint64_t deadline = platform::tickCount() + 10000;
        while (mp::activeAssetTransfers() != count) {
            if (platform::tickCount() > deadline) return false;
            platform::sleepMs(2);
        }
        return true;
    }

    TempFolder root;
    uint16_t port = 0;
    std::vector<uint32_t> players;
};

}  // namespace skintest
