// The link core on a hand-driven clock, with sockets that only record what was sent where.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tools/lossy/LossyControl.h"
#include "tools/lossy/LossyLink.h"

namespace mp::lossy {
namespace {

using platform::SocketAddress;

// One record per fakeSend call: the socket it went out on, where to, and a copy of its bytes.
struct Sent {
    platform::Socket socket;
    SocketAddress to;
    std::vector<uint8_t> bytes;
};

// These are globals because LossyIo takes plain function pointers; start() resets them for each
// test.
std::vector<Sent> sent;
int socketsOpen = 0;
// Fake handles count up from 100 and so never equal the listener's handle of 7.
platform::Socket nextSocket = 100;
bool failOpen = false;

// With failOpen set, opening returns invalidSocket, as a failed real open would.
platform::Socket fakeOpen() {
    if (failOpen)
        return platform::invalidSocket;
    ++socketsOpen;
    return nextSocket++;
}
// socketsOpen counts opens minus closes, so 0 after lossyStop or an idle timeout means each
// upstream socket was given back.
void fakeClose(platform::Socket) { --socketsOpen; }
bool fakeSend(platform::Socket socket, const void* data, size_t length, const SocketAddress& to) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    sent.push_back({socket, to, std::vector<uint8_t>(bytes, bytes + length)});
    return true;
}

constexpr platform::Socket listener = 7;
const SocketAddress server{platform::loopbackIp, 27920};
const SocketAddress ann{platform::loopbackIp, 5001}, bob{platform::loopbackIp, 5002};

class LossyLinkTest : public ::testing::Test {
protected:
    // Recorded sends, the open count and failOpen are cleared before lossyStart, so each test sees
    // only its own traffic.
    void start(const LossSettings& settings, uint64_t seed = 1) {
        sent.clear();
        socketsOpen = 0;
        failOpen = false;
        lossyStart(*link, settings, seed, server, listener, LossyIo{&fakeOpen, &fakeClose, &fakeSend});
    }
    // The datagram's number sits in its first bytes, cut short when length is under four, and the
    // rest is 0xAB; a length of 0 sends an empty datagram.
    void up(const SocketAddress& from, uint32_t number, uint64_t now, size_t length = 8) {
        std::vector<uint8_t> bytes(length, 0xAB);
        if (length > 0)
            std::memcpy(bytes.data(), &number, std::min(length, sizeof number));
        lossyFromGame(*link, bytes.data(), bytes.size(), from, now);
    }
    // A reply is addressed by the game's index in the link; from defaults to the server, the only
    // source the link passes on.
    void down(int game, uint32_t number, uint64_t now, const SocketAddress& from = server) {
        uint8_t bytes[8] = {};
        std::memcpy(bytes, &number, sizeof number);
        lossyFromServer(*link, game, bytes, sizeof bytes, from, now);
    }
    // Reads the number of each sent datagram in send order; an empty datagram reads as 0.
    static std::vector<uint32_t> numbers() {
        std::vector<uint32_t> out;
        for (const Sent& s : sent) {
            uint32_t n = 0;
            if (!s.bytes.empty())
                std::memcpy(&n, s.bytes.data(), std::min(s.bytes.size(), sizeof n));
            out.push_back(n);
        }
        return out;
    }
    std::unique_ptr<LossyLink> link = std::make_unique<LossyLink>();
};

TEST_F(LossyLinkTest, EachGameHasItsOwnUpstreamAndRepliesGoBackToIt) {
    start({});
    up(ann, 1, 0);
    up(bob, 2, 0);
    up(ann, 3, 0);
    // UINT64_MAX from the pump means nothing is left waiting.
    EXPECT_EQ(lossyPump(*link, 0), UINT64_MAX);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(lossyGameCount(*link), 2);
    // Two games get two upstream sockets, and Ann's datagrams 1 and 3 share hers.
    EXPECT_EQ(socketsOpen, 2);
    EXPECT_EQ(sent[0].to, server);
    EXPECT_EQ(sent[2].socket, sent[0].socket);
    EXPECT_NE(sent[1].socket, sent[0].socket);
    EXPECT_EQ(sent[0].bytes.size(), 8u);

    sent.clear();
    // Index 1 is Bob, the second game to send; replies leave through the listener to the game's
    // own address.
    down(1, 10, 1);  // bob's upstream
    down(0, 11, 1);
    down(0, 12, 1, SocketAddress{platform::loopbackIp, 27921});  // not the server: ignored
    down(9, 13, 1);                                              // no such game
    lossyPump(*link, 1);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].socket, listener);
    EXPECT_EQ(sent[0].to, bob);
    EXPECT_EQ(sent[1].to, ann);
    EXPECT_EQ(link->stats.up.datagrams, 3u);
    // Three datagrams of 8 bytes each make 24.
    EXPECT_EQ(link->stats.up.bytes, 24u);
    // Only two of the four replies count: the one from a wrong source and the one for a missing
    // game are ignored.
    EXPECT_EQ(link->stats.down.datagrams, 2u);

    // A game silent for long gives its socket back; queued datagrams for it are not sent to the
    // next game in its place.
    down(0, 14, 2);
    // The last activity was at 2, so at 2 + gameIdleMs + 1 the game is past its idle limit.
    lossyPump(*link, 2 + gameIdleMs + 1);
    EXPECT_EQ(socketsOpen, 0);
    EXPECT_EQ(lossyGameCount(*link), 0);
    lossyStop(*link);
}

