// "KORVA.ini" as the plug-in reads it, the avatar list and the stored avatar, in temporary game folders.
#include <cstring>
#include <set>
#include <string>

#include "client/GameFixture.h"
#include "client/shell/Config.h"
#include "platform/Ini.h"

namespace {

using korvatest::GameTest;
using korvatest::writeFile;

// Builds a UTF-16 string from the plug-in's remote text, read up to its terminating zero, so that
// tests can compare it with u"" literals.
std::u16string remote() { return std::u16string(mp::remoteText); }

// Each test inherits a fresh temporary game folder from GameTest, so KORVA.ini and ModModels do
// not exist until a test writes them.
class Config : public GameTest {
protected:
    // Every call replaces the whole file with a single [Client] section. Each loop case therefore
    // sees only its own lines.
    void ini(const std::string& client) { writeFile(root / "KORVA.ini", "[Client]\n" + client); }
    // An empty texture name writes the model alone, which leaves a model without its partner file.
    void avatarPair(const std::string& model, const std::string& texture) {
        writeFile(root / "ModModels" / model, "model");
        if (!texture.empty()) writeFile(root / "ModModels" / texture, "texture");
    }
    // Collects rows 1 up to modelCount and skips row 0, the default entry. A set makes the check
    // ignore the order of the scan.
    std::set<std::string> listed() {
        std::set<std::string> names;
        for (uint32_t row = 1; row < mp::modelCount; ++row) names.insert(mp::modelFiles[row]);
        return names;
    }
};

// Even with no KORVA.ini present, configure succeeds. Every setting falls back to its default, and
// both the root and the config path point at the test folder.
TEST_F(Config, MissingFileGivesTheDefaults) {
    ASSERT_TRUE(mp::configure());
    EXPECT_EQ(mp::root, root);
    EXPECT_EQ(mp::configPath(), root / "KORVA.ini");
    EXPECT_EQ(mp::favorite, (mp::platform::SocketAddress{mp::platform::ipv4(127, 0, 0, 1), 27920}));
    EXPECT_EQ(remote(), u"127.0.0.1:27920");
    EXPECT_STREQ(mp::playerName, "Player");
    EXPECT_STREQ(mp::selectedModel, "");
    EXPECT_TRUE(mp::replicas);
    EXPECT_FALSE(mp::autoJoin);
}

TEST_F(Config, AddressAndPort) {
    struct Case {
        const char* lines;
        mp::platform::SocketAddress favorite;
        const char16_t* remote;
    };
    const Case cases[] = {
        {"Address=10.0.0.2\nPort=27921\n", {mp::platform::ipv4(10, 0, 0, 2), 27921}, u"10.0.0.2:27921"},
        {"address = 192.168.1.20 \nPORT=1\n", {mp::platform::ipv4(192, 168, 1, 20), 1}, u"192.168.1.20:1"},
        {"Port=0\n", {}, u"127.0.0.1:0"},
        {"Port=65535\n", {mp::platform::ipv4(127, 0, 0, 1), 65535}, u"127.0.0.1:65535"},
        {"Port=65536\n", {}, u"127.0.0.1:65536"},
        {"Port=70000\n", {}, u"127.0.0.1:70000"},
        {"Address=room.example\n", {}, u"room.example:27920"},
        {"Address=1.2.3\n", {}, u"1.2.3:27920"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        ini(c.lines);
        ASSERT_TRUE(mp::configure());
        EXPECT_EQ(mp::favorite, c.favorite);
        EXPECT_EQ(remote(), std::u16string(c.remote));
    }
}

TEST_F(Config, NicknameRules) {
    struct Case {
        const char* value;
        const char* name;
    };
    // Letters, digits and spaces pass. A single '%', '~' or non-ASCII byte rejects the whole name,
    // which becomes "Player" rather than being stripped. A name that is too long is cut short
    // instead of rejected: 26 letters keep the first 23.
    const Case cases[] = {
        {"Jan", "Jan"},
        {"Night Owl", "Night Owl"},
        {"100%", "Player"},
        {"tilde~", "Player"},
        {"Ren\xc3\xa9", "Player"},
        {"abcdefghijklmnopqrstuvw", "abcdefghijklmnopqrstuvw"},
        {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvw"},  // cut to 23 characters like the profile read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ini(std::string("Nickname=") + c.value + "\n");
        ASSERT_TRUE(mp::configure());
        EXPECT_STREQ(mp::playerName, c.name);
    }
}

TEST_F(Config, AvatarNameRules) {
    struct Case {
        const char* value;
        bool kept;
    };
    // A name is kept only if it ends in .mdl in any letter case and has a non-empty stem that does
    // not start with a dot. It must also contain no doubled dots, spaces or slashes, and must fit.
    // Inner single dots, hyphens and underscores pass. The last case is 40 characters and is
    // refused.
    const Case cases[] = {
        {"a.mdl", true},       {"Hero_01.mdl", true},   {"HERO.MDL", true},       {"my-skin.v2.mdl", true},
        {".mdl", false},       {".hero.mdl", false},    {"he..ro.mdl", false},    {"hero.tex", false},
        {"hero.mdl.bak", false}, {"he ro.mdl", false},  {"sub/hero.mdl", false},  {"abcdefghijklmnopqrstuvwxyz0123456789.mdl", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ini(std::string("Avatar=") + c.value + "\n");
        ASSERT_TRUE(mp::configure());
        // Both checks must give the same verdict in every case. A refused name leaves
        // selectedModel empty.
        EXPECT_STREQ(mp::selectedModel, c.kept ? c.value : "");
        EXPECT_EQ(mp::avatarFileName(c.value), c.kept);
    }
}

TEST_F(Config, SwitchesAreOnOnlyAtOne) {
    struct Case {
        const char* lines;
        bool replicas;
        bool autoJoin;
    };
    // Only the exact value "1" turns a switch on, so 2, yes, -1 and on all count as off. A missing
    // key or an empty value keeps the default: replicas on, auto-join off.
    const Case cases[] = {
        {"", true, false},
        {"ExperimentalReplicas=0\nAutoJoin=1\n", false, true},
        {"ExperimentalReplicas=2\nAutoJoin=2\n", false, false},
        {"ExperimentalReplicas=yes\nAutoJoin=-1\n", false, false},
        {"ExperimentalReplicas=\nAutoJoin=on\n", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        ini(c.lines);
        ASSERT_TRUE(mp::configure());
        EXPECT_EQ(mp::replicas, c.replicas);
        EXPECT_EQ(mp::autoJoin, c.autoJoin);
    }
}

// The avatar is configured before the files exist, so scanAvatars has to match it against the
// fresh list. A model is listed only when its stem passes the name rules and a regular file named
// stem plus ".tex" sits beside it. "Second.MDL" pairs with "Second.tex", but "wrongcase.mdl" gets
// no pair from "wrongcase.TEX". A texture with no model is never listed.
TEST_F(Config, AvatarListHoldsCompletePairsWithValidNames) {
    ini("Avatar=second.mdl\n");
    ASSERT_TRUE(mp::configure());
    avatarPair("first.mdl", "first.tex");
    avatarPair("Second.MDL", "Second.tex");
    avatarPair("untextured.mdl", "");
    avatarPair("wrongcase.mdl", "wrongcase.TEX");
    avatarPair(".hidden.mdl", ".hidden.tex");
    avatarPair("two..dots.mdl", "two..dots.tex");
    avatarPair("lonely.tex", "");
    // Here a directory named like a model has a real texture beside it, and a real model has a
    // directory named like its texture. Neither may be listed.
    std::filesystem::create_directories(root / "ModModels" / "folder.mdl");
    writeFile(root / "ModModels" / "folder.tex", "texture");
    writeFile(root / "ModModels" / "texfolder.mdl", "model");
    std::filesystem::create_directories(root / "ModModels" / "texfolder.tex");

    mp::scanAvatars();
    EXPECT_EQ(listed(), (std::set<std::string>{"first.mdl", "Second.MDL"}));
    EXPECT_STREQ(mp::modelFiles[0], "");
    ASSERT_NE(mp::modelRow, 0u) << "the picker opens on the configured avatar, in any letter case";
    EXPECT_STREQ(mp::modelFiles[mp::modelRow], "Second.MDL");
}

// Seventy complete pairs are written. The list stops at 64 avatars plus the default row, and with
// no avatar configured the picker stays on row 0. Which 64 are kept is not checked.
TEST_F(Config, AvatarListStopsAfterSixtyFour) {
    ASSERT_TRUE(mp::configure());
    for (int i = 0; i < 70; ++i) {
        const std::string name = "avatar" + std::to_string(i);
        avatarPair(name + ".mdl", name + ".tex");
    }
    mp::scanAvatars();
    EXPECT_EQ(mp::modelCount, 65u);
    EXPECT_EQ(listed().size(), 64u);
    EXPECT_EQ(mp::modelRow, 0u);
}

// A missing ModModels folder is not an error: the list holds only the default row.
TEST_F(Config, NoAvatarFolderLeavesTheDefaultRow) {
    ASSERT_TRUE(mp::configure());
    mp::scanAvatars();
    EXPECT_EQ(mp::modelCount, 1u);
    EXPECT_EQ(mp::modelRow, 0u);
}

// Wiping selectedModel before configuring again proves the name was read back from the file. The
// nickname surviving shows that saveAvatar rewrites only the Avatar key.
TEST_F(Config, SavedAvatarIsReadBackAndOtherLinesStay) {
    ini("Nickname=Keeper\nAvatar=old.mdl\n");
    ASSERT_TRUE(mp::configure());
    ASSERT_TRUE(mp::saveAvatar("new.mdl"));
    EXPECT_STREQ(mp::selectedModel, "new.mdl");
    std::memset(mp::selectedModel, 0, sizeof(mp::selectedModel));
    ASSERT_TRUE(mp::configure());
    EXPECT_STREQ(mp::selectedModel, "new.mdl");
    EXPECT_STREQ(mp::playerName, "Keeper");

    ASSERT_TRUE(mp::saveAvatar(""));
    EXPECT_STREQ(mp::selectedModel, "");
    char stored[40];
    // The "missing" default would come back if saveAvatar had deleted the key instead of storing
    // an empty value.
    mp::platform::iniReadString(root / "KORVA.ini", "Client", "Avatar", "missing", stored, sizeof(stored));
    EXPECT_STREQ(stored, "") << "the empty name is stored, selecting the default avatar";

    // A refused save returns false and leaves selectedModel at its previous value, here the empty
    // name.
    EXPECT_FALSE(mp::saveAvatar("abcdefghijklmnopqrstuvwxyz0123456789.mdl")) << "40 characters do not fit";
    EXPECT_STREQ(mp::selectedModel, "");
    // 30 two-byte characters are 30 units but 60 bytes: too long for the selected model.
    std::string wide;
    // Appends the same two-byte sequence thirty times.
    for (int i = 0; i < 30; ++i) wide += "\xC3\xA9";
    EXPECT_FALSE(mp::saveAvatar(wide.c_str()));
    EXPECT_STREQ(mp::selectedModel, "");
}

}  // namespace
