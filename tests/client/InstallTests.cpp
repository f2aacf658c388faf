// The build check, the frame patch, the null-brain guard and the table of patches, against the
// simulated game's executable and variants of it.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "client/GameFixture.h"
#include "client/hooks/Hooks.h"
#include "client/shell/Config.h"
#include "client/shell/Frame.h"
#include "client/shell/Install.h"
#include "client/shell/MenuFrame.h"
#include "client/shell/Patch.h"
#include "host/Call.h"
#include "sim/game/Dispatch.h"
#include "sim/game/Image.h"

namespace {

using korvatest::GameTest;
using mp::host::Addr;

// Unpatched, the frame site calls accessor and the rebuild site calls 0x4AE0A0, as
// expectNothingPatched checks.
constexpr Addr frameSite = 0x545603;
constexpr Addr accessor = 0x562DF0;
constexpr Addr guardSite = 0x509EC5;
constexpr Addr rebuildSite = 0x4E39E6;

// One patch table entry: the site, how to read it, the value it must reach before patching, and
// the name of the replacement that takes its place.
struct Row {
    Addr site;
    char kind;  // 'c' call, 'j' jump, 's' code pointer
    Addr original;
    const char* replacement;
};

// Rows 4 to 73 of the patch table.
const Row rows[] = {
    {0x5A8BBE, 'c', 0x51E860, "createLocalPed"},      {0x4E8F4D, 'c', 0x5BC3D0, "loadBasePlayerModel"},
    {0x5D48C0, 'c', 0x52F5E0, "liftMove"},            {0x5C5DDD, 'c', 0x5C55B0, "streamLevelEntities"},
    {0x5C5E04, 'c', 0x5C55B0, "streamLevelEntities"}, {0x5C5E92, 'c', 0x5C55B0, "streamLevelEntities"},
    {0x5DB6F7, 'c', 0x531740, "saveCheckpoint"},      {0x532F54, 'j', 0x531740, "saveCheckpoint"},
    {0x532A46, 'c', 0x4D8540, "gateA"},               {0x532CCF, 'c', 0x4D8540, "gateA"},
    {0x532B6F, 'c', 0x4D7E50, "gateB"},               {0x532C5E, 'c', 0x4D67E0, "gateC"},
    {0x532A77, 'c', 0x5DF960, "dispatchSceneTrigger"}, {0x532D00, 'c', 0x5DF960, "dispatchSceneTrigger"},
    {0x5A2F9E, 'c', 0x599950, "guard1"},              {0x5A347E, 'c', 0x599AE0, "guard2"},
    {0x5A5FDA, 'c', 0x599A60, "guard3"},              {0x5A9405, 'c', 0x5A72B0, "guard4"},
    {0x5A940E, 'c', 0x5A7970, "guard5"},              {0x5A9417, 'c', 0x5A7F20, "guard6"},
    {0x65F600, 's', 0x521B70, "hunterDamage"},        {0x668F90, 's', 0x599540, "playerDamage"},
    {0x5A9C12, 'c', 0x5B9270, "executionBlood"},      {0x5A9CB9, 'c', 0x5B9270, "executionBlood"},
    {0x501205, 'c', 0x5E6190, "captureBloodSpray"},   {0x501278, 'c', 0x5E6190, "captureBloodSpray"},
    {0x5B4A0E, 'c', 0x4F7C50, "captureHeadSever"},    {0x5B4AFC, 'c', 0x503050, "captureHeadBurst"},
    {0x5B4B50, 'c', 0x503050, "captureHeadBurst"},    {0x5A7BDE, 'c', 0x586440, "captureExecutionProp"},
    {0x4C5417, 'c', 0x4BDC40, "captureReplicaSound"}, {0x4AB3B5, 'c', 0x429A10, "noise"},
    {0x4F7F86, 'c', 0x429A10, "noise"},               {0x4F7FCC, 'c', 0x429A10, "noise"},
    {0x4F7FF1, 'c', 0x429A10, "noise"},               {0x4F8014, 'c', 0x429A10, "noise"},
    {0x50355D, 'c', 0x429A10, "noise"},               {0x504ED1, 'c', 0x429A10, "noise"},
    {0x504FAE, 'c', 0x429A10, "noise"},               {0x50E366, 'c', 0x429A10, "noise"},
    {0x50E391, 'c', 0x429A10, "noise"},               {0x50E3BC, 'c', 0x429A10, "noise"},
    {0x50E41C, 'c', 0x429A10, "noise"},               {0x50E496, 'c', 0x429A10, "noise"},
    {0x50EE1F, 'c', 0x429A10, "noise"},               {0x510A30, 'c', 0x429A10, "noise"},
    {0x510B3F, 'c', 0x429A10, "noise"},               {0x51800A, 'c', 0x429A10, "noise"},
    {0x529079, 'c', 0x429A10, "noise"},               {0x52911B, 'c', 0x429A10, "noise"},
    {0x58D022, 'c', 0x429A10, "noise"},               {0x58D040, 'c', 0x429A10, "noise"},
    {0x59D0E0, 'c', 0x429A10, "noise"},               {0x59DAF5, 'c', 0x429A10, "noise"},
    {0x5A2113, 'c', 0x429A10, "noise"},               {0x5A2241, 'c', 0x429A10, "noise"},
    {0x5A3223, 'c', 0x429A10, "noise"},               {0x6013BF, 'c', 0x429A10, "noise"},
    {0x601565, 'c', 0x429A10, "noise"},               {0x60202D, 'c', 0x429A10, "noise"},
    {0x569D3D, 'c', 0x4344A0, "updateNativeAI"},      {0x521EFF, 'c', 0x51FBB0, "updateHunterAct"},
    {0x65F5E8, 's', 0x51FFF0, "moveHunter"},          {0x5A3148, 'c', 0x4C7850, "prepareExecutionSound"},
    {0x5A3422, 'c', 0x4C7850, "prepareExecutionSound"}, {0x5A3637, 'c', 0x4C7850, "prepareExecutionSound"},
    {0x5A61C2, 'c', 0x4C7850, "prepareExecutionSound"}, {0x5A740D, 'c', 0x4C5A00, "playExecutionSound"},
    {0x5A7AD0, 'c', 0x4C5A00, "playExecutionSound"},  {0x5A80AB, 'c', 0x4C5A00, "playExecutionSound"},
};

// An 's' row's site holds a 32-bit code pointer, read directly. 'c' and 'j' rows hold a relative
// call or jump, read with its opcode.
Addr reach(const Row& row) {
    if (row.kind == 's') return mp::sim::peek<uint32_t>(row.site);
    return mp::sim::relativeTarget(row.site, row.kind == 'c' ? 0xE8 : 0xE9);
}

Addr callTarget(Addr site) { return mp::sim::relativeTarget(site, 0xE8); }

// After a refused install, every site in the table, plus the frame and rebuild sites, must still
// reach its unpatched value.
void expectNothingPatched() {
    EXPECT_EQ(callTarget(frameSite), accessor);
    EXPECT_EQ(callTarget(rebuildSite), 0x4AE0A0u);
    for (const Row& row : rows) EXPECT_EQ(reach(row), row.original) << std::hex << row.site;
}

// A file-level counter of callback runs, reset in SetUp so each test starts at 0.
int framesSeen = 0;
void countFrame() { ++framesSeen; }

// Writes a 32-bit word through patchRaw. The cases use it to alter header fields and code
// pointers.
void poke32(Addr at, uint32_t value) { mp::sim::patchRaw(at, &value, 4); }

class Install : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        framesSeen = 0;
    }
};

