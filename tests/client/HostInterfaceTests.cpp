// The plug-in's layer over the simulated game: maps and levels, starting a level for the room,
// the frontend, and sampling the local player.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "client/GameFixture.h"
#include "client/scene/HostInterface.h"
#include "client/scene/Mode.h"
#include "client/shell/Install.h"
#include "sim/game/Layout.h"

namespace {

using mp::host::Addr;

// A frame callback that does nothing, so these tests drive the game alone.
void noFrame() {}

class HostInterface : public korvatest::GameTest {
protected:
    void SetUp() override {
        korvatest::GameTest::SetUp();
        // Installing the plug-in before each test; the assertion stops the test if the install
        // fails.
        ASSERT_TRUE(mp::installFrame(noFrame));
    }

    // The local player as the construction hook records him.
    void own() {
        // sample() reports only the player recorded here, in the map recorded here.
        mp::constructedPlayer = mp::sim::player();
        mp::constructedMap = mp::currentMap();
    }
};

// The running level is looked up in mp::maps. With no level, or a level missing from the table,
// the result is noMap. After the game's entry is renamed to lower case, the lookup still gives 10,
// so the name comparison ignores letter case.
TEST_F(HostInterface, CurrentMapMatchesLevelNamesInAnyCase) {
    EXPECT_EQ(mp::currentMap(), mp::noMap) << "no level running";
    for (uint8_t map = 0; map < mp::mapCount; ++map) {
        ASSERT_TRUE(mp::sim::requestLevel(mp::maps[map].level));
        frames(1);
        EXPECT_EQ(mp::currentMap(), map) << mp::maps[map].level;
    }
    playLevel("A08_Bonus_Stage");
    EXPECT_EQ(mp::currentMap(), mp::noMap) << "a level outside the sixteen";

    mp::sim::renameLevel(uint32_t(mp::sim::levelIndex("A12_Plaza")), "a12_plaza");
    playLevel("a12_plaza");
    EXPECT_EQ(mp::currentMap(), 10);
}

// The game's current-level index is written directly. Negative values and indices past the level
// list must give noMap instead of reading outside the list.
TEST_F(HostInterface, CurrentMapRefusesLevelIndicesOutsideTheList) {
    for (int32_t level : {-2, 17, 128, 1000}) {
        mp::sim::poke<int32_t>(mp::sim::layout::currentLevel, level);
        EXPECT_EQ(mp::currentMap(), mp::noMap) << level;
    }
}

// A map is known only while the game's level list is ready and holds that map's level name.
// Renaming A09_Burn makes map 7 unknown, and indices from 16 up are never known.
TEST_F(HostInterface, NativeMapKnown) {
    for (uint8_t map = 0; map < mp::mapCount; ++map) EXPECT_TRUE(mp::nativeMapKnown(map)) << int(map);
    EXPECT_FALSE(mp::nativeMapKnown(16));
    EXPECT_FALSE(mp::nativeMapKnown(255));
    mp::sim::renameLevel(uint32_t(mp::sim::levelIndex("A09_Burn")), "A09_Burnt");
    EXPECT_FALSE(mp::nativeMapKnown(7));
    mp::sim::setLevelListReady(false);
    EXPECT_FALSE(mp::nativeMapKnown(0));
}

// From the frontend, the start succeeds at once. It records the pending map, and the next frame
// runs exactly one level command, loading map 4's level.
TEST_F(HostInterface, StartMapFromTheFrontendLoadsTheLevel) {
    EXPECT_TRUE(mp::startMap(4, false));
    EXPECT_EQ(mp::loadingNetworkMap, 4);
    frames(1);
    EXPECT_STREQ(mp::sim::runningLevel(), "A06_CIA_Trap");
    EXPECT_EQ(mp::sim::levelCommandsRun(), 1u);
}

// While a level runs, startMap returns false. Without force it changes nothing. With force it
// quits to the main page once and records the map, and a repeated forced call for the same pending
// map does not quit again. Once a frame has removed the player, the forced call starts the level.
TEST_F(HostInterface, StartMapWhileALevelRunsLeavesItFirst) {
    playLevel("A01_Escape_Asylum");
    EXPECT_FALSE(mp::startMap(4, false));
    EXPECT_EQ(mp::loadingNetworkMap, 255) << "no side effects without force";
    EXPECT_EQ(mp::sim::quitsRun(), 0u);

    EXPECT_FALSE(mp::startMap(4, true));
    EXPECT_EQ(mp::loadingNetworkMap, 4);
    EXPECT_EQ(mp::sim::quitsRun(), 1u);
    EXPECT_STREQ(mp::sim::activePage(), "main");
    EXPECT_FALSE(mp::startMap(4, true)) << "the same map is not left twice";
    EXPECT_EQ(mp::sim::quitsRun(), 1u);

    frames(1);
    EXPECT_EQ(mp::sim::player(), 0u);
    EXPECT_TRUE(mp::startMap(4, true));
    frames(1);
    EXPECT_STREQ(mp::sim::runningLevel(), "A06_CIA_Trap");
}

TEST_F(HostInterface, StartMapRefusals) {
    struct Case {
        const char* name;
        void (*change)();
        uint8_t map;
    };
    // Each case reboots the game and reinstalls the plug-in, so only one condition differs from a
    // working start. Every refusal must leave loadingNetworkMap at 255 and run no level command,
    // even after a frame. In the last case, one changed byte in the game's command routine must be
    // enough for startMap to refuse.
    const Case cases[] = {
        {"map past the table", [] {}, 16},
        {"scripted sequence", [] { mp::sim::setSequenceActive(true); }, 0},
        {"level list not ready", [] { mp::sim::setLevelListReady(false); }, 0},
        {"level unknown to the host", [] { mp::sim::renameLevel(0, "Somewhere_Else"); }, 0},
        {"command routine changed", [] { mp::sim::patchRaw(0x55F1A0 + 6, "\xA2", 1); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(mp::sim::boot(root));
        ASSERT_TRUE(mp::installFrame(noFrame));
        mp::loadingNetworkMap = 255;
        c.change();
        EXPECT_FALSE(mp::startMap(c.map, true));
        frames(1);
        EXPECT_EQ(mp::sim::levelCommandsRun(), 0u);
        EXPECT_EQ(mp::loadingNetworkMap, 255);
    }

    ASSERT_TRUE(mp::sim::boot(root));
    ASSERT_TRUE(mp::installFrame(noFrame));
    playLevel("A01_Escape_Asylum");
    // The same holds for the quit routine: a forced start from a running level refuses without
    // quitting.
    mp::sim::patchRaw(0x53E300, "\xBA", 1);
    EXPECT_FALSE(mp::startMap(3, true)) << "quit routine changed";
    EXPECT_EQ(mp::sim::quitsRun(), 0u);
    EXPECT_EQ(mp::loadingNetworkMap, 255);
}

// Navigating to an unknown page keeps the current page.
TEST_F(HostInterface, FrontendPagesAndTexts) {
    EXPECT_TRUE(mp::nativePage("main"));
    EXPECT_FALSE(mp::nativePage("korva lan"));
    mp::nativeNavigate("korva lan");
    EXPECT_TRUE(mp::nativePage("korva lan"));
    EXPECT_STREQ(mp::sim::activePage(), "korva lan");
    mp::nativeNavigate("no such page");
    EXPECT_TRUE(mp::nativePage("korva lan"));

    // The vector is static so that the observer lambda can reach it without a capture.
    static std::vector<std::string> changes;
    changes.clear();
    // Only real changes to texts the game knows reach the observer. The repeated status, the empty
    // nickname and the unknown key produce no notification.
    mp::sim::setTextObserver([](const char* key, const char* text) { changes.push_back(std::string(key) + "=" + text); });
    mp::nativeText("KORVA_STATUS", "Left the room");
    mp::nativeText("KORVA_STATUS", "Left the room");
    mp::nativeText("KORVA_NICK", "");
    mp::nativeText("KORVA_UNKNOWN", "ignored");
    mp::nativeText("KORVA_STATUS", "Starting match");
    EXPECT_EQ(changes, (std::vector<std::string>{"KORVA_STATUS=Left the room", "KORVA_STATUS=Starting match"}));
    EXPECT_STREQ(mp::sim::text("KORVA_STATUS"), "Starting match");
    // Clears the observer so it cannot call into the vector after this test.
    mp::sim::setTextObserver(nullptr);
}

TEST_F(HostInterface, SampleReportsTheConstructedPlayer) {
    playLevel("A03_Neighbourhood");
    own();
    mp::sim::movePlayer(1.5f, -2, 30);
    // This basis is a 90-degree turn about z, so the sampled quaternion has z and w both equal to
    // sqrt(0.5) and x and y at zero.
    const float right[3] = {0, 1, 0};
    const float up[3] = {-1, 0, 0};
    const float at[3] = {0, 0, 1};
    mp::sim::setPlayerBasis(right, up, at);
    mp::sim::giveWeapon(7);
    mp::sim::setSequenceActive(true);

    const mp::Pose pose = mp::sample();
    EXPECT_EQ(+(pose.active), 1);
    EXPECT_EQ(+(pose.map), 2);
    EXPECT_EQ(+(pose.sequence), 1);
    EXPECT_FLOAT_EQ(+(pose.position.x), 1.5f);
    EXPECT_FLOAT_EQ(+(pose.position.y), -2);
    EXPECT_FLOAT_EQ(+(pose.position.z), 30);
    EXPECT_NEAR(+(pose.rotation.z), std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(+(pose.rotation.w), std::sqrt(0.5f), 1e-5f);
    EXPECT_FLOAT_EQ(+(pose.health), 100);
    EXPECT_EQ(+(pose.weapon), 7);
    EXPECT_STREQ(pose.skin, "");
}

// With no level, the sample is all zero. Each case then breaks one link to the recorded player: a
// wrong address, the wrong construction map, a second ped registered under the player's name, a
// null model, a null frame in the model, or NaN health. The sample must be inactive with zero
// health. It still reports map 8, and it must not end the pending level start.
TEST_F(HostInterface, SampleReportsNoStranger) {
    EXPECT_EQ(+(mp::sample().map), 0) << "no level: all zero";
    playLevel("A10_Brothel");
    struct Case {
        const char* name;
        void (*change)();
    };
    const Case cases[] = {
        {"not the constructed player", [] { mp::constructedPlayer = mp::sim::player() + 16; }},
        {"built in another map", [] { mp::constructedMap = 3; }},
        {"another ped answers to the player's name",
         [] { mp::sim::registerEntity("player(player)", mp::sim::createPed(0x668F40, nullptr, 4)); }},
        {"no model", [] { mp::sim::poke<uint32_t>(mp::sim::player() + 0xB8, 0); }},
        {"no frame", [] { mp::sim::poke<uint32_t>(mp::sim::peek<uint32_t>(mp::sim::player() + 0xB8), 0); }},
        {"health not a number", [] { mp::sim::setPlayerHealth(std::numeric_limits<float>::quiet_NaN()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case reboots and replays the level so that only its own change applies.
        ASSERT_TRUE(mp::sim::boot(root));
        ASSERT_TRUE(mp::installFrame(noFrame));
        playLevel("A10_Brothel");
        own();
        mp::loadingNetworkMap = 8;
        c.change();
        const mp::Pose pose = mp::sample();
        EXPECT_EQ(+(pose.active), 0);
        EXPECT_EQ(+(pose.map), 8);
        EXPECT_FLOAT_EQ(+(pose.health), 0);
        EXPECT_EQ(mp::loadingNetworkMap, 8) << "the level start is not over until the player stands in it";
    }
}

TEST_F(HostInterface, SampleClampsHealthAndReportsWeaponsOnlyWhenAlive) {
    playLevel("A01_Escape_Asylum");
    own();
    mp::sim::giveWeapon(12);
    struct Case {
        float health;
        float sampled;
        uint16_t weapon;
    };
    // Health at or below 0.0001 samples as 0 and hides the weapon; negative values do too. Larger
    // values pass up to a cap of 10000, so 25000 gives 10000 with weapon 12.
    const Case cases[] = {
        {0.00005f, 0, 0}, {0.0001f, 0, 0}, {-5, 0, 0}, {0.5f, 0.5f, 12}, {10000, 10000, 12}, {25000, 10000, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.health);
        mp::sim::setPlayerHealth(c.health);
        const mp::Pose pose = mp::sample();
        EXPECT_EQ(+(pose.active), 1);
        EXPECT_FLOAT_EQ(+(pose.health), c.sampled);
        EXPECT_EQ(+(pose.weapon), c.weapon);
    }
}

// Neither an empty inventory nor a null ped may be read past: both give 0.
TEST_F(HostInterface, EquippedTypeFollowsTheInventoryLinks) {
    playLevel("A01_Escape_Asylum");
    const Addr ped = mp::sim::player();
    EXPECT_EQ(mp::equippedType(ped), 0) << "empty inventory";
    EXPECT_EQ(mp::equippedType(0), 0);
    struct Case {
        uint32_t type;
        uint16_t expected;
    };
    // Types 1 and 142 come back, while 16, 143 and 0xFFFFFFFF give 0. Each given weapon is added
    // and selected, so after five gifts slot 0 holds type 1.
    const Case cases[] = {{1, 1}, {16, 0}, {142, 142}, {143, 0}, {0xFFFFFFFF, 0}};
    for (const Case& c : cases) {
        mp::sim::giveWeapon(c.type);
        EXPECT_EQ(mp::equippedType(ped), c.expected) << c.type;
    }
    mp::sim::selectSlot(5);
    EXPECT_EQ(mp::equippedType(ped), 0) << "slot past the items";
    mp::sim::selectSlot(0);
    EXPECT_EQ(mp::equippedType(ped), 1);
    const Addr inventory = mp::sim::peek<uint32_t>(ped + 0x1BC);
    // Raises the inventory's item count to 65, which must be refused; the next step restores the
    // real count of five.
    mp::sim::poke<uint32_t>(inventory + 8, 65);
    EXPECT_EQ(mp::equippedType(ped), 0) << "more than 64 items";
    mp::sim::poke<uint32_t>(inventory + 8, 5);
    const Addr items = mp::sim::peek<uint32_t>(inventory + 0xC);
    // Nulls the first item's weapon definition while slot 0 is selected.
    mp::sim::poke<uint32_t>(mp::sim::peek<uint32_t>(items) + 0x6C, 0);
    EXPECT_EQ(mp::equippedType(ped), 0) << "item without a weapon definition";
}

// The pending map survives loading and recording. The first active sample clears it to 255.
TEST_F(HostInterface, SampleClearsTheLevelStartOnceThePlayerStandsInIt) {
    EXPECT_TRUE(mp::startMap(5, false));
    frames(1);
    own();
    EXPECT_EQ(mp::loadingNetworkMap, 5);
    EXPECT_EQ(+(mp::sample().active), 1);
    EXPECT_EQ(mp::loadingNetworkMap, 255);
}

// The skin is reported only while avatarPlayer is this ped and avatarRenderClump still equals the
// ped's model. With hiding on, the sample sets bit 8 of the head's flag byte.
TEST_F(HostInterface, SampleCarriesTheAvatarAndHidesItsHead) {
    playLevel("A02_The_Old_House");
    own();
    const Addr ped = mp::sim::player();
    const Addr head = mp::sim::peek<uint32_t>(ped + 0x2B4);
    mp::avatarPlayer = ped;
    mp::avatarRenderClump = mp::sim::peek<uint32_t>(ped + 0xB8);
    std::strcpy(mp::appliedAvatar, "Hero.mdl");

    EXPECT_STREQ(mp::sample().skin, "Hero.mdl");
    EXPECT_EQ(mp::sim::peek<uint8_t>(head + 0x75) & 8, 0) << "the head stays while hiding is off";
    mp::hideLocalAvatarHead = true;
    EXPECT_STREQ(mp::sample().skin, "Hero.mdl");
    EXPECT_EQ(mp::sim::peek<uint8_t>(head + 0x75) & 8, 8);

    mp::avatarRenderClump = mp::sim::allocateObject(64);
    EXPECT_STREQ(mp::sample().skin, "") << "the player no longer wears the avatar's model";
}

// Bone counts from 1 to 128 are accepted, with entries capped at 60. A count of 129 gives no
// entries and a zero hash. Each case reboots because the bone count must be set before the level
// builds the player.
TEST_F(HostInterface, SampleRigTakesOnlyPlausibleSkeletons) {
    struct Case {
        uint32_t bones;
        uint8_t entries;
    };
    const Case cases[] = {{1, 1}, {40, 38}, {128, 60}, {129, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bones);
        ASSERT_TRUE(mp::sim::boot(root));
        mp::sim::setPlayerBones(c.bones);
        playLevel("A01_Escape_Asylum");
        const mp::Rig rig = mp::sampleRig();
        EXPECT_EQ(+(rig.boneCount), c.entries);
        EXPECT_EQ(+(rig.hash) != 0, c.entries != 0);
    }
    ASSERT_TRUE(mp::sim::boot(root));
    EXPECT_EQ(+(mp::sampleRig().hash), 0u) << "no player";
}

// Ranges must be mapped from start to end. A range reaching even one byte past the image end is
// refused.
TEST_F(HostInterface, ReadableNative) {
    const Addr object = mp::sim::allocateObject(64);
    struct Case {
        Addr address;
        uint32_t length;
        bool readable;
    };
    const Case cases[] = {
        {0, 4, false},
        {object, 64, true},
        {0x401000, 16, true},                            // code
        {0x789490, 4, true},                             // data
        {0x7D9000 - 4, 4, true},
        {0x7D9000 - 4, 5, false},                        // runs past the image
        {0x00300000, 4, false},                          // nothing mapped
    };
    for (const Case& c : cases) EXPECT_EQ(mp::readableNative(c.address, c.length), c.readable) << std::hex << c.address;
}

// With the first argument true, staging turns on both coop flags, keeps the player id and copies
// the avatar name. With it false, it clears both flags, the player id and hostSimulation, even
// though the second argument is true. Forty unterminated bytes come out as 39 characters plus a
// terminator.
TEST(Mode, StagingFollowsTheMenu) {
    korvatest::resetMode();
    const char avatar[40] = "Hero.mdl";
    mp::coopPlayerId = 3;
    mp::hostSimulation = true;
    mp::stageLocalAvatar(true, true, avatar);
    EXPECT_TRUE(mp::inCoop);
    EXPECT_TRUE(mp::guestCoop);
    EXPECT_EQ(mp::coopPlayerId, 3u);
    EXPECT_STREQ(mp::stagedAvatar, "Hero.mdl");

    char unterminated[40];
    std::memset(unterminated, 'a', sizeof(unterminated));
    mp::stageLocalAvatar(false, true, unterminated);
    EXPECT_FALSE(mp::inCoop);
    EXPECT_FALSE(mp::guestCoop);
    EXPECT_EQ(mp::coopPlayerId, 0u);
    EXPECT_FALSE(mp::hostSimulation);
    EXPECT_EQ(std::strlen(mp::stagedAvatar), 39u) << "bounded copy";
}

}  // namespace
