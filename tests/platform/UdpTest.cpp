/*
 * Tests UDP over loopback with non-blocking sockets. UdpPair calls startNetworking before opening
 * two sockets on system-chosen loopback ports, and calls stopNetworking after closing them, so
 * every test pairs the two calls. receiveFrom returns a byte count, or -1 with a NetError, and
 * fills in the sender. receiveWaiting retries it only while the error is wouldBlock.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/Clock.h"
#include "platform/Net.h"

namespace {

using namespace mp::platform;

// Waits (bounded) for a datagram on a non-blocking socket; loopback delivery is immediate in
// practice, the loop only absorbs scheduling.
long receiveWaiting(Socket socket, void* buffer, size_t capacity, SocketAddress& from, NetError& error) {
    // 2000 tries with 1 ms sleeps bound the wait to about two seconds plus scheduling delay. Any
    // result other than wouldBlock returns at once, including errors such as messageTooLong.
    for (int attempt = 0; attempt < 2000; ++attempt) {
        long got = receiveFrom(socket, buffer, capacity, from, error);
        if (got >= 0 || error != NetError::wouldBlock)
            return got;
        sleepMs(1);
    }
    // When all tries run out, the result is -1 and the error is left as wouldBlock.
    return -1;
}

struct UdpPair : ::testing::Test {
    Socket a = invalidSocket;
    Socket b = invalidSocket;
    SocketAddress addressA, addressB;

    void SetUp() override {
        ASSERT_TRUE(startNetworking());
        a = openUdp(loopbackIp, 0);
        b = openUdp(loopbackIp, 0);
        ASSERT_NE(a, invalidSocket);
        ASSERT_NE(b, invalidSocket);
        ASSERT_TRUE(localAddress(a, addressA));
        ASSERT_TRUE(localAddress(b, addressB));
        ASSERT_EQ(addressA.ip, loopbackIp);
        ASSERT_NE(addressA.port, 0);
    }
    void TearDown() override {
        closeSocket(a);
        closeSocket(b);
        stopNetworking();
    }
};

TEST_F(UdpPair, DatagramArrivesWithItsSender) {
    // sizeof counts the trailing NUL, so 11 bytes are sent and compared.
    const char message[] = "KRVP hello";
    ASSERT_TRUE(sendTo(a, message, sizeof message, addressB));
    char buffer[1200];
    SocketAddress from;
    // Preset to other so the test sees receiveFrom set none on success.
    NetError error = NetError::other;
    long got = receiveWaiting(b, buffer, sizeof buffer, from, error);
    ASSERT_EQ(got, long(sizeof message));
    EXPECT_EQ(error, NetError::none);
    EXPECT_EQ(std::memcmp(buffer, message, sizeof message), 0);
    EXPECT_EQ(from, addressA);
}

TEST_F(UdpPair, EmptySocketWouldBlock) {
    char buffer[16];
    // from starts nonzero to show that a wouldBlock result clears it.
    SocketAddress from{1, 1};
    NetError error = NetError::none;
    EXPECT_EQ(receiveFrom(b, buffer, sizeof buffer, from, error), -1);
    EXPECT_EQ(error, NetError::wouldBlock);
    EXPECT_EQ(from, SocketAddress{});
}

TEST_F(UdpPair, OversizedDatagramIsReportedAndDiscarded) {
    // 2000 bytes against a 1200-byte buffer; the rest of this datagram must be dropped, not
    // delivered by the next read.
    std::vector<uint8_t> big(2000, 0x5A);
    ASSERT_TRUE(sendTo(a, big.data(), big.size(), addressB));
    const char small[] = "next";
    ASSERT_TRUE(sendTo(a, small, sizeof small, addressB));

    uint8_t buffer[1200];
    SocketAddress from;
    NetError error = NetError::none;
    EXPECT_EQ(receiveWaiting(b, buffer, sizeof buffer, from, error), -1);
    EXPECT_EQ(error, NetError::messageTooLong);
    // The next read yields the following datagram, not the rest of the big one.
    EXPECT_EQ(receiveWaiting(b, buffer, sizeof buffer, from, error), long(sizeof small));
    EXPECT_EQ(error, NetError::none);
    EXPECT_EQ(std::memcmp(buffer, small, sizeof small), 0);
}

TEST_F(UdpPair, DatagramOfExactlyTheCapacityFits) {
    std::vector<uint8_t> exact(1200, 0x11);
    ASSERT_TRUE(sendTo(a, exact.data(), exact.size(), addressB));
    uint8_t buffer[1200];
    SocketAddress from;
    NetError error = NetError::other;
    // A datagram exactly as long as the buffer is not reported as too long.
    EXPECT_EQ(receiveWaiting(b, buffer, sizeof buffer, from, error), 1200);
    EXPECT_EQ(error, NetError::none);
}

TEST_F(UdpPair, PortIsExclusive) {
    EXPECT_EQ(openUdp(loopbackIp, addressA.port), invalidSocket);
    EXPECT_NE(lastNetErrorCode(), 0);
    // A wildcard bind on a port that a loopback socket already holds is refused as well.
    EXPECT_EQ(openUdp(anyIp, addressA.port), invalidSocket);
}

TEST_F(UdpPair, SocketOptionsApply) {
    EXPECT_TRUE(setBroadcast(a, true));
    EXPECT_TRUE(setBroadcast(a, false));
    // 524288 bytes is 512 KiB.
    EXPECT_TRUE(setReceiveBuffer(a, 524288));
}

TEST(Udp, PortIsFreeAgainAfterClose) {
    Socket first = openUdp(loopbackIp, 0);
    ASSERT_NE(first, invalidSocket);
    SocketAddress bound;
    ASSERT_TRUE(localAddress(first, bound));
    closeSocket(first);
    // The same port can be bound again right after the close.
    Socket second = openUdp(loopbackIp, bound.port);
    EXPECT_NE(second, invalidSocket);
    closeSocket(second);
}

TEST(Route, LoopbackIsOnLink) {
    EXPECT_TRUE(onLinkRoute(loopbackIp));
    // Any 127.x.y.x address counts, not only 127.0.0.1.
    EXPECT_TRUE(onLinkRoute(ipv4(127, 1, 2, 3)));
}

}  // namespace