TEST_F(LossyLinkTest, DelaysAreKeptOnOneTimerQueue) {
    // Delay 100 and jitter 30 with no loss, duplicates or holds, so each datagram waits 70 to 130
    // ms.
    start({0, 100, 30, 0, 0}, 9);
    for (uint32_t i = 0; i < 200; ++i)
        up(ann, i, 1000 + i);
    uint64_t now = 1000;
    std::vector<uint64_t> sentAt(200, 0);
    size_t seen = 0;
    // The clock jumps to each time the pump returns, so that time must be the earliest due
    // datagram; ASSERT_GT keeps the loop from spinning.
    while (now < 2000) {
        const uint64_t next = lossyPump(*link, now);
        for (; seen < sent.size(); ++seen) {
            uint32_t n = 0;
            std::memcpy(&n, sent[seen].bytes.data(), sizeof n);
            // sentAt is indexed by the datagram's number and keeps the pump time it left at.
            sentAt[n] = now;
        }
        if (next == UINT64_MAX)
            break;
        ASSERT_GT(next, now);
        now = next;
    }
    ASSERT_EQ(sent.size(), 200u);
    bool outOfOrder = false;
    for (uint32_t i = 0; i < 200; ++i) {
        const uint64_t delay = sentAt[i] - (1000 + i);
        EXPECT_GE(delay, 70u);
        EXPECT_LE(delay, 130u);
        // Datagram 5 sent at 1005 and drawn 130 is due at 1135, while datagram 6 drawn 70 is due
        // at 1076 and overtakes it.
        if (i > 0 && numbers()[i] < numbers()[i - 1])
            outOfOrder = true;
    }
    EXPECT_TRUE(outOfOrder) << "jitter of 30 ms on 1 ms spacing reorders some";
}

TEST_F(LossyLinkTest, AHeldBackDatagramGoesRightBehindTheNextOne) {
    // With reorder chance 1, datagram 1 is held, 2 goes and 1 follows it, then 3 is held, and so
    // on, giving three swaps.
    start({0, 0, 0, 0, 1});
    for (uint32_t i = 1; i <= 6; ++i)
        up(ann, i, 10);
    lossyPump(*link, 10);
    EXPECT_EQ(numbers(), (std::vector<uint32_t>{2, 1, 4, 3, 6, 5}));
    EXPECT_EQ(link->stats.reordered, 3u);

    // With nothing behind it, a held datagram still goes once its wait is over; the other
    // direction and the other games hold their own.
    sent.clear();
    up(ann, 7, 20);
    down(0, 8, 20);
    up(bob, 9, 20);
    // Ann's upstream, her downstream and Bob's upstream each hold one datagram, and the pump asks
    // to be called at their deadline.
    EXPECT_EQ(lossyPump(*link, 20), 20 + holdLimitMs);
    EXPECT_TRUE(sent.empty());
    lossyPump(*link, 20 + holdLimitMs);
    EXPECT_EQ(numbers(), (std::vector<uint32_t>{7, 8, 9}));
}

