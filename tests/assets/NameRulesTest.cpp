/*
 * Tests the name and path rules: avatar model names stored in 40-byte fields, the texture name
 * derived from them, catalogue names, which relative paths count as private, safeLocal's refusal
 * of links and non-canonical paths under a root, and executableRoot.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TempFolder.h"
#include "skins/LocalPaths.h"
#include "skins/NameRules.h"

namespace {

// Copies at most 40 bytes into a zeroed field. Shorter text is always terminated, while 40 or more
// characters leave no NUL inside the field.
struct Field {
    char bytes[40] = {};
    explicit Field(const std::string& text) { std::memcpy(bytes, text.data(), std::min<size_t>(text.size(), 40)); }
};

// Cases cover the length limit, a leading dot, doubled dots, the wrong or an extended extension,
// separators, a space and non-ASCII bytes. The extension matches in any case.
TEST(AvatarName, Rule) {
    struct Case {
        std::string name;
        bool valid;
    };
    const Case cases[] = {
        {"a.mdl", true},
        {"Hero-2_final.MdL", true},
        {"x.y.mdl", true},
        {std::string(35, 'n') + ".mdl", true},   // 39 characters
        {std::string(36, 'n') + ".mdl", false},  // 40: no NUL inside the field
        {".mdl", false},
        {"", false},
        {".hero.mdl", false},
        {"he..ro.mdl", false},
        {"hero..mdl", false},
        {"hero.tex", false},
        {"hero.mdlx", false},
        {"he ro.mdl", false},
        {"he/ro.mdl", false},
        {"he\\ro.mdl", false},
        {"h\xC3\xA9ro.mdl", false},
    };
    // Each name goes through a Field, so the rule sees the raw 40-byte field and not a
    // std::string.
    for (const Case& c : cases) {
        Field field(c.name);
        EXPECT_EQ(mp::validAvatarName(field.bytes), c.valid) << c.name;
    }
}

// The stem keeps its case and the extension becomes a lowercase ".tex", so "Hero.MDL" gives
// "Hero.tex". A model name that fails the avatar rule yields no texture name.
TEST(AvatarName, TextureName) {
    Field model("Hero.MDL");
    char texture[40];
    ASSERT_TRUE(mp::avatarTextureName(model.bytes, texture));
    EXPECT_STREQ(texture, "Hero.tex");
    EXPECT_FALSE(mp::avatarTextureName(Field("..Hero.mdl").bytes, texture));
}

// Catalogue names allow inner spaces and non-ASCII bytes up to 480 characters. They refuse empty
// names, leading or trailing spaces, segments that are empty, dot-only or end in a dot,
// backslashes, control bytes, a drive colon, wildcard and redirect characters, and an embedded
// NUL.
TEST(CatalogueName, Rule) {
    struct Case {
        std::string name;
        bool allowed;
    };
    const Case cases[] = {
        {"a", true},
        {"ModModels/Hero.mdl", true},
        {"Levels/Level one.dat", true},  // inner space
        {"Levels/\xC3\xA9t\xC3\xA9.dat", true},
        {std::string(480, 'x'), true},
        {std::string(481, 'x'), false},
        {"", false},
        {"Levels/ one.dat", false},
        {"Levels/one.dat ", false},
        {"Levels./one.dat", false},
        {"Levels/one.", false},
        {"./one.dat", false},
        {"Levels/../one.dat", false},
        {"Levels//one.dat", false},
        {"Levels/", false},
        {"/Levels", false},
        {"Levels\\one.dat", false},
        {"Levels/one\x7F.dat", false},
        {"Levels/one\x1F.dat", false},
        {"C:/one.dat", false},
        {"one?.dat", false},
        {"one*.dat", false},
        {"one<.dat", false},
        {"one>.dat", false},
        {"one|.dat", false},
        {"one\".dat", false},
        {std::string("one\0.dat", 8), false},
    };
    // The embedded-NUL case is built with an explicit length so the byte after "one" stays in the
    // string.
    for (const Case& c : cases) EXPECT_EQ(mp::allowedName(c.name), c.allowed) << c.name;
}

// Matching ignores case. Some names are private only as the first segment, such as saves, while a
// .git segment or a settings or ini file name counts at any depth. The .previous and -backup
// suffixes count only at the very end, and an empty path counts as private.
TEST(PrivatePath, Names) {
    struct Case {
        const char* path;
        bool isPrivate;
    };
    const Case cases[] = {
        {"", true},
        {"KORVACache/manifest-127.0.0.1-27920.tsv", true},
        {"korvacache/blobs/x.pack", true},
        {"saves/slot1.sav", true},
        {"SAVES/slot1.sav", true},
        {"SaveGames/slot1.sav", true},
        {"companiontoolcache/a", true},
        {"CrashReporter/report.txt", true},
        {"PublisherData/x", true},
        {"CompanionTool.settings", true},
        {"Config/companiontool.SETTINGS", true},
        {"Levels/saves/slot1.sav", false},  // only the first level counts
        {".git/config", true},
        {"a/b/.GIT/objects/ab", true},
        {"KORVA.ini", true},
        {"Sub/korva.INI", true},
        {"resource26.glg.korva-backup", true},
        {"Levels/level1.dat.previous", true},
        {"Levels/level1.dat.PREVIOUS", true},
        {"ModModels/Hero.mdl", false},
        {"ModModels/Hero.tex", false},
        {"Levels/previous", false},
        {"KORVA.ini.txt", false},
    };
    // Each row's path goes into the failure message.
    for (const Case& c : cases) EXPECT_EQ(mp::privatePath(c.path), c.isPrivate) << c.path;
}

// The root holds a real file, an empty folder, a link to a file outside, a link to a folder
// outside and a folder link back inside the root. This lets the cases separate links from real
// entries.
TEST(SafeLocal, RealFoldersOnly) {
    TempFolder root;
    root.write("ModModels/Hero.mdl", "m");
    std::filesystem::create_directories(root.path / "Empty");
    TempFolder outside;
    outside.write("secret.txt", "s");
    std::filesystem::create_symlink(outside.path / "secret.txt", root.path / "ModModels/link.mdl");
    std::filesystem::create_directory_symlink(outside.path, root.path / "Linked");
    std::filesystem::create_directory_symlink(root.path / "ModModels", root.path / "Alias");

    struct Case {
        std::filesystem::path relative;
        bool safe;
    };
    // Beyond links, the cases refuse missing entries, "..", "." segments, a trailing separator, an
    // absolute path and an empty path, even when these would name a real file.
    const Case cases[] = {
        {"ModModels/Hero.mdl", true},
        {"ModModels", true},
        {"Empty", true},
        {"ModModels/Missing.mdl", false},
        {"Missing/Hero.mdl", false},
        {"ModModels/link.mdl", false},    // link to a file
        {"Linked/secret.txt", false},     // through a linked folder
        {"Alias/Hero.mdl", false},        // even when the link stays inside the root
        {"ModModels/../ModModels/Hero.mdl", false},
        {"../" / outside.path.filename() / "secret.txt", false},
        {"./ModModels/Hero.mdl", false},
        {"ModModels/", false},
        {root.path / "ModModels/Hero.mdl", false},  // absolute
        {"", false},
    };
    // An empty root is refused even for a relative path that exists under the real root.
    for (const Case& c : cases) EXPECT_EQ(mp::safeLocal(root.path, c.relative), c.safe) << c.relative;
    EXPECT_FALSE(mp::safeLocal("", "ModModels"));
}

// The only check is that executableRoot returns a non-empty path naming an existing directory.
TEST(ExecutableRoot, IsTheTestProgramsFolder) {
    std::filesystem::path root = mp::executableRoot();
    ASSERT_FALSE(root.empty());
    EXPECT_TRUE(std::filesystem::is_directory(root));
}

}  // namespace
