/*
 * Tests the public relay link, from reading its configuration file to carrying guest datagrams.
 * The link registers with a fake relay on loopback and answers its challenge by echoing it. It
 * opens once the relay reports a public endpoint. From then on it sends keep-alives, unwraps guest
 * frames into the dispatcher and wraps outgoing datagrams for the relay. Every frame carries a
 * link id, a counter and a tag under the shared key. The tests pin each state change to the
 * millisecond, on the now passed to pump.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "connectivity/PublicRelay.h"
#include "protocol/Credentials.h"
#include "relay/RelayFixtures.h"

namespace {

using mp::platform::ipv4;
using mp::platform::SocketAddress;
using namespace mp::test;

// One datagram the link handed to the dispatcher, with its source and the time it was pumped at.
struct Delivered {
    std::vector<uint8_t> bytes;
    SocketAddress source;
    uint64_t now;
};
// Shared by all tests; the fixture clears it in SetUp.
std::vector<Delivered> delivered;

// The socket argument is ignored; only the unwrapped bytes, the guest address and the time are
// recorded.
void dispatcher(mp::platform::Socket, const uint8_t* data, size_t length, const SocketAddress& source, uint64_t now) {
    delivered.push_back({std::vector<uint8_t>(data, data + length), source, now});
}

std::string relayIni(const std::string& address, const std::string& key) {
    return "[OnlineRelay]\nAddress=" + address + "\nKey=" + key + "\n";
}

TEST(PublicRelayConfiguration, RefusalsLeaveTheRelayUnconfigured) {
    const std::string good = "127.0.0.1:27999";
    // Section and key names match in any case, spaces around a value are trimmed, and hex digits
    // may be lower case. The address must be a numeric IPv4 address with a non-zero port and
    // nothing after it. The key must be exactly 32 hex digits.
    const struct {
        const char* name;
        std::string ini;
        bool accepted;
    } cases[] = {
        {"good", relayIni(good, relayKeyText), true},
        {"lower-case key, other case of names",
         "[onlinerelay]\nADDRESS = 127.0.0.1:27999 \nkey=00112233445566778899aabbccddeeff\n", true},
        {"no file", "", false},
        {"no address", "[OnlineRelay]\nKey=00112233445566778899AABBCCDDEEFF\n", false},
        {"no key", "[OnlineRelay]\nAddress=127.0.0.1:27999\n", false},
        {"address without port", relayIni("127.0.0.1", relayKeyText), false},
        {"port 0", relayIni("127.0.0.1:0", relayKeyText), false},
        {"host name", relayIni("localhost:27999", relayKeyText), false},
        {"address with a host code", relayIni(good + "/00112233445566778899AABBCCDDEEFF", relayKeyText), false},
        {"key of 31 digits", relayIni(good, "00112233445566778899AABBCCDDEEF"), false},
        {"key of 33 digits", relayIni(good, "00112233445566778899AABBCCDDEEFF0"), false},
        {"all-zero key", relayIni(good, "00000000000000000000000000000000"), false},
        {"key with a non-digit", relayIni(good, "0011223344556677889GAABBCCDDEEFF"), false},
        {"other section", "[OnlineTunnel]\nAddress=127.0.0.1:27999\nKey=00112233445566778899AABBCCDDEEFF\n", false},
    };
    // Each case gets a fresh folder, so no file carries over between cases; "no file" leaves the
    // folder empty.
    for (const auto& c : cases) {
        TempFolder folder;
        if (!c.ini.empty())
            folder.write("KORVA.ini", c.ini);
        mp::PublicRelay link;
        link.start(1000, folder.path / "KORVA.ini");
        // A refused file leaves the link unconfigured and without a socket.
        EXPECT_EQ(link.endpoint.state, c.accepted ? mp::endpointContactingRelay : mp::endpointRelayUnconfigured)
            << c.name;
        EXPECT_EQ(link.socket != mp::platform::invalidSocket, c.accepted) << c.name;
        if (c.accepted) {
            EXPECT_TRUE((link.relay == SocketAddress{ipv4(127, 0, 0, 1), 27999})) << c.name;
            // The lower-case key parses to the same bytes as relayKey.
            EXPECT_TRUE(mp::equalTag(link.key.value, relayKey)) << c.name;
        }
        // Stopping after each case closes any socket the accepted file opened before the next case
        // starts.
        link.stop();
    }
}

TEST(PublicRelayConfiguration, ProgramReadsTheFileBesideItself) {
    // The test program's folder has no KORVA.ini with a relay section.
    mp::PublicRelay link;
    // Without a path, start looks for the file next to the running program.
    link.start(1000);
    EXPECT_EQ(link.endpoint.state, mp::endpointRelayUnconfigured);
    EXPECT_EQ(link.socket, mp::platform::invalidSocket);
}

class PublicRelayLink : public ::testing::Test {
protected:
    static constexpr uint64_t t0 = 100000;
    TempFolder folder;
    FakeRelay relay;
    mp::PublicRelay link;
    // Counter stamped on each frame the fake relay sends; it is raised before use, so each frame
    // is newer than the one before.
    uint64_t relayCounter = 0;

    void SetUp() override {
        delivered.clear();
        folder.write("KORVA.ini", relayIni("127.0.0.1:" + std::to_string(relay.address.port), relayKeyText));
        link.start(t0, folder.path / "KORVA.ini");
        ASSERT_EQ(link.endpoint.state, mp::endpointContactingRelay);
    }
    void TearDown() override { link.stop(); }

    // Relay frames arrive on the link's own socket, so invalidSocket is passed as pump's first
    // argument.
    void pump(uint64_t now) { link.pump(mp::platform::invalidSocket, &dispatcher, now); }

    // Pumps at now and returns the frames the link sent.
    std::vector<Frame> pumpAndCollect(uint64_t now) {
        pump(now);
        return relay.drain();
    }

    void sendToLink(uint8_t type, SocketAddress guest, const void* payload, size_t length,
                    const mp::Tag& key = relayKey) {
        relay.send(makeFrame(type, link.linkId, ++relayCounter, guest, payload, length, key));
    }

    // Register, challenge, answer, endpoint: the link ends open at now.
    void openLink(uint64_t now, SocketAddress endpoint = {ipv4(198, 51, 99, 1), 40001}) {
        // The first pump sends the registration that the challenge below answers.
        auto frames = pumpAndCollect(now);
        ASSERT_FALSE(frames.empty());
        const uint8_t challenge[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
        sendToLink(mp::relayChallenge, {}, challenge, sizeof challenge);
        frames = pumpAndCollect(now);
        ASSERT_EQ(frames.size(), 1u);
        ASSERT_EQ(frames[0].type(), mp::relayAnswer);
        sendToLink(mp::relayEndpoint, endpoint, nullptr, 0);
        pump(now);
        ASSERT_TRUE(link.open());
    }
};

TEST_F(PublicRelayLink, RegistersEvery850msAndAnswersTheChallenge) {
    // The first pump at the start time sends a registration at once.
    auto frames = pumpAndCollect(t0);
    ASSERT_EQ(frames.size(), 1u);
    const Frame& registration = frames[0];
    EXPECT_EQ(registration.type(), mp::relayRegister);
    EXPECT_EQ(registration.view.length, 16u);
    EXPECT_EQ(registration.view.header.counter, 1u);
    EXPECT_NE(registration.view.header.linkId, 0u);
    EXPECT_EQ(registration.view.header.linkId, link.linkId);
    // The tag over the whole frame checks out under the configured key.
    EXPECT_TRUE(mp::relayTagMatches(relayKey, registration.bytes.data(), registration.bytes.size()));
    const uint8_t zeros[16] = {};
    EXPECT_EQ(std::memcmp(registration.payload(), zeros, 16), 0);

    // Registrations repeat 850 ms apart, and the counter rises by one each time.
    EXPECT_TRUE(pumpAndCollect(t0 + 849).empty());
    frames = pumpAndCollect(t0 + 850);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].type(), mp::relayRegister);
    EXPECT_EQ(frames[0].view.header.counter, 2u);

    const uint8_t challenge[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    sendToLink(mp::relayChallenge, {}, challenge, sizeof challenge);
    frames = pumpAndCollect(t0 + 900);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].type(), mp::relayAnswer);
    ASSERT_EQ(frames[0].view.length, 16u);
    EXPECT_EQ(std::memcmp(frames[0].payload(), challenge, 16), 0);
    // The answer takes the next counter, 3, after the two registrations.
    EXPECT_EQ(frames[0].view.header.counter, 3u);
    EXPECT_TRUE(mp::relayTagMatches(relayKey, frames[0].bytes.data(), frames[0].bytes.size()));

    // A challenge of another length, or under another key, gets no answer.
    sendToLink(mp::relayChallenge, {}, challenge, 15);
    sendToLink(mp::relayChallenge, {}, challenge, 16, wrongKey);
    // Neither challenge gets an answer: one is 15 bytes long and the other is tagged under a
    // different key.
    EXPECT_TRUE(pumpAndCollect(t0 + 901).empty());
}

TEST_F(PublicRelayLink, OnlyAPublicEndpointOpensTheLink) {
    pumpAndCollect(t0);
    const struct {
        SocketAddress endpoint;
        bool opens;
    } cases[] = {
        {{ipv4(192, 168, 0, 20), 40000}, false}, {{ipv4(10, 0, 0, 1), 40000}, false},
        {{ipv4(203, 0, 113, 5), 40000}, false},  {{ipv4(127, 0, 0, 1), 40000}, false},
        {{ipv4(198, 51, 99, 1), 0}, false},      {{ipv4(198, 51, 99, 1), 40000}, true},
    };
    for (const auto& c : cases) {
        sendToLink(mp::relayEndpoint, c.endpoint, nullptr, 0);
        pump(t0 + 10);
        EXPECT_EQ(link.open(), c.opens) << c.endpoint.ip << ":" << c.endpoint.port;
    }
    // The accepted endpoint is stored with state endpointRelayAssigned.
    EXPECT_EQ(link.endpoint, (mp::Endpoint{ipv4(198, 51, 99, 1), 40000, mp::endpointRelayAssigned}));
    // An endpoint frame with a payload is not one.
    const uint8_t extra[1] = {0};
    sendToLink(mp::relayEndpoint, {ipv4(1, 2, 3, 4), 5}, extra, 1);
    pump(t0 + 11);
    // The frame with a payload is ignored, so the stored endpoint stays.
    EXPECT_EQ(link.endpoint.ip, ipv4(198, 51, 99, 1));
}

TEST_F(PublicRelayLink, KeepsAliveEvery1500msWhileOpen) {
    openLink(t0);
    // The register cadence set the next send at t0 + 850.
    auto frames = pumpAndCollect(t0 + 849);
    EXPECT_TRUE(frames.empty());
    // Keep-alives carry no payload and go 1500 ms apart after the first, so t0 + 850 is followed
    // by t0 + 2350.
    frames = pumpAndCollect(t0 + 850);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].type(), mp::relayKeepAlive);
    EXPECT_EQ(frames[0].view.length, 0u);
    EXPECT_TRUE(pumpAndCollect(t0 + 2349).empty());
    frames = pumpAndCollect(t0 + 2350);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].type(), mp::relayKeepAlive);
    // An open link does not answer challenges.
    const uint8_t challenge[16] = {1};
    sendToLink(mp::relayChallenge, {}, challenge, sizeof challenge);
    EXPECT_TRUE(pumpAndCollect(t0 + 2351).empty());
}

TEST_F(PublicRelayLink, SilenceStartsANewRegistrationAndThenShowsNoResponse) {
    openLink(t0);
    const uint64_t firstLink = link.linkId;
    // A valid frame from the relay counts as hearing from it, which moves last heard to t0 + 1000.
    sendToLink(mp::relayEndpoint, {ipv4(198, 51, 99, 1), 40001}, nullptr, 0);
    pump(t0 + 1000);  // last heard at t0 + 1000

    pumpAndCollect(t0 + 7500);
    // 6500 ms after last heard the link is still open. At 6501 it drops, draws a new link id and
    // sends a new registration with counter 1 in the same pump.
    EXPECT_TRUE(link.open());
    auto frames = pumpAndCollect(t0 + 7501);
    EXPECT_FALSE(link.open());
    EXPECT_NE(link.linkId, firstLink);
    EXPECT_EQ(link.endpoint, (mp::Endpoint{0, 0, mp::endpointContactingRelay}));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].type(), mp::relayRegister);
    EXPECT_EQ(frames[0].view.header.linkId, link.linkId);
    EXPECT_EQ(frames[0].view.header.counter, 1u);

    // A frame of the old link is dropped.
    relay.send(makeFrame(mp::relayEndpoint, firstLink, 1000, {ipv4(198, 51, 99, 1), 40001}, nullptr, 0));
    pump(t0 + 7502);
    EXPECT_FALSE(link.open());

    // The new registration began at t0 + 7501. The state turns silent only after more than 6000 ms
    // without an answer, at t0 + 13502.
    pump(t0 + 13501);
    EXPECT_EQ(link.endpoint.state, mp::endpointContactingRelay);
    frames = pumpAndCollect(t0 + 13502);
    EXPECT_EQ(link.endpoint, (mp::Endpoint{0, 0, mp::endpointRelaySilent}));
    // Registration goes on, and the relay's answer opens the link again.
    pumpAndCollect(t0 + 20000);
    // The new link id starts a fresh counter record, so the relay's counter can begin again at 1.
    relayCounter = 0;
    sendToLink(mp::relayEndpoint, {ipv4(198, 51, 99, 1), 40002}, nullptr, 0);
    pump(t0 + 20001);
    EXPECT_EQ(link.endpoint, (mp::Endpoint{ipv4(198, 51, 99, 1), 40002, mp::endpointRelayAssigned}));
}

// A failed draw of a new link id used to leave the link registering with id 0, which every send
// refuses, for the rest of the room's life.
TEST_F(PublicRelayLink, ALinkIdThatCouldNotBeDrawnIsDrawnAgain) {
    openLink(t0);
    relay.drain();
    // What newSession leaves behind when the random source fails.
    link.linkId = 0;
    link.lastHeard = 0;
    link.nextSendAt = t0 + 10;
    link.endpoint = mp::Endpoint{0, 0, mp::endpointRelaySilent};
    // While the link id is 0, sendGuest refuses.
    EXPECT_FALSE(link.sendGuest({ipv4(198, 51, 99, 20), 50000}, "12345678", 8));
    EXPECT_TRUE(pumpAndCollect(t0 + 9).empty());
    // At nextSendAt the link finds id 0, draws a new one, registers with it and goes back to
    // contacting.
    const auto frames = pumpAndCollect(t0 + 10);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].type(), mp::relayRegister);
    EXPECT_NE(link.linkId, 0u);
    EXPECT_EQ(frames[0].view.header.linkId, link.linkId);
    EXPECT_EQ(link.endpoint.state, mp::endpointContactingRelay);
}

// With no answer from the relay, the state stays contacting through t0 + 6000 and turns silent at
// t0 + 6001.
TEST_F(PublicRelayLink, NoAnswerShowsNoResponseAfter6s) {
    pump(t0);
    pump(t0 + 6000);
    EXPECT_EQ(link.endpoint.state, mp::endpointContactingRelay);
    pump(t0 + 6001);
    EXPECT_EQ(link.endpoint.state, mp::endpointRelaySilent);
}

TEST_F(PublicRelayLink, DeliversGuestDatagramsOnceAndDropsForgeries) {
    openLink(t0);
    const SocketAddress guest{ipv4(198, 51, 99, 20), 50000};
    uint8_t datagram[40];
    for (size_t i = 0; i < sizeof datagram; ++i)
        datagram[i] = uint8_t(i);

    sendToLink(mp::relayFromGuest, guest, datagram, sizeof datagram);
    pump(t0 + 5);
    // One guest frame yields one dispatcher call with the inner bytes, the guest address from the
    // header and the pump time.
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].bytes, std::vector<uint8_t>(datagram, datagram + sizeof datagram));
    EXPECT_TRUE(delivered[0].source == guest);
    EXPECT_EQ(delivered[0].now, t0 + 5);
    delivered.clear();

    // Highest counter the link has accepted so far.
    const uint64_t newest = relayCounter;
    const auto replayed = makeFrame(mp::relayFromGuest, link.linkId, newest, guest, datagram, sizeof datagram);
    // Counters are judged against the highest one accepted. After newest + 100 arrives, newest +
    // 36 is 64 behind and is refused. newest + 37 is 63 behind and is delivered once; its repeat
    // is refused. Counter 0, another key or another link id is refused. So is a guest on loopback,
    // multicast or port 0, or a datagram under 8 bytes. A private guest address is delivered.
    const struct {
        const char* name;
        std::vector<uint8_t> frame;
        bool delivers;
    } cases[] = {
        {"replayed", replayed, false},
        {"another key", makeFrame(mp::relayFromGuest, link.linkId, newest + 1, guest, datagram, 40, wrongKey), false},
        {"another link", makeFrame(mp::relayFromGuest, link.linkId + 1, newest + 2, guest, datagram, 40), false},
        {"counter 0", makeFrame(mp::relayFromGuest, link.linkId, 0, guest, datagram, 40), false},
        {"loopback guest",
         makeFrame(mp::relayFromGuest, link.linkId, newest + 3, {ipv4(127, 0, 0, 1), 5}, datagram, 40), false},
        {"guest port 0", makeFrame(mp::relayFromGuest, link.linkId, newest + 4, {guest.ip, 0}, datagram, 40), false},
        {"multicast guest",
         makeFrame(mp::relayFromGuest, link.linkId, newest + 5, {ipv4(224, 0, 0, 1), 5}, datagram, 40), false},
        {"7 bytes", makeFrame(mp::relayFromGuest, link.linkId, newest + 6, guest, datagram, 7), false},
        {"8 bytes", makeFrame(mp::relayFromGuest, link.linkId, newest + 7, guest, datagram, 8), true},
        {"newest", makeFrame(mp::relayFromGuest, link.linkId, newest + 100, guest, datagram, 40), true},
        {"64 behind", makeFrame(mp::relayFromGuest, link.linkId, newest + 36, guest, datagram, 40), false},
        {"63 behind", makeFrame(mp::relayFromGuest, link.linkId, newest + 37, guest, datagram, 40), true},
        {"63 behind again", makeFrame(mp::relayFromGuest, link.linkId, newest + 37, guest, datagram, 40), false},
        {"private guest",
         makeFrame(mp::relayFromGuest, link.linkId, newest + 101, {ipv4(10, 99, 0, 3), 5}, datagram, 40), true},
    };
    for (const auto& c : cases) {
        relay.send(c.frame);
        // Each case is pumped alone and the record cleared after it, so a delivery belongs to that
        // case.
        pump(t0 + 6);
        EXPECT_EQ(delivered.size(), c.delivers ? 1u : 0u) << c.name;
        delivered.clear();
    }
}

TEST_F(PublicRelayLink, GuestDatagramsWaitForAnOpenLink) {
    // Pumping at t0 only registers, so the link is not open yet.
    pump(t0);
    const uint8_t datagram[16] = {'K', 'R', 'V', 'P'};
    sendToLink(mp::relayFromGuest, {ipv4(198, 51, 99, 20), 50000}, datagram, sizeof datagram);
    pump(t0 + 1);
    EXPECT_TRUE(delivered.empty());
    // Sending is refused too while the link is not open.
    EXPECT_FALSE(link.sendGuest({ipv4(198, 51, 99, 20), 50000}, datagram, sizeof datagram));
}

TEST_F(PublicRelayLink, SendGuestCarriesUpTo1200Bytes) {
    openLink(t0);
    relay.drain();
    std::vector<uint8_t> datagram(1201);
    for (size_t i = 0; i < datagram.size(); ++i)
        datagram[i] = uint8_t(i * 3);
    const SocketAddress guest{ipv4(198, 51, 99, 20), 50000};

    ASSERT_TRUE(link.sendGuest(guest, datagram.data(), 1200));
    Frame frame;
    ASSERT_TRUE(relay.receive(frame));
    // 1200 payload bytes plus 46 bytes of header and tag make 1246.
    EXPECT_EQ(frame.bytes.size(), 1246u);
    EXPECT_EQ(frame.type(), mp::relayToGuest);
    EXPECT_TRUE(mp::relayGuest(frame.view.header) == guest);
    EXPECT_EQ(std::memcmp(frame.payload(), datagram.data(), 1200), 0);
    EXPECT_TRUE(mp::relayTagMatches(relayKey, frame.bytes.data(), frame.bytes.size()));
    const uint64_t counter = frame.view.header.counter;

    // 1201 bytes, a loopback guest, port 0 and a 0.x.x.x address are each refused, and nothing
    // goes out.
    EXPECT_FALSE(link.sendGuest(guest, datagram.data(), 1201));
    EXPECT_FALSE(link.sendGuest({ipv4(127, 0, 0, 1), 50000}, datagram.data(), 100));
    EXPECT_FALSE(link.sendGuest({guest.ip, 0}, datagram.data(), 100));
    EXPECT_FALSE(link.sendGuest({ipv4(0, 1, 2, 3), 50000}, datagram.data(), 100));
    EXPECT_TRUE(relay.drain().empty());

    ASSERT_TRUE(link.sendGuest(guest, datagram.data(), 100));
    ASSERT_TRUE(relay.receive(frame));
    // Refused sends used no counter, so the next frame's counter is exactly one above the last
    // sent.
    EXPECT_EQ(frame.view.header.counter, counter + 1);
}

TEST_F(PublicRelayLink, StopSaysGoodbyeOnlyWhenOpen) {
    // Stopping a link that never opened sends nothing and still closes the socket.
    link.stop();
    EXPECT_TRUE(relay.drain().empty());
    EXPECT_EQ(link.socket, mp::platform::invalidSocket);

    // The same object can be started again after stop.
    link.start(t0, folder.path / "KORVA.ini");
    openLink(t0);
    relay.drain();
    link.stop();
    const auto frames = relay.drain();
    ASSERT_EQ(frames.size(), 1u);
    // Stopping an open link sends a single close frame with no payload.
    EXPECT_EQ(frames[0].type(), mp::relayClose);
    EXPECT_EQ(frames[0].view.length, 0u);
    EXPECT_EQ(link.socket, mp::platform::invalidSocket);
    // After stop the link no longer sends.
    EXPECT_FALSE(link.sendGuest({ipv4(198, 51, 99, 20), 50000}, "12345678", 8));
}

}  // namespace