TEST_F(LossyLinkTest, DuplicatesAreSentTwice) {
    // With duplicate chance 1, each datagram in both directions goes out twice, back to back.
    start({0, 0, 0, 1, 0});
    up(ann, 1, 0);
    down(0, 2, 0);
    lossyPump(*link, 0);
    EXPECT_EQ(numbers(), (std::vector<uint32_t>{1, 1, 2, 2}));
    EXPECT_EQ(link->stats.duplicated, 2u);
}

TEST_F(LossyLinkTest, ChancesOverTheLinkMatchTheSettingsAndRepeatWithTheSeed) {
    auto run = [&](uint64_t seed) {
        start({0.1, 100, 30, 0.02, 0.05}, seed);
        for (uint32_t i = 0; i < 20000; ++i) {
            if (i % 2 == 0)
                up(ann, i, i);
            else
                down(0, i, i);
            lossyPump(*link, i);
        }
        // The final pump, long after the last datagram's 130 ms at most, sends everything still
        // delayed.
        lossyPump(*link, 30000);
        return numbers();
    };
    const std::vector<uint32_t> first = run(77);
    const LossyStats stats = link->stats;
    // Expected drops are 20000 * 0.1 = 2000 with one standard deviation of sqrt(20000 * 0.1 * 0.9)
    // ≈ 42.4; duplicates and holds are drawn on the 18000 survivors.
    EXPECT_NEAR(double(stats.dropped), 2000, 5 * 42.4);
    EXPECT_NEAR(double(stats.duplicated), 18000 * 0.02, 5 * 18.8);
    // A datagram chosen while another is held on its way goes normally.
    EXPECT_NEAR(double(stats.reordered), 18000 * 0.05 * 0.95, 5 * 29.2);
    // Each surviving datagram is sent once, plus once more for each duplicate.
    EXPECT_EQ(first.size(), 20000 - stats.dropped + stats.duplicated);
    EXPECT_EQ(run(77), first);
    EXPECT_NE(run(78), first);
}

TEST_F(LossyLinkTest, AnOutageDropsEverythingBothWaysQueuedDatagramsIncluded) {
    start({0, 100, 0, 0, 0});
    up(ann, 1, 0);  // due at 100, inside the outage
    // The outage starts at 50 and lasts 3000 ms: datagram 1, due at 100, is dropped from the
    // queue, and 2 and 3 are dropped on arrival, three in all.
    lossyOutage(*link, 50, 3000);
    up(ann, 2, 60);
    down(0, 3, 60);
    lossyPump(*link, 200);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(link->stats.dropped, 3u);
    up(ann, 4, 3050);  // the outage is over
    down(0, 5, 3050);
    lossyPump(*link, 3150);
    EXPECT_EQ(numbers(), (std::vector<uint32_t>{4, 5}));
}

TEST_F(LossyLinkTest, TheQueueIsBoundedAndLongDatagramsUseTheLargeSlots) {
    // A delay of 1000 keeps every datagram queued, so the slots fill.
    start({0, 1000, 0, 0, 0});
    for (uint32_t i = 0; i < uint32_t(slotCount); ++i)
        up(ann, i, 0);
    EXPECT_EQ(link->stats.dropped, 0u) << "short datagrams spill over into the large slots";
    // This is one more than slotCount, so it and the ten longest ones after it find no slot: 11
    // drops.
    up(ann, 80000, 0);
    for (uint32_t i = 0; i < 10; ++i)
        up(ann, 90000 + i, 0, maxLossyDatagram);
    EXPECT_EQ(link->stats.dropped, 11u) << "every slot is taken";
    lossyPump(*link, 1000);
    EXPECT_EQ(sent.size(), size_t(slotCount));
    // Freed slots take datagrams of any length up to the most UDP carries.
    sent.clear();
    up(ann, 1, 1000, maxLossyDatagram);
    up(ann, 2, 1000, 0);
    // The length alone must refuse it, since the data pointer is null.
    lossyFromGame(*link, nullptr, maxLossyDatagram + 1, ann, 1000);  // cannot arrive; refused all the same
    lossyPump(*link, 2000);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].bytes.size(), maxLossyDatagram);
    EXPECT_EQ(sent[1].bytes.size(), 0u);
}

