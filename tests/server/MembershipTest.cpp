// State packets, time-outs, host choice and loss, chat, match start and friendly fire.
#include <cstring>

#include "RoomFixture.h"
#include "server/Membership.h"
#include "server/Room.h"
#include "server/Scene.h"

namespace mp::test {
namespace {

class MembershipTest : public RoomFixture {};

// Dereferences the server's slot for the player, so the player must still be in the room.
Peer& slotOf(const Player& player) { return *peerById(player.id); }

// Sequences compare with wrap-around: against the last taken 10, 0x8000000A lies exactly
// 0x80000000 ahead, which counts as behind, so its name is not taken, while 11 is.
TEST_F(MembershipTest, StateSequenceMustBeNewer) {
    Player p = joined(loopbackAt(100), "p");
    struct Case {
        uint32_t sequence;
        const char* name;
        bool taken;
    } cases[] = {
        {10, "first", true},
        {10, "same", false},        // equal is not newer
        {9, "older", false},
        {0x8000000Au, "far", false},  // more than half the range ahead reads as older
        {11, "next", true},
    };
    for (const Case& c : cases) {
        p.stateSequence = c.sequence - 1;
        state(p, PoseSpec{}, c.name);
        EXPECT_EQ(std::strcmp(slotOf(p).name, c.name) == 0, c.taken) << c.name;
    }
    // Wrap-around: 1 follows 0xFFFFFFFF.
    slotOf(p).stateSequence = 0xFFFFFFFFu;
    p.stateSequence = 0;
    state(p, PoseSpec{}, "wrapped");
    EXPECT_STREQ(slotOf(p).name, "wrapped");
}

// A state is taken only from the joined address with fields in range: map 16, health 10001 and a
// skin with nothing before .mdl are refused, whereas a mixed-case a.MDL is taken.
TEST_F(MembershipTest, StateFromAnotherPortOrWithBadFieldsIsDropped) {
    Player p = joined(loopbackAt(101), "p");
    Player moved = p;
    moved.address.port = 102;
    state(moved, PoseSpec{}, "moved");
    EXPECT_STREQ(slotOf(p).name, "p");
    PoseSpec badMap;
    badMap.map = 16;
    state(p, badMap, "badmap");
    PoseSpec badHealth;
    badHealth.health = 10001;
    state(p, badHealth, "badhealth");
    state(p, PoseSpec{.skin = ".mdl"}, "badskin");
    EXPECT_STREQ(slotOf(p).name, "p");
    state(p, PoseSpec{.skin = "a.MDL"}, "goodskin");
    EXPECT_STREQ(slotOf(p).name, "goodskin");
}

// At exactly 8000 ms of silence the player stays; one millisecond more removes him on the next
// tick, and the host with him.
TEST_F(MembershipTest, SilentPlayerTimesOutAfterEightSeconds) {
    Player p = joined(loopbackAt(103), "p");
    now += 8000;
    tick();
    EXPECT_EQ(count(), 1u);
    now += 1;
    tick();
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(room.hostId, 0u);
    (void)p;
}

// The guest's state names the previous map revision; across 12 s he is kept and his name taken,
// but the x of 50 is not.
TEST_F(MembershipTest, StaleMapRevisionKeepsAPlayerInTheRoom) {
    startedMatch();
    const uint32_t revision = room.mapRevision;
    now += 6000;
    stateAtRevision(guest, PoseSpec{.x = 50, .map = 1}, revision - 1, "loading");
    state(host, PoseSpec{.map = 1}, "host");
    now += 6000;
    tick();
    ASSERT_NE(peerById(guest.id), nullptr);
    EXPECT_STREQ(slotOf(guest).name, "loading");
    EXPECT_EQ(copyOf(slotOf(guest).pose.position.x), 1.0f);  // the pose of the old revision is not taken
}

// A leave (kind 7, 190 bytes, token at 8, newer sequence at 16) from the host removes him, ends
// the match, advances the revision once, passes host on and resets map and friendly fire.
TEST_F(MembershipTest, HostLossEndsTheMatchAndAdvancesTheMapRevision) {
    startedMatch(3, 1);
    ASSERT_TRUE(room.friendlyFire);
    Player second = joined(loopbackAt(104), "second");
    const uint32_t revision = room.mapRevision;
    Bytes leave(7, 190);
    leave.u64(8, host.token).u32(16, host.stateSequence + 1);
    feed(leave, host.address);
    EXPECT_EQ(peerById(host.id), nullptr);
    EXPECT_FALSE(room.started);
    EXPECT_EQ(room.mapRevision, revision + 1);
    EXPECT_EQ(room.hostId, second.id);  // the next eligible player takes over
    EXPECT_EQ(room.matchMap, 0);
    EXPECT_FALSE(room.friendlyFire);    // a new host chooses again
}

// A leave carrying the sequence already used is not newer, so the player stays.
TEST_F(MembershipTest, LeaveNeedsANewerSequence) {
    Player p = joined(loopbackAt(105), "p");
    state(p, PoseSpec{});
    Bytes stale(7, 190);
    stale.u64(8, p.token).u32(16, p.stateSequence);
    feed(stale, p.address);
    EXPECT_EQ(count(), 1u);
}

TEST_F(MembershipTest, ChatLinesAreRateLimitedAndAcknowledged) {
    Player p = joined(loopbackAt(106), "talker");
    // Sends a kind 9 chat line and reports whether exactly one kind 11 acknowledgement came back
    // naming that sequence at offset 16.
    auto say = [&](uint32_t sequence, const char* text) {
        clearSent();
        feed(Bytes(9, 164).u64(8, p.token).u32(16, sequence).text(20, text), p.address);
        return captured.size() == 1 && captured[0].kind() == 11 && readAt<uint32_t>(captured[0].bytes.data(), 16) == sequence;
    };
    EXPECT_TRUE(say(1, "hello"));
    // Rejected 200 ms after the last line yet accepted at 450 ms, so the limit lies above 200 and
    // at most 450.
    now += 200;
    EXPECT_FALSE(say(2, "too soon"));  // neither stored nor acknowledged
    EXPECT_EQ(copyOf(room.chat.chatSequence), 1u);
    EXPECT_TRUE(say(1, "hello"));      // a repeat of the last line is acknowledged again
    EXPECT_EQ(copyOf(room.chat.chatSequence), 1u);
    now += 250;
    EXPECT_TRUE(say(2, "too soon"));
    EXPECT_EQ(copyOf(room.chat.chatSequence), 2u);
    // Five lines are kept, newest last: index 4 holds sequence 2 and index 3 sequence 1.
    EXPECT_STREQ(room.chat.lines[4].text, "too soon");
    EXPECT_STREQ(room.chat.lines[4].name, "talker");
    EXPECT_STREQ(room.chat.lines[3].text, "hello");
    for (uint32_t s = 3; s <= 7; ++s) {
        now += 450;
        EXPECT_TRUE(say(s, "line"));
    }
    // After sequences 1 to 7 only the last five, 3 to 7, remain.
    EXPECT_EQ(copyOf(room.chat.lines[0].sequence), 3u);  // the oldest lines fell out
    // A zero sequence, a tilde, and the bytes C3 28, a UTF-8 lead byte without its continuation,
    // are each refused unacknowledged.
    EXPECT_FALSE(say(0, "zero"));
    EXPECT_FALSE(say(9, "bad~tilde"));
    Bytes invalidUtf8(9, 164);
    invalidUtf8.u64(8, p.token).u32(16, 9).u8(20, 0xC3).u8(21, 0x28);
    clearSent();
    feed(invalidUtf8, p.address);
    EXPECT_TRUE(captured.empty());
}

// The log goes out when a new line arrives; unchanged, it is resent once 475 ms have passed, not
// at 474.
TEST_F(MembershipTest, ChatLogIsBroadcastWhenItChangesAndOtherwiseEvery475Ms) {
    Player p = joined(loopbackAt(107), "p");
    broadcastChat(socket, now, loop);
    EXPECT_EQ(countOfKind(10), 0u);  // nothing said yet
    feed(Bytes(9, 164).u64(8, p.token).u32(16, 1).text(20, "hi"), p.address);
    broadcastChat(socket, now, loop);
    EXPECT_EQ(countOfKind(10), 1u);
    now += 474;
    broadcastChat(socket, now, loop);
    EXPECT_EQ(countOfKind(10), 1u);
    now += 1;
    broadcastChat(socket, now, loop);
    EXPECT_EQ(countOfKind(10), 2u);
}

// Only the host may start, with a map below 16, story and friendly fire each 0 or 1, and story
// only on map 0; a start advances the revision once.
TEST_F(MembershipTest, StartRules) {
    host = joined(loopbackAt(108), "host");
    guest = joined(remoteAt(8, 108), "guest");
    struct Case {
        const char* what;
        bool fromHost;
        uint8_t map, story, friendlyFire;
        bool starts;
    } cases[] = {
        {"guest", false, 1, 0, 0, false},
        {"story beyond map 0", true, 3, 1, 0, false},
        {"map 16", true, 16, 0, 0, false},
        {"story 2", true, 0, 2, 0, false},
        {"friendly fire 2", true, 0, 0, 2, false},
        {"story at map 0", true, 0, 1, 1, true},
    };
    // The start is an event line (the console shows it, and so does the web page).
    for (const Case& c : cases) {
        // Cleared per case so that only a successful start leaves an event line.
        events.clear();
        const uint32_t revision = room.mapRevision;
        start(c.fromHost ? host : guest, c.map, c.story, c.friendlyFire);
        std::string out;
        for (const std::string& line : events)
            out += line;
        EXPECT_EQ(room.started, c.starts) << c.what;
        if (c.starts) {
            EXPECT_EQ(room.mapRevision, revision + 1);
            EXPECT_TRUE(room.storyMode);
            EXPECT_TRUE(room.friendlyFire);
            EXPECT_EQ(out, "Match started by host (id=1), players=2\n");
        } else {
            EXPECT_EQ(out, "") << c.what;
        }
    }
    start(host, 2, 0, 0);  // a second start while started is ignored
    EXPECT_EQ(room.matchMap, 0);
}

// Friendly-fire requests (kind 35, 21 bytes, value at 20) count only from the host, with a newer
// sequence, a value of 0 or 1, and before the match starts.
TEST_F(MembershipTest, FriendlyFireFromTheHostBeforeTheStart) {
    host = joined(loopbackAt(109), "host");
    guest = joined(remoteAt(9, 109), "guest");
    auto request = [&](const Player& from, uint32_t sequence, uint8_t on) {
        feed(Bytes(35, 21).u64(8, from.token).u32(16, sequence).u8(20, on), from.address);
    };
    request(guest, 1, 1);
    EXPECT_FALSE(room.friendlyFire);
    request(host, 5, 1);
    EXPECT_TRUE(room.friendlyFire);
    request(host, 4, 0);  // older
    EXPECT_TRUE(room.friendlyFire);
    request(host, 6, 2);  // out of range
    EXPECT_TRUE(room.friendlyFire);
    request(host, 6, 0);
    EXPECT_FALSE(room.friendlyFire);
    clearSent();
    tick();
    const std::vector<Sent> toHost = sentTo(host);
    ASSERT_FALSE(toHost.empty());
    EXPECT_EQ(readAt<uint32_t>(toHost[0].bytes.data(), 32), 6u);  // World reports the host's sequence
    start(host, 1, 0, 0);
    request(host, 7, 1);
    EXPECT_FALSE(room.friendlyFire);
}

// 8001 ms of silence removes both players; the emptied room stops the match and clears the chat
// sequence and lines.
TEST_F(MembershipTest, EmptyRoomEndsTheMatchAndClearsTheChat) {
    startedMatch();
    feed(Bytes(9, 164).u64(8, guest.token).u32(16, 1).text(20, "bye"), guest.address);
    now += 8001;
    tick();
    EXPECT_EQ(count(), 0u);
    EXPECT_FALSE(room.started);
    EXPECT_EQ(copyOf(room.chat.chatSequence), 0u);
    EXPECT_EQ(copyOf(room.chat.lines[4].sequence), 0u);
}

}  // namespace
}  // namespace mp::test
