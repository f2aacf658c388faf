// Search, handshake, refusals, time-outs and leaving.
#include "client/session/StatusText.h"
#include "protocol/Credentials.h"
#include "session/SessionHarness.h"

namespace mp::test {
namespace {

// Tests the client session's join path: a join sends hellos of kind 3 on a timer, a kind 32
// challenge is answered with a kind 33 proof, and replies of kind 4, 8 or 34 settle the outcome.
// Silence ends a join after eight seconds, and it ends a session after just over eight. This
// helper builds those replies: 28 bytes with the nonce at offset 8, the token at 16 and the player
// id at 24. startJoin starts a join and returns the nonce that replies must echo. Later tests
// cover token and port filtering, the first snapshot's sequence, the single leave on disconnect,
// and LAN search through a send hook.
Datagram welcomeDatagram(uint16_t kind, uint64_t nonce, uint64_t token, uint32_t id) {
    Datagram d(kind, 28);
    d.u64(8, nonce).u64(16, token).u32(24, id);
    return d;
}

// The challenge is 32 bytes with the nonce at offset 8 and a 16-byte cookie at 16, filled with one
// byte value so it can be found again in the proof; a value of 0 yields the empty cookie that must
// be ignored.
Datagram challengeDatagram(uint64_t nonce, uint8_t cookieByte) {
    Datagram d(32, 32);
    d.u64(8, nonce).fill(16, cookieByte, 16);
    return d;
}

class JoinTest : public SessionTest {
protected:
    // Joins and returns the nonce of the first hello.
    uint64_t startJoin(const Tag& code = Tag{}) {
        // The check on the count does not abort, so when no hello went out the function returns 0
        // and the caller's own checks then fail.
        net->join(serverAddress, code);
        pump();
        const std::vector<Sent> hellos = sentOfKind(3);
        EXPECT_EQ(hellos.size(), 1u);
        return hellos.empty() ? 0 : hellos[0].at<uint64_t>(8);
    }
};

// A hello is 40 bytes, with a nonzero nonce at offset 8 and the player name at 16.
TEST_F(JoinTest, HelloCarriesNonceAndNameAndRepeatsEvery350Ms) {
    net->join(serverAddress, Tag{});
    EXPECT_EQ(net->status, statusText::joiningRoom);
    pump();
    std::vector<Sent> hellos = sentOfKind(3);
    ASSERT_EQ(hellos.size(), 1u);
    EXPECT_EQ(hellos[0].bytes.size(), 40u);
    EXPECT_NE(hellos[0].at<uint64_t>(8), 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(hellos[0].bytes.data() + 16), "Tester");

    // Three 100 ms steps reach only 300 ms, so no repeat may appear yet; the following 50 ms step
    // lands exactly on 350 ms.
    for (uint64_t step : {100u, 100u, 100u}) {
        now += step;
        pump();
    }
    EXPECT_TRUE(sentOfKind(3).empty()) << "no hello before 350 ms";
    now += 50;
    pump();
    hellos = sentOfKind(3);
    ASSERT_EQ(hellos.size(), 1u);
    // The repeat reuses the stored join nonce rather than drawing a new one, so a late challenge
    // still matches.
    EXPECT_EQ(hellos[0].at<uint64_t>(8), net->joinNonce);
}

TEST_F(JoinTest, ChallengeIsAnsweredWithCookieAndHostCodeProof) {
    struct Case {
        const char* name;
        bool withCode;
    };
    for (const Case& c : {Case{"without a host code", false}, Case{"with a host code", true}}) {
        SCOPED_TRACE(c.name);
        // The coded case fills the tag with 0x10, 0x11 and so on up to tagSize bytes; the other
        // case leaves it value-initialised.
        Tag code{};
        if (c.withCode)
            for (int i = 0; i < tagSize; ++i) code.bytes[i] = uint8_t(0x10 + i);
        const uint64_t nonce = startJoin(code);
        deliver(challengeDatagram(nonce, 0x5A));
        const std::vector<Sent> proofs = sentOfKind(33);
        ASSERT_EQ(proofs.size(), 1u);
        const Sent& proof = proofs[0];
        // The 72-byte proof holds the nonce at offset 8, the name at 16, the echoed cookie at
        // 40..55 and the host-code tag at 56..71.
        EXPECT_EQ(proof.bytes.size(), 72u);
        EXPECT_EQ(proof.at<uint64_t>(8), nonce);
        EXPECT_STREQ(reinterpret_cast<const char*>(proof.bytes.data() + 16), "Tester");
        for (int i = 0; i < 16; ++i) EXPECT_EQ(proof.bytes[40 + i], 0x5A);

        Tag expected{};
        if (c.withCode) {
            // The tag covers 24 bytes, the 8-byte nonce in memory order followed by the 16 cookie
            // bytes, and is keyed with the host code.
            uint8_t input[24];
            std::memcpy(input, &nonce, 8);
            std::memset(input + 8, 0x5A, 16);
            expected = authBytes(code, input, sizeof input);
            // This guards against an empty expected tag, which would make the comparison below
            // meaningless for the coded case.
            ASSERT_TRUE(hasTag(expected));
        }
        EXPECT_EQ(std::memcmp(proof.bytes.data() + 56, expected.bytes, 16), 0);
    }
}

// Neither a challenge for nonce + 1 nor one with an all-zero cookie may draw a proof.
TEST_F(JoinTest, ChallengeWithForeignNonceOrEmptyCookieIsIgnored) {
    const uint64_t nonce = startJoin();
    deliver(challengeDatagram(nonce + 1, 0x5A));
    deliver(challengeDatagram(nonce, 0));
    EXPECT_TRUE(sentOfKind(33).empty());
}

TEST_F(JoinTest, WelcomeKindsDecideTheOutcome) {
    struct Case {
        const char* name;
        uint16_t kind;
        bool ownNonce;
        uint64_t token;
        uint32_t id;
        const char* status;
        bool admitted;
        bool stillJoining;
    };
    const Case cases[] = {
        {"admitted", 4, true, 0x99, 3, statusText::connected, true, false},
        {"admitted under another join", 4, false, 0x99, 3, statusText::joiningRoom, false, true},
        {"admitted without a token", 4, true, 0, 3, statusText::joiningRoom, false, true},
        {"admitted without an id", 4, true, 0x99, 0, statusText::joiningRoom, false, true},
        {"room full", 8, true, 0, 0, statusText::serverFull, false, false},
        {"room full for another join", 8, false, 0, 0, statusText::joiningRoom, false, true},
        {"host code refused", 34, true, 0, 0, statusText::invalidHostCode, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t nonce = startJoin();
        // XOR with 1 flips the lowest bit, so the echoed nonce always differs from the join's own
        // nonce.
        deliver(welcomeDatagram(c.kind, c.ownNonce ? nonce : nonce ^ 1, c.token, c.id));
        EXPECT_STREQ(net->status, c.status);
        // Only an accepted kind 4 stores a token and an id; welcomes lacking either are dropped
        // and leave the join running.
        EXPECT_EQ(net->token, c.admitted ? c.token : 0u);
        EXPECT_EQ(net->playerId, c.admitted ? c.id : 0u);
        // A refusal of this join clears joinNonce and stops the join, while replies for another
        // nonce leave it at work.
        EXPECT_EQ(net->joinNonce != 0, c.stillJoining);
        // Disconnecting and draining the sends resets the session, so the next case's startJoin
        // sees exactly one hello.
        net->disconnect();
        sent();
    }
}

TEST_F(JoinTest, DatagramsFromAnotherPortOfTheServerAddressAreIgnored) {
    const uint64_t nonce = startJoin();
    // This socket shares the loopback address of the server but has its own port, so only the port
    // tells the two apart.
    const platform::Socket other = platform::openUdp(platform::loopbackIp, 0);
    ASSERT_NE(other, platform::invalidSocket);
    deliverFrom(other, welcomeDatagram(4, nonce, 0x99, 3));
    pump();
    EXPECT_EQ(net->token, 0u);
    EXPECT_EQ(net->status, statusText::joiningRoom);

    // The same welcome sent from the server's own socket is accepted, which shows the first one
    // was refused because of the port.
    deliver(welcomeDatagram(4, nonce, 0x99, 3));
    EXPECT_EQ(net->token, 0x99u);
    const Datagram world = worldDatagram({0x99, 1, 0, 1});
    deliverFrom(other, world);
    pump();
    EXPECT_EQ(val(net->world.tickSequence), 0u) << "a World from a foreign port";
    platform::closeSocket(other);
}

TEST_F(JoinTest, JoinWithoutReplyGivesUpAfterEightSeconds) {
    startJoin();
    // At 7999 ms the join is still running; at exactly 8000 ms it gives up, clears the nonce and
    // stops sending hellos.
    now += 7999;
    pump();
    EXPECT_EQ(net->status, statusText::joiningRoom);
    now += 1;
    pump();
    EXPECT_STREQ(net->status, statusText::noReply);
    EXPECT_EQ(net->joinNonce, 0u);
    sent();
    now += 1000;
    pump();
    EXPECT_TRUE(sentOfKind(3).empty()) << "no hellos after giving up";
}

// A repeated tick leaves lastHeard unchanged, so the session ends just after 8000 ms: still
// connected at heard + 8000, lost at heard + 8001.
TEST_F(JoinTest, SilentRoomEndsTheSessionAfterEightSeconds) {
    connect();
    const uint64_t heard = net->lastHeard;
    // The same tick sequence again is stale and does not count as hearing from the room.
    Datagram same = worldDatagram({token, tick, 0, 1});
    addWorldPlayer(same, 0, ownId, "Tester");
    for (uint64_t t = 1000; t <= 8000; t += 1000) {
        now = heard + t;
        deliver(same);
        EXPECT_EQ(net->status, statusText::connected) << t;
    }
    now = heard + 8001;
    deliver(same);
    EXPECT_STREQ(net->status, statusText::connectionLost);
    EXPECT_EQ(net->token, 0u);
    // Losing the room still sends one leave of kind 7 with the old token, even though net->token
    // is already cleared.
    const std::vector<Sent> leaves = sentOfKind(7);
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaves[0].at<uint64_t>(8), token);
}

// A first snapshot or log is taken whatever its sequence: compared with "none" (0) by signed
// difference, one from the far half of the sequence space would have been refused until the
// session timed out.
TEST_F(JoinTest, FirstWorldIsTakenWhateverItsTickSequence) {
    // connect delivers a snapshot for tick + 1, which is 0x90000001 here; taken as a signed 32-bit
    // difference from 0 it is negative.
    tick = 0x90000000u;
    connect();
    EXPECT_EQ(val(net->world.tickSequence), 0x90000001u);
    // The chat log is kind 10 and 880 bytes, with the token at offset 8 and its sequence at 16.
    Datagram log(10, 880);
    log.u64(8, token).u32(16, 0xA0000000u);
    deliver(log);
    EXPECT_EQ(val(net->chatLog.chatSequence), 0xA0000000u);
}

TEST_F(JoinTest, FreshWorldKeepsTheSessionAlive) {
    connect();
    // Each 7000 ms gap is under the limit, and 35 s in total is well past it, so each fresh World
    // must reset the silence timer.
    for (int i = 0; i < 5; ++i) {
        now += 7000;
        deliver(nextWorld(0));
    }
    EXPECT_EQ(net->status, statusText::connected);
}

TEST_F(JoinTest, PacketsWithAnotherTokenAreIgnored) {
    connect();
    // The tick is newer, but the token is wrong, so tickSequence must keep the value from connect.
    Datagram world = worldDatagram({token + 1, tick + 1, 0, 1});
    deliver(world);
    EXPECT_EQ(val(net->world.tickSequence), tick);
}

TEST_F(JoinTest, DisconnectSendsOneLeavePacketAndForgetsTheSession) {
    connect();
    // One 33 ms step produces a state packet of kind 5 whose sequence at offset 16 the leave must
    // continue.
    now += 33;
    pump();
    const std::vector<Sent> states = sentOfKind(5);
    ASSERT_EQ(states.size(), 1u);
    const uint32_t lastSequence = states[0].at<uint32_t>(16);

    net->disconnect();
    const std::vector<Sent> all = sent();
    ASSERT_EQ(all.size(), 1u);
    const Sent& leave = all[0];
    EXPECT_EQ(leave.kind(), 7);
    // The leave has the same 190-byte size as a state packet; it carries the token and the next
    // sequence, and every byte from offset 20 is zero.
    ASSERT_EQ(leave.bytes.size(), 190u);
    EXPECT_EQ(leave.at<uint64_t>(8), token);
    EXPECT_EQ(leave.at<uint32_t>(16), lastSequence + 1);
    for (size_t i = 20; i < 190; ++i) ASSERT_EQ(leave.bytes[i], 0) << i;
    EXPECT_STREQ(net->status, statusText::disconnected);
    EXPECT_EQ(net->token, 0u);
    // Disconnecting also resets the stored World: its tick sequence goes to 0 and its header kind
    // goes back to 6.
    EXPECT_EQ(val(net->world.tickSequence), 0u);
    EXPECT_EQ(val(net->world.header.kind), 6);

    net->disconnect();
    EXPECT_TRUE(sent().empty()) << "no second leave without a session";
}

struct Captured {
    std::vector<Sent> sends;
    // The hook copies each payload with its destination into sends and returns true, so nothing
    // reaches the network.
    static bool hook(void* context, const void* data, size_t length, const platform::SocketAddress& to) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        static_cast<Captured*>(context)->sends.push_back(Sent{to, std::vector<uint8_t>(bytes, bytes + length)});
        return true;
    }
};

// Searches go to the LAN broadcast address; the hook keeps them on this machine.
TEST_F(JoinTest, SearchAsksBroadcastAndLoopbackAndFilesValidAnswers) {
    Captured captured;
    net->setSendHook(Captured::hook, &captured);
    net->discover();
    EXPECT_STREQ(net->status, statusText::searchingLan);
    // One search goes out twice, to the broadcast address and to loopback on port 27920, with the
    // same 16 bytes and a nonzero nonce at offset 8.
    ASSERT_EQ(captured.sends.size(), 2u);
    EXPECT_EQ(captured.sends[0].to, (platform::SocketAddress{platform::broadcastIp, 27920}));
    EXPECT_EQ(captured.sends[1].to, (platform::SocketAddress{platform::loopbackIp, 27920}));
    const uint64_t nonce = captured.sends[0].at<uint64_t>(8);
    EXPECT_NE(nonce, 0u);
    EXPECT_EQ(captured.sends[0].bytes.size(), 16u);
    EXPECT_EQ(captured.sends[1].bytes, captured.sends[0].bytes);

    struct Case {
        const char* name;
        uint64_t nonce;
        const char* roomName;
        uint8_t players;
        uint8_t capacity;
        bool found;
    };
    // The valid case comes last, so each refused case before it still finds foundRoom.until at 0.
    const Case cases[] = {
        {"another search", nonce + 1, "KORVA Co-op Room", 1, 8, false},
        {"room name with percent", nonce, "KORVA %s Room", 1, 8, false},
        {"empty room name", nonce, "", 1, 8, false},
        {"more players than places", nonce, "KORVA Co-op Room", 9, 8, false},
        {"valid", nonce, "KORVA Co-op Room", 8, 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A room answer is kind 2, 59 bytes: nonce at 8, room name in the 40 bytes from 16,
        // players at 56 and capacity at 57.
        Datagram info(2, 59);
        info.u64(8, c.nonce).text(16, c.roomName).u8(56, c.players).u8(57, c.capacity);
        deliver(info);
        EXPECT_EQ(net->foundRoom.until != 0, c.found);
        EXPECT_EQ(net->status == statusText::lanServerFound, c.found);
    }
    EXPECT_EQ(net->foundRoom.address, serverAddress);
    // A found room is kept for 15000 ms from the answer, and its address is the server socket that
    // deliver sends from.
    EXPECT_EQ(net->foundRoom.until, now + 15000);
    EXPECT_EQ(val(net->foundRoom.info.playerCount), 8);
}

TEST_F(JoinTest, SearchAnswerDoesNotOverrideTheStatusOfAJoin) {
    Captured captured;
    net->setSendHook(Captured::hook, &captured);
    net->discover();
    // The search nonce is set aside around join and put back after it, so the answer below still
    // matches a search while a join is running.
    const uint64_t nonce = net->discoverNonce;
    net->discoverNonce = 0;
    net->join(serverAddress, Tag{});
    net->discoverNonce = nonce;   // a search still open while joining
    Datagram info(2, 59);
    info.u64(8, nonce).text(16, "KORVA Co-op Room").u8(56, 1).u8(57, 8);
    deliver(info);
    // The answer is filed, but the join's status takes priority over lanServerFound.
    EXPECT_NE(net->foundRoom.until, 0u);
    EXPECT_EQ(net->status, statusText::joiningRoom);
}

}  // namespace
}  // namespace mp::test