TEST_F(Install, KnownBuildGetsEveryPatchWithItsDisplacementOrPointer) {
    ASSERT_TRUE(mp::installFrame(countFrame));
    EXPECT_EQ(mp::original, accessor);
    EXPECT_EQ(callTarget(frameSite), mp::frameAddress());
    EXPECT_EQ(callTarget(rebuildSite), mp::host::thisCallEntry<&mp::rebuildReplicaRig>());
    EXPECT_TRUE(mp::sceneHooksInstalled);

    // Each row reaches a replacement; rows of one replacement share it, other rows do not.
    std::map<std::string, Addr> entries;
    // Maps each target back to the first name seen. A target reached by two names fails the second
    // expectation.
    std::map<Addr, std::string> owners;
    for (const Row& row : rows) {
        const Addr target = reach(row);
        ASSERT_TRUE(mp::sim::isEntry(target)) << std::hex << row.site;
        // The first row of a name records its target, and every later row of that name must reach
        // the same one.
        auto [it, fresh] = entries.emplace(row.replacement, target);
        EXPECT_EQ(it->second, target) << row.replacement;
        auto [owner, first] = owners.emplace(target, row.replacement);
        EXPECT_EQ(owner->second, row.replacement) << std::hex << row.site;
    }
    // createLocalPed and hunterDamage are reached through this-call entries, while
    // streamLevelEntities goes through a plain-call entry.
    EXPECT_EQ(entries["createLocalPed"], mp::host::thisCallEntry<&mp::createLocalPed>());
    EXPECT_EQ(entries["hunterDamage"], mp::host::thisCallEntry<&mp::hunterDamage>());
    EXPECT_EQ(entries["streamLevelEntities"], mp::host::plainCallEntry<&mp::streamLevelEntities>());

    // The code pointer slots keep the table's read-only protection.
    mp::host::Region region;
    // Writing a pointer slot must put back the slot's read-only protection afterwards.
    ASSERT_TRUE(mp::host::query(0x65F600, region));
    EXPECT_EQ(region.protection, uint32_t(mp::host::protectReadOnly));
}