TEST_F(LossyLinkTest, AGameThatCannotGetASocketIsDropped) {
    start({});
    // The datagram is dropped and the game is not kept when no socket can be opened.
    failOpen = true;
    up(ann, 1, 0);
    lossyPump(*link, 0);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(link->stats.dropped, 1u);
    EXPECT_EQ(lossyGameCount(*link), 0);

    // Nor does one that finds every place taken.
    failOpen = false;
    // maxGames distinct ports take every place, so Ann's is the second drop of the test.
    for (uint16_t i = 0; i < maxGames; ++i)
        up(SocketAddress{platform::loopbackIp, uint16_t(6000 + i)}, i, 0);
    up(ann, maxGames, 0);
    lossyPump(*link, 0);
    EXPECT_EQ(sent.size(), size_t(maxGames));
    EXPECT_EQ(link->stats.dropped, 2u);
    EXPECT_EQ(lossyGameCount(*link), maxGames);
    lossyStop(*link);
    // lossyStop closes every upstream socket.
    EXPECT_EQ(socketsOpen, 0);
}

// Each line lossyCommand prints, with whether it was flagged as a problem.
std::vector<std::pair<std::string, bool>> printed;
void record(const char* text, bool problem) { printed.emplace_back(text, problem); }

TEST_F(LossyLinkTest, ConsoleCommands) {
    start({});
    // A 100-byte upstream datagram and an 8-byte reply give "up 1/100 down 1/8" as
    // datagrams/bytes.
    up(ann, 1, 0, 100);
    down(0, 2, 0);
    lossyPump(*link, 0);
    const struct {
        const char* line;
        const char* answer;
        bool problem;
    } cases[] = {
        {"stats", "korva-lossy: games 1 up 1/100 down 1/8 dropped 0 duplicated 0 reordered 0", false},
        {"  stats \r", "korva-lossy: games 1 up 1/100 down 1/8 dropped 0 duplicated 0 reordered 0", false},
        {"games", "korva-lossy: game 127.0.0.1:5001 up 1/100 down 1/8", false},
        {"outage 3000", "korva-lossy: outage of 3000 ms begins", false},
        {"outage 0", "korva-lossy: outage needs milliseconds from 1 to 600000", true},
        {"outage 600001", "korva-lossy: outage needs milliseconds from 1 to 600000", true},
        {"outage", "korva-lossy: outage needs milliseconds from 1 to 600000", true},
        {"outage 10 20", "korva-lossy: unknown command (outage MS, stats, games)", true},
        {"stats now", "korva-lossy: unknown command (outage MS, stats, games)", true},
        {"reboot", "korva-lossy: unknown command (outage MS, stats, games)", true},
        {"outageoutageoutageoutage 1", "korva-lossy: unknown command (outage MS, stats, games)", true},
    };
    for (const auto& c : cases) {
        printed.clear();
        // Commands run at time 0, so "outage 3000" covers 0 up to 3000.
        lossyCommand(*link, c.line, 0, &record);
        ASSERT_EQ(printed.size(), 1u) << c.line;
        EXPECT_EQ(printed[0].first, c.answer) << c.line;
        EXPECT_EQ(printed[0].second, c.problem) << c.line;
    }
    printed.clear();
    // A blank line prints nothing at all.
    lossyCommand(*link, "   ", 0, &record);
    EXPECT_TRUE(printed.empty());
    // Only the valid outage took effect.
    up(ann, 3, 2999);
    lossyPump(*link, 2999);
    up(ann, 4, 3000);
    lossyPump(*link, 3000);
    EXPECT_EQ(numbers(), (std::vector<uint32_t>{1, 2, 4}));
}

}  // namespace
}  // namespace mp::lossy
