// Malformed input changes nothing and gets no answer; handle and tick allocate nothing.
#include <cstdlib>
#include <cstring>
#include <new>

#include "SceneFixture.h"
#include "server/Handle.h"
#include "server/Membership.h"
#include "server/Room.h"
#include "server/Scene.h"
#include "server/Send.h"

namespace {
// Set only while server code runs in a counting test; the replacement new counts calls only then.
bool countingAllocations = false;
size_t allocations = 0;
}  // namespace

void* operator new(size_t size) {
    if (countingAllocations)
        ++allocations;
    // malloc(0) may return null, so size 0 asks for one byte and a null result always means
    // failure.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// The replacement pair allocates with malloc, so free is the matching release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace mp::test {
namespace {

class NetworkPathTest : public SceneFixture {
protected:
    // Counting follows the test's flag on entering the server and stops on leaving, so allocations
    // the test itself makes between calls stay uncounted.
    void enterServer() override { countingAllocations = counting; }
    void leaveServer() override { countingAllocations = false; }
    bool counting = false;
};

// Each case is a bad datagram from the guest's address; none may draw a reply or move his state
// sequence, and afterwards the room's bytes must equal the copy taken before.
TEST_F(NetworkPathTest, MalformedDatagramsAreDroppedSilently) {
    startedMatch();
    const Room roomBefore = room;
    const uint32_t guestSequence = peerById(guest.id)->stateSequence;
    struct Case {
        const char* what;
        Bytes datagram;
    };
    std::vector<Case> cases;
    auto stateOf = [&](const Player& p) {
        Bytes b(5, 190);
        // An otherwise well-formed state 10 sequences ahead at the current revision; each case
        // breaks exactly one thing in it.
        b.u64(8, p.token).u32(16, p.stateSequence + 10).u32(20, room.mapRevision).text(101, "x");
        writePose(b, 24, PoseSpec{.map = 1});
        return b;
    };
    Bytes wrongVersion = stateOf(guest);
    wrongVersion.u16(4, 22);
    cases.push_back({"version 22", wrongVersion});
    Bytes wrongMagic = stateOf(guest);
    wrongMagic.u8(0, 'X');
    cases.push_back({"magic", wrongMagic});
    Bytes shortState(5, 189);
    cases.push_back({"state one byte short", shortState});
    Bytes kindMismatch = stateOf(guest);
    // Kind 13 in the header while the length is a state's 190 bytes.
    kindMismatch.u16(6, 13);
    cases.push_back({"rig kind at state length", kindMismatch});
    Bytes wrongToken = stateOf(guest);
    wrongToken.u64(8, guest.token ^ 1);
    cases.push_back({"token", wrongToken});
    Bytes noNul = stateOf(guest);
    noNul.text(101, "abcdefghijklmnopqrstuvwx");  // 24 characters, no terminator
    cases.push_back({"name without NUL", noNul});
    Bytes nanPose = stateOf(guest);
    nanPose.f32(24, std::numeric_limits<float>::quiet_NaN());
    cases.push_back({"NaN position", nanPose});
    Bytes halfRotation = stateOf(guest);
    // Offset 36 is just past the three position floats at 24, so 0.5 leaves the rotation no longer
    // unit length.
    halfRotation.f32(24 + 12, 0.5f);
    cases.push_back({"non-unit rotation", halfRotation});
    cases.push_back({"world from a client", Bytes(6, 1018)});
    cases.push_back({"welcome from a client", Bytes(4, 28)});
    cases.push_back({"unassigned kind 27", Bytes(27, 1033)});
    cases.push_back({"empty", Bytes(0, 0)});
    cases.push_back({"oversized", Bytes(5, 1200)});

    for (const Case& c : cases) {
        clearSent();
        feed(c.datagram, guest.address);
        EXPECT_TRUE(captured.empty()) << c.what;
        EXPECT_EQ(peerById(guest.id)->stateSequence, guestSequence) << c.what;
    }
    EXPECT_EQ(std::memcmp(&room, &roomBefore, sizeof room), 0);
    // A well-formed state from a foreign port changes nothing either.
    Player elsewhere = guest;
    elsewhere.address.port ^= 1;
    feed(stateOf(elsewhere), elsewhere.address);
    EXPECT_EQ(peerById(guest.id)->stateSequence, guestSequence);
}

// Fifty rounds of 33 ms each feed states, a hunter rig, an object, an action and one garbage
// datagram, then tick; no operator new may run inside the server.
TEST_F(NetworkPathTest, HandleAndTickDoNotAllocate) {
    startedMatch(0);
    seedHunter(1, 2);
    Bytes garbage(9, 164);
    garbage.u64(8, 12345);
    // The hook reports every send as done, so no socket is touched.
    setSendHook([](platform::Socket, const void*, size_t, const platform::SocketAddress&) { return true; });
    counting = true;
    allocations = 0;
    for (int i = 0; i < 50; ++i) {
        now += 33;
        state(host, PoseSpec{.map = 0}, "host");
        state(guest, PoseSpec{.x = 1, .map = 0}, "guest");
        hunterRig(host, 1, 1, 2);
        objects(host, 0, {{.name = "door_a", .state = uint8_t(1 + i % 2)}});
        actions(host, {{.id = uint32_t(i + 1), .type = 1, .subject = 1}});
        feed(garbage, guest.address);
        tick();
    }
    counting = false;
    setSendHook(nullptr);
    EXPECT_EQ(allocations, 0u);
}

}  // namespace
}  // namespace mp::test