TEST_F(Install, GuardBlockHoldsTheStubAndIsExecuteRead) {
    ASSERT_TRUE(mp::installFrame(countFrame));
    // The guard site's call now reaches a stub in a block of its own. Its 25 bytes must match
    // exactly, and the block must be execute-read.
    const Addr stub = callTarget(guardSite);
    const uint8_t expected[25] = {0xFF, 0x74, 0x24, 0x04, 0xB8, 0x90, 0xC1, 0x42, 0x00, 0xFF, 0xD0, 0x85, 0xC0,
                                  0x75, 0x07, 0xC7, 0x04, 0x24, 0x1F, 0x9F, 0x50, 0x00, 0xC2, 0x04, 0x00};
    uint8_t code[25];
    ASSERT_TRUE(mp::sim::load(stub, code, sizeof(code)));
    EXPECT_EQ(0, std::memcmp(code, expected, sizeof(code)));
    mp::host::Region region;
    ASSERT_TRUE(mp::host::query(stub, region));
    EXPECT_EQ(region.protection, uint32_t(mp::host::protectExecuteRead));
}

TEST_F(Install, BuildsThatAreNotTheKnownOneStayUnpatched) {
    struct Case {
        const char* name;
        std::function<void()> change;
        bool guardStays;  // the guard goes in before the frame patch
    };
    // Each case boots a fresh image and changes one thing. installFrame must fail and leave every
    // table site unpatched. Only in the last case, where just the frame site refuses writing, has
    // the guard already gone in.
    const Case cases[] = {
        {"other time stamp", [] { poke32(0x400000 + 0x80 + 8, 0x4992F67D); }, false},
        {"other image size", [] { poke32(0x400000 + 0x80 + 24 + 56, 0x3DA000); }, false},
        {"other load address", [] { mp::sim::setReportedImageBase(0x10000000); }, false},
        {"no MZ", [] { mp::sim::patchRaw(0x400000, "ZM", 2); }, false},
        {"no PE signature", [] { mp::sim::patchRaw(0x400080, "PE\0\1", 4); }, false},
        {"header offset outside the image", [] { poke32(0x40003C, 0xFFFFFF00); }, false},
        {"pattern twice", [] {
             // A copy of the searched pattern at 0x450000 makes it occur twice, so no single site
             // can be chosen.
             const uint8_t pattern[8] = {0xE8, 0xE8, 0xD7, 0x01, 0x00, 0x8B, 0xC8, 0xE8};
             mp::sim::patchRaw(0x450000, pattern, 8);
         }, false},
        {"pattern elsewhere", [] {
             const uint8_t pattern[8] = {0xE8, 0xE8, 0xD7, 0x01, 0x00, 0x8B, 0xC8, 0xE8};
             mp::sim::patchRaw(0x450000, pattern, 8);
             // Changing two bytes at frameSite + 5 breaks the match there, leaving only the copy
             // at the wrong address.
             mp::sim::patchRaw(frameSite + 5, "\x90\x90", 2);
         }, false},
        {"pattern just past the scanned code", [] {
             // The size written is frameSite + 6 - 0x401000. Counted from 0x401000, the scan then
             // covers only six bytes from frameSite, fewer than the eight the pattern needs.
             poke32(0x400080 + 24 + 4, 0x545603 + 6 - 0x401000);
         }, false},
        {"code size below 8", [] { poke32(0x400080 + 24 + 4, 7); }, false},
        {"code past the image", [] { poke32(0x400080 + 24 + 4, 0x3D9000); }, false},
        {"guard load changed", [] { mp::sim::patchRaw(0x509ECA, "\x8B\x98\xB4", 3); }, false},
        {"guard call reaches elsewhere", [] { mp::sim::placeBranch(guardSite, 0xE8, 0x42C1A0); }, false},
        {"guard site is no call", [] { mp::sim::patchRaw(guardSite, "\xE9", 1); }, false},
        {"frame site write-protected", [] { mp::sim::refuseProtection(frameSite); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebooting before each case keeps one case's change from reaching the next.
        ASSERT_TRUE(mp::sim::boot(root));
        c.change();
        uint8_t guardBefore[5];
        mp::sim::load(guardSite, guardBefore, 5);
        EXPECT_FALSE(mp::installFrame(countFrame));
        expectNothingPatched();
        uint8_t guardAfter[5];
        mp::sim::load(guardSite, guardAfter, 5);
        // Where the guard stays, its bytes changed and exactly one block, the stub's, remains
        // mapped.
        if (c.guardStays) {
            EXPECT_NE(0, std::memcmp(guardBefore, guardAfter, 5));
            EXPECT_EQ(mp::sim::blocksMapped(), 1u);
        } else {
            EXPECT_EQ(0, std::memcmp(guardBefore, guardAfter, 5));
            EXPECT_EQ(mp::sim::blocksMapped(), 0u) << "the stub is freed when the guard fails";
        }
        // No case may fault the simulated game, even while an install is refused.
        EXPECT_FALSE(mp::sim::faulted()) << mp::sim::faultMessage();
    }
}

// Each change spoils exactly one row. That row is skipped, yet installFrame succeeds. Sibling rows
// of the same replacement, such as 0x5C5DDD and 0x5C5E92 for streamLevelEntities, are still
// patched.
TEST_F(Install, RowsThatDoNotMatchAreSkippedAlone) {
    mp::sim::placeBranch(0x5C5E04, 0xE8, 0x5C55C0);   // another routine
    poke32(0x668F90, 0x599541);                         // another pointer
    mp::sim::patchRaw(0x532F54, "\xE8", 1);             // a call where a jump was
    mp::sim::patchRaw(rebuildSite + 8, "\x02", 1);      // other bytes after the rebuild call
    mp::sim::refuseProtection(0x5A80AB);                // a site that cannot be written
    ASSERT_TRUE(mp::installFrame(countFrame));
    EXPECT_EQ(callTarget(0x5C5E04), 0x5C55C0u);
    EXPECT_EQ(mp::sim::peek<uint32_t>(0x668F90), 0x599541u);
    EXPECT_EQ(mp::sim::relativeTarget(0x532F54, 0xE8), 0x531740u);
    EXPECT_EQ(callTarget(rebuildSite), 0x4AE0A0u);
    EXPECT_EQ(callTarget(0x5A80AB), 0x4C5A00u);
    EXPECT_TRUE(mp::sim::isEntry(callTarget(0x5C5DDD)));
    EXPECT_TRUE(mp::sim::isEntry(callTarget(0x5C5E92)));
    EXPECT_TRUE(mp::sim::isEntry(callTarget(0x5A7AD0)));
    // None of the spoiled rows is a gate row, so the scene hooks still count as installed.
    EXPECT_TRUE(mp::sceneHooksInstalled);
}

TEST_F(Install, AnySkippedGateKeepsTheGatesOpen) {
    // These are the gateA, gateB, gateC and dispatchSceneTrigger sites. Redirecting any single one
    // leaves installFrame succeeding, with sceneHooksInstalled false.
    for (Addr gate : {0x532A46u, 0x532CCFu, 0x532B6Fu, 0x532C5Eu, 0x532A77u, 0x532D00u}) {
        SCOPED_TRACE(gate);
        ASSERT_TRUE(mp::sim::boot(root));
        mp::sim::placeBranch(gate, 0xE8, 0x400000);
        ASSERT_TRUE(mp::installFrame(countFrame));
        EXPECT_FALSE(mp::sceneHooksInstalled);
    }
}

// Tests A and B are this-calls on the shape with the sphere on the stack, test C a plain call
// (sphere, shape). The gates used to take one plain argument: natively they read the wrong word
// and left four bytes on the stack at the first trigger test.
TEST_F(Install, TriggerGatesTakeTheCallShapesOfTheTests) {
    ASSERT_TRUE(mp::installFrame(countFrame));
    const Addr shape = mp::sim::allocateObject(0x40);
    const Addr sphere = mp::sim::allocateObject(24);
    const uint32_t sphereArg[] = {sphere};
    const uint32_t sphereAndShape[] = {sphere, shape};
    // gateA's two sites and gateB are called as this-calls on the shape with the sphere as the one
    // stacked argument. They must answer 1 and return to site + 5, the instruction after the
    // five-byte call.
    for (Addr site : {0x532A46u, 0x532CCFu, 0x532B6Fu}) {
        SCOPED_TRACE(site);
        const mp::sim::Outcome outcome =
            mp::sim::callSite(site, mp::sim::CallShape::thisCall, shape, sphereArg, 1);
        EXPECT_FALSE(mp::sim::faulted()) << mp::sim::faultMessage();
        EXPECT_EQ(outcome.result, 1u);
        EXPECT_EQ(outcome.returnTo, site + 5);
    }
    // gateC takes the sphere and the shape as two plain arguments, in that order.
    const mp::sim::Outcome c = mp::sim::callSite(0x532C5E, mp::sim::CallShape::plainCall, 0, sphereAndShape, 2);
    EXPECT_FALSE(mp::sim::faulted()) << mp::sim::faultMessage();
    EXPECT_EQ(c.result, 1u);

    // The old reading of test A is refused by the game.
    mp::sim::callSite(0x532A46, mp::sim::CallShape::plainCall, 0, sphereArg, 1);
    EXPECT_TRUE(mp::sim::faulted());
    // Clears the expected fault before the test ends.
    mp::sim::clearFault();
}

TEST_F(Install, WritersCheckTheSiteBeforeWriting) {
    struct Case {
        const char* name;
        std::function<bool()> write;
        bool written;
    };
    // hookCall needs opcode 0xE8 reaching the given routine. hookBranch names the opcode itself.
    // hookPointer needs the slot to hold the given value. patchCall fails on unmapped memory.
    const Case cases[] = {
        {"call reaching the expected routine", [] { return mp::hookCall(0x569D3D, 0x4344A0, 0x600000); }, true},
        {"call reaching another routine", [] { return mp::hookCall(0x569D3D, 0x4344A1, 0x600000); }, false},
        {"jump taken for a call", [] { return mp::hookCall(0x532F54, 0x531740, 0x600000); }, false},
        {"jump with its opcode", [] { return mp::hookBranch(0x532F54, 0xE9, 0x531740, 0x600000); }, true},
        {"pointer holding another value", [] { return mp::hookPointer(0x65F600, 0x521B71, 0x600000); }, false},
        {"pointer holding the expected value", [] { return mp::hookPointer(0x65F600, 0x521B70, 0x600000); }, true},
        {"call in unmapped memory", [] { return mp::patchCall(0x7FFF0000, 0x600000); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(mp::sim::boot(root));
        // Each case boots a fresh image first, so an earlier successful write cannot change a
        // later case.
        EXPECT_EQ(c.write(), c.written);
    }
    ASSERT_TRUE(mp::sim::boot(root));
    ASSERT_TRUE(mp::hookCall(0x569D3D, 0x4344A0, 0x600000));
    EXPECT_EQ(callTarget(0x569D3D), 0x600000u);
    EXPECT_EQ(mp::sim::peek<uint8_t>(0x569D3D), 0xE8);
    // 0x401000 lies below the site, so the displacement 0x401000 - 0x569D42 is negative and is
    // stored wrapped as 0xFFE972BE.
    ASSERT_TRUE(mp::patchCall(0x569D3D, 0x401000));
    EXPECT_EQ(callTarget(0x569D3D), 0x401000u) << "backwards displacements wrap";
    mp::host::Region region;
    ASSERT_TRUE(mp::host::query(0x569D3D, region));
    EXPECT_EQ(region.protection, uint32_t(mp::host::protectExecuteRead)) << "the old protection is restored";
}

TEST_F(Install, FrameRunsTheCallbackAndReturnsWhatOriginalReturns) {
    ASSERT_TRUE(mp::installFrame(countFrame));
    // Calling the frame entry runs the callback once, returns the accessor's frontend object and
    // records the calling thread as the gameplay thread.
    const uint32_t frontend = mp::host::callPlain(mp::frameAddress());
    EXPECT_EQ(frontend, mp::sim::frontendObject());
    EXPECT_EQ(framesSeen, 1);
    EXPECT_EQ(mp::gameplayThread.load(), mp::host::currentThread());

    // The game's own frame uses the result as the object of its next call.
    frames(3);
    EXPECT_EQ(framesSeen, 4);
    // 1 direct call + 3 frames gives 4 callbacks, and the three frames each update the frontend
    // once.
    EXPECT_EQ(mp::sim::frontendUpdates(), 3u);
}

// Nothing thrown may cross the host's frame: a failing callback leaves the frame to the host.
TEST_F(Install, FrameWithAFailingCallbackStillReturnsWhatOriginalReturns) {
    // Throws an int on every frame. The entry must still return the frontend object and let the
    // game keep running.
    ASSERT_TRUE(mp::installFrame([] {
        ++framesSeen;
        throw 1;
    }));
    EXPECT_EQ(mp::host::callPlain(mp::frameAddress()), mp::sim::frontendObject());
    frames(2);
    // One direct call + 2 frames gives 3 callbacks, each of which threw, while the frontend was
    // still updated twice.
    EXPECT_EQ(framesSeen, 3);
    EXPECT_EQ(mp::sim::frontendUpdates(), 2u);
}

TEST_F(Install, NullBrainIsSkippedOnlyWithTheGuard) {
    playLevel("A01_Escape_Asylum");
    const Addr thinking = mp::sim::spawnHunter("hunter(thinking)", true);
    ASSERT_NE(thinking, 0u);
    frames(1);
    mp::sim::spawnHunter("hunter(empty)", false);
    // Without installFrame, a hunter spawned without a brain makes the next frame fault.
    EXPECT_FALSE(mp::sim::runFrame()) << "without the guard the game reads through the null brain";
    EXPECT_STREQ(mp::sim::faultMessage(), "read of 4 bytes at 0x000000B0");

    // Rebooting gives an unpatched image again, so the guarded run starts from the known build.
    ASSERT_TRUE(mp::sim::boot(root));
    ASSERT_TRUE(mp::installFrame(countFrame));
    playLevel("A01_Escape_Asylum");
    mp::sim::spawnHunter("hunter(thinking)", true);
    mp::sim::spawnHunter("hunter(empty)", false);
    frames(3);
    // Three frames skip the brainless hunter's update three times, without a fault.
    EXPECT_EQ(mp::sim::hunterUpdatesSkipped(), 3u);
    EXPECT_EQ(framesSeen, 4);
}

// InitializeASI acts once per process, so each case runs in a child process of its own.
TEST(InitializeAsi, InstallsOnceAndTheFrameReachesMenuFrame) {
    // In a child process: the first call installs with menuFrame as the callback. The second call
    // must leave the guard alone and map no second block. A frame must run on this thread. Exit
    // codes 10 to 13 name the failed step.
    EXPECT_EXIT(
        {
            const auto folder = korvatest::freshFolder("korva-asi");
            if (!mp::sim::boot(folder)) std::exit(10);
            InitializeASI();
            if (mp::onFrame != &mp::menuFrame || mp::sim::relativeTarget(frameSite, 0xE8) != mp::frameAddress()) std::exit(11);
            const Addr guard = mp::sim::relativeTarget(guardSite, 0xE8);
            InitializeASI();
            if (mp::sim::relativeTarget(guardSite, 0xE8) != guard || mp::sim::blocksMapped() != 1) std::exit(12);
            if (!mp::sim::runFrame() || mp::gameplayThread != mp::host::currentThread()) std::exit(13);
            std::error_code ignored;  // the worker may still be writing KORVA.log there
            std::filesystem::remove_all(folder, ignored);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The wrong image base makes the first call fail and log one line. After the base is restored, a
// second call neither patches the frame site nor logs again.
TEST(InitializeAsi, FailedFirstCallStaysInertWithItsMessage) {
    EXPECT_EXIT(
        {
            const auto folder = korvatest::freshFolder("korva-asi");
            if (!mp::sim::boot(folder)) std::exit(10);
            mp::platform::setDebugSink(korvatest::captureDebug);
            mp::sim::setReportedImageBase(0x10000000);
            InitializeASI();
            if (korvatest::debugLines() != "[KORVA] Unsupported or modified game render call.\n") std::exit(11);
            mp::sim::setReportedImageBase(0x400000);
            InitializeASI();
            if (mp::sim::relativeTarget(frameSite, 0xE8) != accessor) std::exit(12);
            if (korvatest::debugLines() != "[KORVA] Unsupported or modified game render call.\n") std::exit(13);
            std::error_code ignored;  // the worker may still be writing KORVA.log there
            std::filesystem::remove_all(folder, ignored);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Appends "folder" until the path is at least 250 units long. Adding a separator and the 9 units
// of "KORVA.ini" gives at least 260. Install must then refuse with the render-call message and
// leave the frame site alone.
TEST(InitializeAsi, UnusableConfigurationPathStaysInert) {
    EXPECT_EXIT(
        {
            // A game folder whose "KORVA.ini" path would reach 260 units.
            auto folder = korvatest::freshFolder("korva-asi");
            auto deep = folder;
            while (deep.native().size() < 250) deep /= "folder";
            std::filesystem::create_directories(deep);
            if (!mp::sim::boot(deep)) std::exit(10);
            mp::platform::setDebugSink(korvatest::captureDebug);
            InitializeASI();
            if (korvatest::debugLines() != "[KORVA] Unsupported or modified game render call.\n") std::exit(11);
            if (mp::sim::relativeTarget(frameSite, 0xE8) != accessor) std::exit(12);
            std::error_code ignored;  // the worker may still be writing KORVA.log there
            std::filesystem::remove_all(folder, ignored);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
