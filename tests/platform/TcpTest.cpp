/*
 * Tests the TCP wrappers over loopback. The TcpLink fixture opens a listener on a system-chosen
 * port, and connectPair connects and accepts one pair with 3000 ms timeouts. It checks that accept
 * reports exactly the client's own local address and port. Each test closes the sockets it makes,
 * and TearDown closes the listener.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/Net.h"

namespace {

using namespace mp::platform;

struct TcpLink : ::testing::Test {
    Socket listener = invalidSocket;
    SocketAddress listening;

    void SetUp() override {
        listener = tcpListen(loopbackIp, 0, 4);
        ASSERT_NE(listener, invalidSocket);
        ASSERT_TRUE(localAddress(listener, listening));
        // Port 0 asked the system to choose; a nonzero port shows the chosen one is reported back.
        ASSERT_NE(listening.port, 0);
    }
    void TearDown() override { closeSocket(listener); }

    // A connected pair: client end and server end.
    void connectPair(Socket& client, Socket& server) {
        client = tcpConnect(listening, 3000);
        ASSERT_NE(client, invalidSocket);
        SocketAddress from;
        server = tcpAccept(listener, 3000, from);
        ASSERT_NE(server, invalidSocket);
        EXPECT_EQ(from.ip, loopbackIp);
        SocketAddress clientLocal;
        ASSERT_TRUE(localAddress(client, clientLocal));
        EXPECT_EQ(from, clientLocal);
    }
};

TEST_F(TcpLink, LargeTransferArrivesWhole) {
    Socket client, server;
    connectPair(client, server);
    ASSERT_TRUE(setTimeouts(client, 45000, 45000));
    ASSERT_TRUE(setTimeouts(server, 45000, 45000));
    // The sender runs on its own thread because sendAll blocks once the socket buffers fill, and
    // only the concurrent receiveAll drains them.
    std::vector<uint8_t> sent(3 * 1024 * 1024);
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = uint8_t(i * 7 + (i >> 12));
    bool sendOk = false;
    std::thread sender([&] {
        sendOk = sendAll(client, sent.data(), sent.size());
        // Ends the stream after the data, so the server later sees an orderly end of stream.
        shutdownSend(client);
    });
    std::vector<uint8_t> received(sent.size());
    EXPECT_TRUE(receiveAll(server, received.data(), received.size()));
    sender.join();
    EXPECT_TRUE(sendOk);
    EXPECT_EQ(received, sent);
    // After the graceful close nothing more arrives.
    uint8_t extra;
    // receiveAll must fail at an orderly end of stream rather than report zero bytes as success.
    EXPECT_FALSE(receiveAll(server, &extra, 1));
    closeSocket(client);
    closeSocket(server);
}

TEST_F(TcpLink, EarlyCloseFailsTheRead) {
    Socket client, server;
    connectPair(client, server);
    ASSERT_TRUE(sendAll(client, "abc", 3));
    closeSocket(client);
    uint8_t buffer[8];
    // Only 3 of the 8 bytes arrive before the close, and receiveAll needs the full length.
    EXPECT_FALSE(receiveAll(server, buffer, sizeof buffer));
    closeSocket(server);
}

TEST_F(TcpLink, SilentPeerTimesOut) {
    Socket client, server;
    connectPair(client, server);
    // 50 ms timeouts while the client sends nothing, so the read must give up instead of blocking.
    ASSERT_TRUE(setTimeouts(server, 50, 50));
    uint8_t buffer[4];
    EXPECT_FALSE(receiveAll(server, buffer, sizeof buffer));
    closeSocket(client);
    closeSocket(server);
}

TEST_F(TcpLink, SendToClosedPeerFailsWithoutSignal) {
    Socket client, server;
    connectPair(client, server);
    closeSocket(server);
    std::vector<uint8_t> data(1 << 20, 1);
    // The first write may still be accepted locally; repeated writes meet the reset.
    bool failed = false;
    // Up to 50 writes of 1 MiB each. failed stops the loop at the first refused write.
    for (int i = 0; i < 50 && !failed; ++i)
        failed = !sendAll(client, data.data(), data.size());
    EXPECT_TRUE(failed);
    closeSocket(client);
}

TEST_F(TcpLink, AcceptWithoutCallerTimesOut) {
    // from starts nonzero to show that a timed-out accept resets it.
    SocketAddress from{1, 1};
    EXPECT_EQ(tcpAccept(listener, 30, from), invalidSocket);
    EXPECT_EQ(from, SocketAddress{});
}

TEST(Tcp, ConnectToClosedPortFails) {
    Socket probe = tcpListen(loopbackIp, 0, 1);
    ASSERT_NE(probe, invalidSocket);
    SocketAddress address;
    ASSERT_TRUE(localAddress(probe, address));
    closeSocket(probe);
    EXPECT_EQ(tcpConnect(address, 1000), invalidSocket);
}

TEST(Tcp, SecondListenerOnSamePortFails) {
    Socket first = tcpListen(loopbackIp, 0, 4);
    ASSERT_NE(first, invalidSocket);
    SocketAddress address;
    ASSERT_TRUE(localAddress(first, address));
    // The first listener still holds the port, so a second bind to it must fail.
    EXPECT_EQ(tcpListen(loopbackIp, address.port, 4), invalidSocket);
    closeSocket(first);
}

}  // namespace
