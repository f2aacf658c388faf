// Chat lines out (queue, repeat, acknowledgement, give-up) and the room's chat log in.
#include <string>

#include "client/session/StatusText.h"
#include "session/SessionHarness.h"

namespace mp::test {
namespace {

// SetUp connects first, so each test starts inside a room with a session token.
class ChatTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        connect();
    }
    // Builds the server's acknowledgement: kind 11, 20 bytes, with the session token at offset 8
    // and the acknowledged chat sequence at 16.
    Datagram ack(uint32_t sequence) {
        Datagram d(11, 20);
        d.u64(8, token).u32(16, sequence);
        return d;
    }
};

// say returns whether the line was queued. Valid UTF-8 up to 143 bytes passes. Refused are 144
// bytes, empty text, '%', '~', DEL, control characters, and truncated or overlong UTF-8.
TEST_F(ChatTest, SayAcceptsOnlyChatText) {
    struct Case {
        const char* name;
        std::string text;
        bool queued;
    };
    const Case cases[] = {
        {"plain", "hello", true},
        {"multi-byte UTF-8", "h\xC3\xA9llo \xE2\x82\xAC", true},
        {"143 bytes", std::string(143, 'a'), true},
        {"144 bytes", std::string(144, 'a'), false},
        {"empty", "", false},
        {"percent sign", "100%", false},
        {"tilde", "a~b", false},
        {"DEL", "a\x7F", false},
        {"control character", "a\tb", false},
        {"truncated UTF-8", "caf\xC3", false},
        {"overlong UTF-8", "\xC0\xAF", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(net->say(c.text.c_str()), c.queued);
        if (c.queued) {
            EXPECT_STREQ(net->outgoingChat.packet.text, c.text.c_str());
            // Each queued row is acknowledged at once, because only one line may be in flight, and
            // an unacknowledged row would make the next row's say fail.
            deliver(ack(net->outgoingChat.packet.chatSequence));
            EXPECT_EQ(val(net->outgoingChat.packet.chatSequence), 0u);
        }
    }
    // Null text is refused, and so is any text once the session has left the room.
    EXPECT_FALSE(net->say(nullptr));
    net->disconnect();
    EXPECT_FALSE(net->say("hello")) << "not in a room";
}

TEST_F(ChatTest, LineInFlightRepeatsEvery240MsUntilAcknowledged) {
    ASSERT_TRUE(net->say("first"));
    const uint32_t sequence = net->outgoingChat.packet.chatSequence;
    EXPECT_NE(sequence, 0u);
    EXPECT_FALSE(net->say("second")) << "one line at a time";
    EXPECT_STREQ(net->outgoingChat.packet.text, "first");

    const uint64_t start = now;
    int sends = 0;
    // Time moves in 5 ms steps for one second. A world packet every 100 ms keeps the room from
    // being dropped while the chat line repeats.
    for (uint64_t t = 0; t <= 1000; t += 5) {
        now = start + t;
        pump();
        for (const Sent& s : sentOfKind(9)) {
            ++sends;
            EXPECT_EQ(s.bytes.size(), 164u);
            EXPECT_EQ(s.at<uint64_t>(8), token);
            EXPECT_EQ(s.at<uint32_t>(16), sequence);
            EXPECT_STREQ(reinterpret_cast<const char*>(s.bytes.data() + 20), "first");
            EXPECT_EQ(t % 240, 0u) << "sent at +" << t;
        }
        if (t % 100 == 0) deliver(nextWorld(0));   // keep the room alive
    }
    // 1000 / 240 gives sends at 0, 240, 480, 720 and 960, so five in all.
    EXPECT_EQ(sends, 5);   // at 0, 240, 480, 720 and 960 ms

    // An acknowledgement for a different sequence must leave the line in flight.
    deliver(ack(sequence + 1));
    EXPECT_EQ(val(net->outgoingChat.packet.chatSequence), sequence) << "another line's acknowledgement";
    deliver(ack(sequence));
    EXPECT_EQ(val(net->outgoingChat.packet.chatSequence), 0u);
    EXPECT_EQ(net->counters.chatAcks, 1u);
    now += 1000;
    pump();
    EXPECT_TRUE(sentOfKind(9).empty());
    // The next line takes the following sequence, so sequences grow per line rather than being
    // reused.
    EXPECT_TRUE(net->say("second"));
    EXPECT_EQ(val(net->outgoingChat.packet.chatSequence), sequence + 1);
}

// The line gives up 6500 ms after it was queued: at 6499 it is still pending, and at 6500 it is
// dropped with status chatTimedOut, while the token and session stay.
TEST_F(ChatTest, UnacknowledgedLineTimesOut) {
    ASSERT_TRUE(net->say("anyone?"));
    const uint64_t start = now;
    pump();
    now = start + 6499;
    deliver(nextWorld(0));
    EXPECT_NE(val(net->outgoingChat.packet.chatSequence), 0u);
    EXPECT_EQ(net->status, statusText::connected);
    now = start + 6500;
    deliver(nextWorld(0));
    EXPECT_EQ(val(net->outgoingChat.packet.chatSequence), 0u);
    EXPECT_STREQ(net->status, statusText::chatTimedOut);
    EXPECT_NE(net->token, 0u) << "the session goes on";
    EXPECT_TRUE(net->say("again"));
}

// Builds kind 10, 880 bytes: header sequence at 16, then five 172-byte line slots from offset 20
// (20 + 5 * 172 = 880). Only the last slot is filled, with its sequence, the name at +4 and the
// text at +28.
Datagram chatLog(uint32_t sequence, const char* name, const char* text) {
    Datagram d(10, 880);
    d.u64(8, SessionTest::token).u32(16, sequence);
    const size_t line = 20 + 4 * 172;   // the newest line
    d.u32(line, sequence).text(line + 4, name).text(line + 28, text);
    return d;
}

TEST_F(ChatTest, ChatLogIsTakenWhenNewerAndClean) {
    struct Case {
        const char* name;
        Datagram log;
        bool stored;
    };
    Datagram unterminated = chatLog(9, "Ann", "x");
    // Fills from +28 to the slot's end (28 + 144 = 172), so the text has no terminator inside its
    // line.
    unterminated.fill(20 + 4 * 172 + 28, 'x', 144);
    Datagram cleanWithEmptyLines = chatLog(9, "Ann", "hi");
    // The bad name and text go into slot 0, whose sequence stays 0, so the slot counts as empty
    // and is skipped.
    cleanWithEmptyLines.text(20 + 4, "ignored~").text(20 + 28, "\x01");   // line sequence 0: empty
    const Case cases[] = {
        {"newer", chatLog(9, "Ann", "hi"), true},
        {"same sequence", chatLog(5, "Ann", "hi"), false},
        {"older", chatLog(4, "Ann", "hi"), false},
        {"name with percent", chatLog(9, "A%n", "hi"), false},
        {"empty name", chatLog(9, "", "hi"), false},
        {"text with tilde", chatLog(9, "Ann", "~"), false},
        {"text without terminator", unterminated, false},
        {"empty lines are not looked at", cleanWithEmptyLines, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset to 5 before each row so that a log stored by an earlier row does not change the
        // outcome.
        net->chatLog.chatSequence = 5;
        deliver(c.log);
        EXPECT_EQ(net->chatLog.chatSequence == 9, c.stored);
    }
}

}  // namespace
}  // namespace mp::test
