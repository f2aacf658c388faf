// KRVRelay and "KRVServer --relay-room" as an operator runs them, on loopback: the room opens
// through the relay, guests join through the room's relay port, and the link survives a relay
// restart.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "relay/RelayFixtures.h"
#include "support/ChildProcess.h"
#include "support/RoomClient.h"

namespace mp::test {
namespace {

const char* const advertisedText = "198.51.99.1";

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Waits until stdout holds text at least times times.
bool waitForCount(ChildProcess& child, const std::string& text, int times, uint32_t timeoutMs) {
    const uint64_t deadline = platform::tickCount() + timeoutMs;
    for (;;) {
        collectOutput(child);
        if (countOf(child.out, text) >= times)
            return true;
        if (platform::tickCount() >= deadline)
            return false;
        platform::sleepMs(10);
    }
}

// The port of the last "Room address: A:P (public relay)" line; 0 when there is none.
uint16_t lastRelayPort(const std::string& out) {
    const std::string prefix = std::string("Room address: ") + advertisedText + ":";
    const size_t at = out.rfind(prefix);
    if (at == std::string::npos)
        return 0;
    const size_t end = out.find(" (public relay)\n", at);
    if (end == std::string::npos)
        return 0;
    return uint16_t(std::stoul(out.substr(at + prefix.size(), end - at - prefix.size())));
}

class RelayEndToEnd : public ::testing::Test {
protected:
    TempFolder folder;
    ChildProcess relay, server;
    std::vector<RoomClient> clients{2};
    uint16_t relayPort = 0, firstRoomPort = 0;

    void SetUp() override {
        const std::string built = buildDir() + "/KRVServer";
        ASSERT_TRUE(std::filesystem::exists(built)) << built << " is not built";
        std::filesystem::copy_file(built, folder.path / "KRVServer");
        folder.write("relay.key", std::string(relayKeyText) + "\n");
        relayPort = freeLoopbackPort();
        firstRoomPort = freeLoopbackPort();
    }
    void TearDown() override {
        for (RoomClient& client : clients)
            closeClient(client);
        stopChild(server);
        stopChild(relay);
        // Whatever happened, the key never shows in what the programs printed.
        for (const std::string* text : {&relay.out, &relay.err, &server.out, &server.err})
            EXPECT_EQ(text->find(relayKeyText), std::string::npos);
    }

    void startRelay() {
        const std::vector<std::string> args{
            "--listen",    "127.0.0.1:" + std::to_string(relayPort),
            "--key-file",  (folder.path / "relay.key").string(),
            "--advertise", advertisedText,
            "--ports",     std::to_string(firstRoomPort) + "-" + std::to_string(firstRoomPort + 15)};
        ASSERT_TRUE(spawnProgram(relay, "KRVRelay", args));
        ASSERT_TRUE(waitForOutput(relay, "KRVRelay on 127.0.0.1:" + std::to_string(relayPort), 5000))
            << relay.out << relay.err;
    }

    void startServer(const char* key) {
        folder.write("KORVA.ini",
                     "[OnlineRelay]\nAddress=127.0.0.1:" + std::to_string(relayPort) + "\nKey=" + key + "\n");
        const std::vector<std::string> args{"--relay-room", "--port", std::to_string(freeLoopbackPort())};
        ASSERT_TRUE(spawnChild(server, (folder.path / "KRVServer").string(), args));
        // A quick relay can open the link within the server's first loop iteration, so the banner is
        // the one line every start prints; "Contacting" is checked where the link cannot open at once.
        ASSERT_TRUE(waitForOutput(server, "| Public relay | UDP ", 5000)) << server.out << server.err;
    }

