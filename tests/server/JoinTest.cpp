// The join handshake, room searches, slots, host eligibility and the join limiter.
#include <cstring>

#include "RoomFixture.h"
#include "protocol/Credentials.h"
#include "server/Membership.h"
#include "server/Room.h"

namespace mp::test {
namespace {

// Every JoinTest starts from the RoomFixture's room as it stands, with no extra state of its own.
class JoinTest : public RoomFixture {};

// Sixteen bytes counting 1 to 16, rebuilt the same on each call, so a test can copy it and flip
// one bit to get a key that must not match.
Tag hostKey() {
    Tag key;
    for (int i = 0; i < 16; ++i)
        key.bytes[i] = uint8_t(i + 1);
    return key;
}

// Each case sends a 40-byte kind 3 hello with the nonce at offset 8 and the name at 16; only a
// well-formed one draws a 32-byte kind 32 reply echoing the nonce at 8, while a zero nonce, an
// empty name, % or ~ get no reply at all.
TEST_F(JoinTest, HelloIsAnsweredWithACookieOnlyWhenWellFormed) {
    struct Case {
        const char* what;
        uint64_t nonce;
        const char* name;
        bool answered;
    } cases[] = {
        {"valid", 77, "alice", true},
        {"zero nonce", 0, "alice", false},
        {"empty name", 77, "", false},
        {"percent in name", 77, "al%ce", false},
        {"tilde is outside printable", 77, "al~ce", false},
    };
    for (const Case& c : cases) {
        clearSent();
        feed(Bytes(3, 40).u64(8, c.nonce).text(16, c.name), loopbackAt(5000));
        ASSERT_EQ(captured.size(), c.answered ? 1u : 0u) << c.what;
        if (c.answered) {
            EXPECT_EQ(captured[0].kind(), 32);
            EXPECT_EQ(captured[0].bytes.size(), 32u);
            EXPECT_EQ(readAt<uint64_t>(captured[0].bytes.data(), 8), c.nonce);
        }
    }
    // A 40-byte datagram with kind 3 but version 24 is no hello.
    clearSent();
    Bytes wrongVersion(3, 40);
    // Writing 24 at offset 4 changes only the version, so kind and length still match a hello.
    wrongVersion.u64(8, 5).text(16, "bob").u16(4, 24);
    feed(wrongVersion, loopbackAt(5000));
    // A hello header in a 16-byte datagram is not a hello either.
    feed(Bytes(3, 16).u64(8, 5), loopbackAt(5000));
    EXPECT_TRUE(captured.empty());
}

// Mallory's cookie is bytes 16 to 31 of the reply to a hello from port 5002; his proof (kind 33,
// 72 bytes, cookie at 40) is refused from port 5003 and, after one flipped bit, from 5002 too,
// leaving alice the only member.
TEST_F(JoinTest, ProofNeedsTheCookieOfItsOwnAddressAndBucket) {
    Player alice{loopbackAt(5001)};
    EXPECT_EQ(join(alice, "alice"), 4);
    EXPECT_NE(alice.token, 0u);
    EXPECT_EQ(alice.id, 1u);

    // A cookie replayed from another address, and one whose bytes were altered, get nothing.
    const uint64_t nonce = 4242;
    feed(Bytes(3, 40).u64(8, nonce).text(16, "mallory"), loopbackAt(5002));
    Tag cookie;
    std::memcpy(cookie.bytes, captured.back().bytes.data() + 16, 16);
    clearSent();
    feed(Bytes(33, 72).u64(8, nonce).text(16, "mallory").put(40, cookie.bytes, 16), loopbackAt(5003));
    cookie.bytes[0] ^= 1;
    feed(Bytes(33, 72).u64(8, nonce).text(16, "mallory").put(40, cookie.bytes, 16), loopbackAt(5002));
    EXPECT_TRUE(captured.empty());
    EXPECT_EQ(count(), 1u);
}

TEST_F(JoinTest, CookieLivesThroughTheNextBucketOnly) {
    // With 8000 ms buckets, 8000*200-1 lies in bucket 199; its cookie must still pass anywhere in
    // bucket 200 and fail from 8000*201 on.
    now = 8000 * 200 - 1;  // last millisecond of a bucket
    const platform::SocketAddress from = loopbackAt(5004);
    feed(Bytes(3, 40).u64(8, 9).text(16, "late"), from);
    Tag cookie;
    std::memcpy(cookie.bytes, captured.back().bytes.data() + 16, 16);
    auto proofAt = [&](uint64_t at) {
        now = at;
        clearSent();
        feed(Bytes(33, 72).u64(8, 9).text(16, "late").put(40, cookie.bytes, 16), from);
        return !captured.empty();
    };
    EXPECT_FALSE(proofAt(8000 * 201));      // first millisecond of the bucket after next
    EXPECT_TRUE(proofAt(8000 * 201 - 1));   // last millisecond of the next bucket
}

// In a dedicated room the key decides: none admits without eligibility, a key one bit off is
// refused with 34 and not counted, and the exact key admits and makes that player host.
TEST_F(JoinTest, HostCodeDecidesEligibilityInADedicatedRoom) {
    room.dedicated = true;
    room.dedicatedHostKey = hostKey();
    Tag wrong = hostKey();
    wrong.bytes[3] ^= 0x40;

    Player plain{remoteAt(1, 6000)}, impostor{remoteAt(2, 6000)}, owner{remoteAt(3, 6000)};
    EXPECT_EQ(join(plain, "plain"), 4);  // no code: admitted, not eligible
    EXPECT_EQ(room.hostId, 0u);
    EXPECT_EQ(join(impostor, "impostor", &wrong), 34);
    EXPECT_EQ(count(), 1u);
    const Tag right = hostKey();
    EXPECT_EQ(join(owner, "owner", &right), 4);
    EXPECT_EQ(room.hostId, owner.id);
}

TEST_F(JoinTest, ProofAgainstARoomWithoutHostCodeIsRefused) {
    const Tag key = hostKey();
    Player player{loopbackAt(6001)};
    EXPECT_EQ(join(player, "player", &key), 34);
    EXPECT_EQ(count(), 0u);
}

// Outside dedicated rooms a remote join leaves hostId at 0, and the loopback player becomes host.
TEST_F(JoinTest, LoopbackPlayerIsEligibleOutsideDedicatedRooms) {
    Player remote = joined(remoteAt(9, 6002), "remote");
    EXPECT_EQ(room.hostId, 0u);
    Player local = joined(loopbackAt(6003), "local");
    EXPECT_EQ(room.hostId, local.id);
    (void)remote;
}

// Replaying nonce 555 from the same address gives back the same token and id rather than a second
// member; nonce 556 from that address gets no answer at all, so join yields 0.
TEST_F(JoinTest, RepeatedProofGetsTheSameWelcomeAndANewJoinWaits) {
    Player player{loopbackAt(6004)};
    ASSERT_EQ(join(player, "again", nullptr, 555), 4);
    const uint64_t token = player.token;
    const uint32_t id = player.id;
    Player same = player;
    same.token = 0;
    ASSERT_EQ(join(same, "again", nullptr, 555), 4);
    EXPECT_EQ(same.token, token);
    EXPECT_EQ(same.id, id);
    Player other = player;
    EXPECT_EQ(join(other, "again", nullptr, 556), 0);  // a new nonce from that address: nothing
    EXPECT_EQ(count(), 1u);
}

// Seven remote guests take seven of eight slots; the eighth remote player is refused with 8
// because no eligible player is present, the loopback player takes the kept slot and becomes host,
// and the ninth is refused with a zero token at 16 and zero id at 24.
TEST_F(JoinTest, RoomFullAndTheLastSlotKeptForAnEligiblePlayer) {
    std::vector<Player> players;
    for (uint8_t i = 0; i < 7; ++i)
        players.push_back(joined(remoteAt(uint8_t(10 + i), 7000), "guest"));
    Player eighth{remoteAt(30, 7000)};
    EXPECT_EQ(join(eighth, "guest"), 8);  // no host yet: the last slot waits for an eligible player
    Player local{loopbackAt(7001)};
    EXPECT_EQ(join(local, "local"), 4);
    EXPECT_EQ(room.hostId, local.id);
    Player ninth{loopbackAt(7002)};
    EXPECT_EQ(join(ninth, "late"), 8);
    EXPECT_EQ(readAt<uint64_t>(captured.back().bytes.data(), 16), 0u);
    EXPECT_EQ(readAt<uint32_t>(captured.back().bytes.data(), 24), 0u);
}

// 128 hellos from distinct addresses in one second all get cookies; a 129th hello and a kind 1
// search in that second are dropped, and the count starts over a second later.
TEST_F(JoinTest, JoinLimiterAnswers128RequestsPerSecond) {
    now = 5'000'000;
    for (int i = 0; i < 128; ++i)
        feed(Bytes(3, 40).u64(8, uint64_t(i + 1)).text(16, "flood"), remoteAt(uint8_t(i), 9000));
    EXPECT_EQ(countOfKind(32), 128u);
    feed(Bytes(3, 40).u64(8, 999).text(16, "flood"), remoteAt(1, 9001));
    feed(Bytes(1, 16).u64(8, 999), loopbackAt(9002));
    EXPECT_EQ(captured.size(), 128u);
    now += 1000;  // the next second
    feed(Bytes(3, 40).u64(8, 999).text(16, "flood"), remoteAt(1, 9001));
    EXPECT_EQ(captured.size(), 129u);
}

TEST_F(JoinTest, SearchAnswersDependOnTheRoomMode) {
    Player player = joined(loopbackAt(6100), "player");
    (void)player;
    struct Case {
        uint8_t mode;
        platform::SocketAddress from;
        bool answered;
    } cases[] = {
        {0, loopbackAt(6101), true},
        {1, loopbackAt(6101), true},
        {1, remoteAt(77, 6101), false},  // routed through a gateway, or no route at all
        {2, loopbackAt(6101), false},
    };
    // Each case sends a search then a hello; mode 0 answers both from loopback, mode 1 only when
    // the sender is loopback, mode 2 only the hello.
    for (const Case& c : cases) {
        room.roomMode = c.mode;
        clearSent();
        feed(Bytes(1, 16).u64(8, 0x1122334455667788ull), c.from);
        feed(Bytes(3, 40).u64(8, 3).text(16, "x"), c.from);
        if (c.mode == 2) {
            ASSERT_EQ(captured.size(), 1u);  // internet rooms answer hellos but not searches
            EXPECT_EQ(captured[0].kind(), 32);
            continue;
        }
        ASSERT_EQ(captured.size(), c.answered ? 2u : 0u) << int(c.mode);
        if (!c.answered)
            continue;
        // The 59-byte room info echoes the search nonce at 8 and carries the room name from 16;
        // byte 56 matches the one joined player and byte 57 the eight slots.
        const uint8_t* info = captured[0].bytes.data();
        EXPECT_EQ(captured[0].bytes.size(), 59u);
        EXPECT_EQ(readAt<uint64_t>(info, 8), 0x1122334455667788ull);
        EXPECT_STREQ(reinterpret_cast<const char*>(info + 16), "KORVA Co-op Room");
        EXPECT_EQ(info[56], 1);
        EXPECT_EQ(info[57], 8);
        EXPECT_EQ(info[58], 0);
    }
}

// From 0xFFFFFFFF the counter wraps to 0, which is skipped, so a gets 1; restarted at 0 it would
// give 1 again, but that id is in use, so b gets 2.
TEST_F(JoinTest, PlayerIdsSkipZeroAndIdsStillInUse) {
    room.nextId = 0xFFFFFFFFu;
    Player a = joined(loopbackAt(6200), "a");
    EXPECT_EQ(a.id, 1u);
    room.nextId = 0;  // the counter comes round again while id 1 is present
    Player b = joined(loopbackAt(6201), "b");
    EXPECT_EQ(b.id, 2u);
}

}  // namespace
}  // namespace mp::test
