// The simulated game itself: what it treats as a crash, how it runs call sites and code blocks.
#include <cstring>

#include "client/GameFixture.h"
#include "host/Call.h"
#include "sim/game/Dispatch.h"
#include "sim/game/Image.h"
#include "sim/game/Layout.h"
#include "sim/game/SceneGame.h"

namespace {

using mp::sim::Addr;
using mp::sim::CallShape;

class SimGame : public korvatest::GameTest {
protected:
    // Expects the game to have faulted with message, then forgets the fault.
    void expectFault(const char* message) {
        // The fault must be present with exactly this message; clearing it afterwards lets the
        // next access be judged alone.
        EXPECT_TRUE(mp::sim::faulted());
        EXPECT_STREQ(mp::sim::faultMessage(), message);
        mp::sim::clearFault();
    }
};

TEST_F(SimGame, AccessesTheRealGameWouldCrashOn) {
    uint32_t word = 0;
    // Each bad access below must leave a fault naming its direction, byte count and address in
    // eight hex digits; the final store into data succeeds and returns true.
    mp::sim::load(0x10, &word, 4);
    expectFault("read of 4 bytes at 0x00000010");
    mp::sim::store(0x401000, &word, 4);
    expectFault("write of 4 bytes at 0x00401000");
    mp::sim::store(0x65F600, &word, 4);
    expectFault("write of 4 bytes at 0x0065F600");
    mp::sim::load(0x7D8FFE, &word, 4);
    expectFault("read of 4 bytes at 0x007D8FFE");
    EXPECT_TRUE(mp::sim::store(0x789490, &word, 4)) << "data is writable";
}

TEST_F(SimGame, CallsNobodyAnswersOrOfTheWrongShape) {
    Addr returnTo = 0;
    // returnTo is passed by reference and left at 0, since these calls only test how the game
    // rejects them.
    mp::sim::invoke(0x401234, CallShape::plainCall, 0, nullptr, 0, returnTo);
    expectFault("call of 0x00401234, which nothing answers");
    const uint32_t args[2] = {1, 2};
    // A routine answers only to its own call shape and argument count; the message names the
    // routine and both shapes.
    mp::sim::invoke(0x4EC530, CallShape::thisCall, 0, args, 1, returnTo);
    expectFault("0x004EC530 (entity lookup) reached as a this-call with 1 arguments; it takes a plain call with 1");
    mp::sim::invoke(0x4EC530, CallShape::plainCall, 0, args, 2, returnTo);
    expectFault("0x004EC530 (entity lookup) reached as a plain call with 2 arguments; it takes a plain call with 1");
    mp::sim::invoke(0x42C190, CallShape::plainCall, 0, args, 1, returnTo);
    EXPECT_TRUE(mp::sim::faulted()) << "a callee-cleaned routine called as caller-cleaned";
    mp::sim::clearFault();
}

TEST_F(SimGame, FaultStopsTheGame) {
    frames(1);
    uint32_t word;
    mp::sim::load(0, &word, 4);
    // Once faulted the game stays stopped: both frames refuse and framesRun stays at the one frame
    // run before.
    EXPECT_FALSE(mp::sim::runFrame());
    EXPECT_FALSE(mp::sim::runFrame());
    EXPECT_EQ(mp::sim::framesRun(), 1u);
    mp::sim::clearFault();
}

TEST_F(SimGame, CallSitesAreDecodedFromTheCode) {
    uint32_t count = 0;
    const mp::sim::CodeSite* sites = mp::sim::codeSites(count);
    // Each of the 71 sites with a nonzero kind is decoded as a relative branch, and each with kind
    // 0 as the absolute word at the site; every target must name a known routine.
    EXPECT_EQ(count, 71u);
    for (uint32_t i = 0; i < count; ++i) {
        if (sites[i].kind) EXPECT_EQ(mp::sim::relativeTarget(sites[i].site, sites[i].kind), sites[i].target);
        else EXPECT_EQ(mp::sim::peek<uint32_t>(sites[i].site), sites[i].target);
        EXPECT_NE(mp::sim::routineName(sites[i].target), nullptr) << std::hex << sites[i].target;
    }
    // A frame call that no longer reaches the accessor runs whatever it reaches now.
    mp::sim::placeBranch(0x545603, 0xE8, 0x401000);
    EXPECT_FALSE(mp::sim::runFrame());
    expectFault("call of 0x00401000, which nothing answers");
}

TEST_F(SimGame, FrameCallResultMustBeTheFrontend) {
    // An accessor stand-in that hands back another object: the next call is made on it.
    static Addr other;
    other = mp::sim::allocateObject(16);
    mp::sim::defineRoutine(0x562DF0, "wrong accessor", CallShape::plainCall, 0,
                           [](const mp::sim::Call&) -> uint32_t { return other; });
    EXPECT_FALSE(mp::sim::runFrame());
    EXPECT_TRUE(std::strstr(mp::sim::faultMessage(), "not the frontend") != nullptr) << mp::sim::faultMessage();
    mp::sim::clearFault();
}

TEST_F(SimGame, GuardBlockMustBeExactAndExecutable) {
    const uint8_t stub[25] = {0xFF, 0x74, 0x24, 0x04, 0xB8, 0x90, 0xC1, 0x42, 0x00, 0xFF, 0xD0, 0x85, 0xC0,
                              0x75, 0x07, 0xC7, 0x04, 0x24, 0x1F, 0x9F, 0x50, 0x00, 0xC2, 0x04, 0x00};
    // The message below shows the block lands at 0x20000000; freshly allocated, it is not yet
    // executable.
    const Addr block = mp::sim::allocateBlock(25);
    ASSERT_NE(block, 0u);
    mp::sim::store(block, stub, 25);
    const Addr hunter = mp::sim::spawnHunter("hunter(a)", false);
    const uint32_t args[1] = {hunter};
    Addr returnTo = 0x509ECA;

    mp::sim::invoke(block, CallShape::stdCall, 0, args, 1, returnTo);
    expectFault("execution of non-executable memory at 0x20000000");

    uint32_t previous;
    // Only after the pages become execute-read may the same call run, which the three checks below
    // confirm.
    ASSERT_TRUE(mp::sim::protectPages(block, 25, mp::sim::pageExecuteRead, previous));
    EXPECT_EQ(mp::sim::invoke(block, CallShape::stdCall, 0, args, 1, returnTo), 0u);
    EXPECT_EQ(returnTo, 0x509F1Fu) << "a null brain returns past the load";
    EXPECT_FALSE(mp::sim::faulted());

    const uint8_t changed = 0x06;
    // Changing a single byte of the block is enough for the game to refuse it as unknown code
    // naming that byte.
    mp::sim::patchRaw(block + 14, &changed, 1);
    mp::sim::invoke(block, CallShape::stdCall, 0, args, 1, returnTo);
    expectFault("unknown code at 0x20000000 (byte 14 is 06)");
}

TEST_F(SimGame, ScratchCopiesLiveForOneCall) {
    const uint32_t mark = mp::sim::scratchMark();
    const Addr entity = mp::sim::spawnHunter("hunter(Named)", true);
    // The lookup ignores case, and the copy of the name made for the call is released afterwards,
    // leaving the scratch mark where it was.
    EXPECT_EQ(mp::host::callPlain(0x4EC530, mp::host::local("HUNTER(named)")), entity);
    EXPECT_EQ(mp::sim::scratchMark(), mark);
}

TEST_F(SimGame, LevelsLoadThroughTheirCallSites) {
    EXPECT_STREQ(mp::sim::runningLevel(), "");
    // The level is requested in lower case and runs under its canonical name.
    playLevel("a06_cia_trap");
    EXPECT_STREQ(mp::sim::runningLevel(), "A06_CIA_Trap");
    EXPECT_EQ(mp::sim::entity("player(player)"), mp::sim::player());
    EXPECT_EQ(mp::sim::peek<uint32_t>(mp::sim::player()), 0x668F40u);
    frames(2);
    EXPECT_EQ(mp::sim::skeletonRebuilds(), 3u) << "the player's skeleton is rebuilt every frame";
    mp::sim::quitToFrontend();
    frames(1);
    EXPECT_EQ(mp::sim::player(), 0u);
    // An unknown level name is refused outright.
    EXPECT_FALSE(mp::sim::requestLevel("A99_Nowhere"));
}

// Names are found through an index; rows that shift or change under it must still be found right.
TEST_F(SimGame, EntitiesAreFoundByNameAfterRemovalsAndNewLevels) {
    playLevel("A02_The_Old_House");
    const Addr door = mp::sim::entity("A02_The_Old_House_door01(SD)");
    ASSERT_NE(door, 0u);
    EXPECT_EQ(mp::sim::entity("a02_the_old_house_DOOR01(sd)"), door) << "names are found without regard to case";
    EXPECT_EQ(mp::sim::entity("A02_The_Old_House_door02(SD)"), 0u);
    // Rows after a removed one move up; every name still finds its own entity.
    const Addr hunters[3] = {mp::sim::spawnHunter("lookupA", false), mp::sim::spawnHunter("lookupB", false),
                             mp::sim::spawnHunter("lookupC", false)};
    EXPECT_EQ(mp::sim::entity("lookupC"), hunters[2]);
    // Removing the first of the three must not break lookups of the rows that move up after it.
    mp::sim::unregisterEntity(hunters[0]);
    EXPECT_EQ(mp::sim::entity("lookupA"), 0u);
    EXPECT_EQ(mp::sim::entity("lookupB"), hunters[1]);
    EXPECT_EQ(mp::sim::entity("lookupC"), hunters[2]);
    // A removal and a new name at once leave the row count as it was.
    mp::sim::unregisterEntity(hunters[1]);
    // Added straight after a removal, so the new row takes the place the removal freed.
    const Addr late = mp::sim::spawnHunter("lookupD", false);
    EXPECT_EQ(mp::sim::entity("lookupC"), hunters[2]);
    EXPECT_EQ(mp::sim::entity("lookupD"), late);
    EXPECT_EQ(mp::sim::entity("lookupB"), 0u);
    // Another level reuses the rows for other names.
    playLevel("A03_Neighbourhood");
    // Names from the previous level, including the spawned ones, no longer resolve after the level
    // changes.
    EXPECT_EQ(mp::sim::entity("A02_The_Old_House_door01(SD)"), 0u);
    EXPECT_EQ(mp::sim::entity("lookupC"), 0u);
    const Addr next = mp::sim::entity("A03_Neighbourhood_door01(SD)");
    EXPECT_NE(next, 0u);
    EXPECT_EQ(mp::sim::peek<uint32_t>(next), 0x6612F4u);
    EXPECT_EQ(mp::sim::entity("player(player)"), mp::sim::player());
}

TEST_F(SimGame, KeysReportDownAndPressedSinceTheLastQuery) {
    EXPECT_EQ(mp::sim::keyState(0x76), 0);
    mp::sim::setKey(0x76, true);
    // 0x8000 means down now and 1 means pressed since the last query; the first query after the
    // press sees both bits, and the next only 0x8000.
    EXPECT_EQ(mp::sim::keyState(0x76), 0x8001);
    EXPECT_EQ(mp::sim::keyState(0x76), 0x8000);
    mp::sim::setKey(0x76, false);
    EXPECT_EQ(mp::sim::keyState(0x76), 0);
    mp::sim::setKey(0x76, true);
    mp::sim::setKey(0x76, false);
    // Down and up both happened before this query, so only the pressed bit shows.
    EXPECT_EQ(mp::sim::keyState(0x76), 1) << "a tap between two queries still counts";
    EXPECT_EQ(mp::host::keyState(0x76), 0);
}

}  // namespace