    // Every client sends state and reads until pred holds or timeoutMs pass.
    template <class Pred>
    bool playUntil(Pred pred, uint32_t timeoutMs) {
        const uint64_t deadline = platform::tickCount() + timeoutMs;
        uint8_t buffer[maxDatagram];
        while (platform::tickCount() < deadline) {
            for (RoomClient& c : clients) {
                if (c.token != 0)
                    sendState(c, activePose(0, 1, 2, 3));
                while (receiveOne(c, buffer, sizeof buffer, 0) != -1) {
                }
            }
            if (pred())
                return true;
            platform::sleepMs(30);
        }
        return false;
    }
};

bool seesPlayer(const World& world, const char* name) {
    for (const WorldPlayer& player : world.players)
        if (player.playerId != 0 && std::string(player.name) == name)
            return true;
    return false;
}

TEST_F(RelayEndToEnd, GuestsMeetThroughTheRelayAndTheLinkSurvivesARestart) {
    startRelay();
    startServer(relayKeyText);
    ASSERT_TRUE(waitForOutput(server, " (public relay)\n", 5000)) << server.out << server.err;
    const uint16_t roomPort = lastRelayPort(server.out);
    ASSERT_GE(roomPort, firstRoomPort) << server.out;
    ASSERT_TRUE(waitForOutput(relay, "Room opened: port " + std::to_string(roomPort), 2000)) << relay.out;

    const char* names[2] = {"Alice", "Bob"};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(openClient(clients[i], {platform::loopbackIp, roomPort}, names[i]));
        ASSERT_EQ(joinRoom(clients[i], nullptr, 5000), 4) << names[i];
    }
    ASSERT_TRUE(playUntil(
        [&] {
            return seesPlayer(clients[0].world, "Bob") && seesPlayer(clients[1].world, "Alice") &&
                   seesPlayer(clients[0].world, "Alice");
        },
        5000));
    // The room tells its guests where it can be reached.
    const World& world = clients[0].world;
    const uint8_t state = world.endpointState;  // copies: the record is packed
    const uint32_t publicIp = world.publicIp;
    const uint16_t publicPort = world.publicPort;
    EXPECT_EQ(state, 3);
    EXPECT_EQ(publicIp, platform::ipv4(198, 51, 99, 1));
    EXPECT_EQ(publicPort, roomPort);

    // The relay goes away: after 6.5 s of silence the server registers afresh, and 6 s later says
    // the relay does not answer.
    collectOutput(server);
    const int contacting = countOf(server.out, "Contacting the public relay\n");
    stopChild(relay);
    ASSERT_TRUE(waitForCount(server, "Contacting the public relay\n", contacting + 1, 15000)) << server.out;
    ASSERT_TRUE(waitForOutput(server, "No response from the public relay\n", 15000)) << server.out;

    // It comes back: the room opens again and takes guests.
    startRelay();
    ASSERT_TRUE(waitForCount(server, " (public relay)\n", 2, 5000)) << server.out;
    const uint16_t newPort = lastRelayPort(server.out);
    ASSERT_NE(newPort, 0);
    RoomClient& late = clients[0];
    closeClient(late);
    ASSERT_TRUE(openClient(late, {platform::loopbackIp, newPort}, "Carol"));
    EXPECT_EQ(joinRoom(late, nullptr, 5000), 4);
}

TEST_F(RelayEndToEnd, ServerWithAnotherKeyNeverOpens) {
    startRelay();
    startServer("FFEEDDCCBBAA99887766554433221100");
    ASSERT_TRUE(waitForOutput(server, "Contacting the public relay\n", 5000)) << server.out;
    ASSERT_TRUE(waitForOutput(server, "No response from the public relay\n", 9000)) << server.out;
    collectOutput(server);
    collectOutput(relay);
    EXPECT_EQ(server.out.find("Room address"), std::string::npos) << server.out;
    EXPECT_EQ(relay.out.find("Room opened"), std::string::npos) << relay.out;
}

TEST_F(RelayEndToEnd, RelayCommandLine) {
    ChildProcess help;
    ASSERT_TRUE(spawnProgram(help, "KRVRelay", {"--help"}));
    EXPECT_EQ(waitForExit(help, 5000), 0);
    EXPECT_NE(help.out.find("Usage: KRVRelay"), std::string::npos);

    // A refused command line names the problem, never the key.
    ChildProcess refused;
    ASSERT_TRUE(
        spawnProgram(refused, "KRVRelay",
                   {"--listen", "127.0.0.1:1", "--key", relayKeyText, "--advertise", "192.168.0.1", "--ports", "2-3"}));
    EXPECT_EQ(waitForExit(refused, 5000), 2);
    EXPECT_NE(refused.err.find("--advertise"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find(relayKeyText), std::string::npos);
    EXPECT_EQ(refused.out.find(relayKeyText), std::string::npos);

    // A busy control port.
    startRelay();
    ChildProcess second;
    ASSERT_TRUE(spawnProgram(second, "KRVRelay",
                           {"--listen", "127.0.0.1:" + std::to_string(relayPort), "--key", relayKeyText, "--advertise",
                            advertisedText, "--ports", "2-3"}));
    EXPECT_EQ(waitForExit(second, 5000), 1);
}

}  // namespace
}  // namespace mp::test
