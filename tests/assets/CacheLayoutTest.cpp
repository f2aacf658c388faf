/*
 * Tests how the skin cache lays out its files on disk and when it will hand them out: room avatar
 * folders named by token, player and revision; the digest check that decides a downloaded copy is
 * ready; and the per-server manifest that maps a model name to a local file or a cached blob. Each
 * test builds real files in a TempFolder, calls the skins functions with that folder as root, then
 * spoils or changes the files and checks that the answer flips. The 260-wide wchar_t buffers only
 * receive paths when a lookup succeeds.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "TempFolder.h"
#include "platform/Crypto.h"
#include "skins/CacheLayout.h"
#include "skins/FileDigests.h"
#include "skins/SkinManifest.h"

namespace {

namespace fs = std::filesystem;
using mp::platform::SocketAddress;

// A fixed 40-byte name field for the lookups that take raw bytes; copying at most 39 characters
// into a zeroed buffer always leaves a terminating zero, and longer text is cut.
struct Name {
    char bytes[40] = {};
    explicit Name(const char* text) { std::strncpy(bytes, text, 39); }
};

// A room avatar folder as a finished download leaves it.
struct RoomCopy {
    std::string model = "model bytes";
    // 70000 bytes spans more than one read block, so a digest that stopped after the first block
    // would miss a change near the end.
    std::string texture = std::string(70000, 't');  // longer than one read block
    mp::SkinManifest manifest{};

    fs::path folder;
    // Fills the manifest from the model and texture contents, then writes both files and a "ready"
    // file holding the manifest's raw bytes. A failed ASSERT here only returns from writeTo, so
    // callers go on with an empty folder path.
    void writeTo(const TempFolder& root, uint64_t token, uint32_t player, uint32_t revision) {
        ASSERT_TRUE(mp::describeSkin(model.data(), unsigned(model.size()), texture.data(), unsigned(texture.size()),
                                     manifest));
        folder = mp::roomAvatarDirectory(token, player, revision);
        root.write(folder / "model.mdl", model);
        root.write(folder / "texture.tex", texture);
        root.write(folder / "ready", std::string(reinterpret_cast<const char*>(&manifest), sizeof manifest));
    }
};

TEST(CacheLayout, RoomAvatarDirectory) {
    // The largest uint64_t token and uint32_t revision print in full decimal, and the path stays
    // relative, under KORVACache/avatars.
    EXPECT_EQ(mp::roomAvatarDirectory(18446744073709551615ull, 7, 4294967295u).generic_string(),
              "KORVACache/avatars/18446744073709551615/7/4294967295");
    EXPECT_EQ(mp::roomAvatarDirectory(1, 2, 3).generic_string(), "KORVACache/avatars/1/2/3");
}

TEST(CacheLayout, RoomAvatarReady) {
    struct Case {
        const char* name;
        void (*spoil)(const TempFolder&, const RoomCopy&);
        bool ready;
    };
    const Case cases[] = {
        {"complete", [](const TempFolder&, const RoomCopy&) {}, true},
        {"texture altered after download", [](const TempFolder& r, const RoomCopy& c) {
             // Same length with only the last byte changed: size checks alone pass, and only a
             // digest over the whole texture can refuse it.
             r.write(c.folder / "texture.tex", std::string(c.texture.size() - 1, 't') + "x");
         }, false},
        {"model one byte longer", [](const TempFolder& r, const RoomCopy& c) { r.write(c.folder / "model.mdl", c.model + "!"); }, false},
        {"no ready file", [](const TempFolder& r, const RoomCopy& c) { fs::remove(r.path / c.folder / "ready"); }, false},
        {"no texture", [](const TempFolder& r, const RoomCopy& c) { fs::remove(r.path / c.folder / "texture.tex"); }, false},
        {"ready cut short", [](const TempFolder& r, const RoomCopy& c) {
             // Seventy-one bytes is one short of the 72 this test treats as a whole manifest, so
             // it is refused; the next case shows that bytes after the first 72 are ignored.
             r.write(c.folder / "ready", std::string(reinterpret_cast<const char*>(&c.manifest), 71));
         }, false},
        {"ready with trailing bytes", [](const TempFolder& r, const RoomCopy& c) {
             r.write(c.folder / "ready", std::string(reinterpret_cast<const char*>(&c.manifest), 72) + "extra");
         }, true},
        {"ready with a zero digest", [](const TempFolder& r, const RoomCopy& c) {
             mp::SkinManifest m = c.manifest;
             // An all-zero model digest is refused even though nothing else in the manifest
             // changed.
             std::memset(m.modelDigest, 0, 32);
             r.write(c.folder / "ready", std::string(reinterpret_cast<const char*>(&m), 72));
         }, false},
        {"empty model described by a manifest", [](const TempFolder& r, const RoomCopy& c) {
             mp::SkinManifest m = c.manifest;
             m.modelSize = 0;
             // The manifest matches the empty model exactly, so this is refused for having an
             // empty model, not for a mismatch.
             mp::platform::sha256("", 0, m.modelDigest);
             r.write(c.folder / "model.mdl", "");
             r.write(c.folder / "ready", std::string(reinterpret_cast<const char*>(&m), 72));
         }, false},
        {"texture is a link", [](const TempFolder& r, const RoomCopy& c) {
             fs::path texture = r.path / c.folder / "texture.tex";
             fs::rename(texture, r.path / "elsewhere.tex");
             // The moved file still has the right contents; it is refused only because the name
             // inside the folder is a symbolic link.
             fs::create_symlink(r.path / "elsewhere.tex", texture);
         }, false},
        {"revision folder is a link", [](const TempFolder& r, const RoomCopy& c) {
             fs::path folder = r.path / c.folder;
             fs::rename(folder, r.path / "elsewhere");
             // The whole revision folder becomes a directory link to the real one, with its files
             // untouched, and is refused too.
             fs::create_directory_symlink(r.path / "elsewhere", folder);
         }, false},
    };
    for (const Case& c : cases) {
        TempFolder root;
        RoomCopy copy;
        copy.writeTo(root, 99, 2, 5);
        // Digests remembered from before the copy was spoiled do not make it ready.
        mp::FileDigests known{};
        mp::SkinManifest manifest{};
        // This first call checks the untouched copy and records its digests in known. The later
        // call with the same known must still see the spoiled files, so remembered digests never
        // stand in for files that changed.
        ASSERT_TRUE(mp::roomAvatarReady(root.path, copy.folder, known, manifest)) << c.name;
        EXPECT_TRUE(manifest == copy.manifest);
        // Waiting lets each spoiled file get a newer modification time than the one seen when the
        // digests were recorded.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // file times may move in steps
        c.spoil(root, copy);
        // The call without remembered digests and the one with them must give the same answer for
        // every case.
        EXPECT_EQ(mp::roomAvatarReady(root.path, copy.folder), c.ready) << c.name;
        EXPECT_EQ(mp::roomAvatarReady(root.path, copy.folder, known, manifest), c.ready) << c.name;
    }
}

TEST(CacheLayout, RoomAvatarPaths) {
    TempFolder root;
    RoomCopy copy;
    copy.writeTo(root, 99, 2, 5);
    Name name("Hero.mdl");
    // Preset to "untouched" so the buffers hold a recognisable value until a successful call
    // writes paths into them.
    wchar_t model[260] = L"untouched", texture[260] = L"untouched";

    struct Case {
        const char* what;
        uint64_t token;
        uint32_t player, revision;
        const char* name;
        bool found;
    };
    const Case cases[] = {
        {"ready copy", 99, 2, 5, "Hero.mdl", true},
        {"any valid name", 99, 2, 5, "Other.MDL", true},
        {"token 0", 0, 2, 5, "Hero.mdl", false},
        {"player 0", 99, 0, 5, "Hero.mdl", false},
        {"revision 0", 99, 2, 0, "Hero.mdl", false},
        {"other revision", 99, 2, 6, "Hero.mdl", false},
        {"invalid name", 99, 2, 5, "..Hero.mdl", false},
        {"empty name", 99, 2, 5, "", false},
    };
    for (const Case& c : cases) {
        Name n(c.name);
        // A zero token, player or revision, another revision, or a name that fails validation all
        // give false. Any valid name finds the copy, even one unlike the file names on disk.
        EXPECT_EQ(mp::roomAvatarPaths(root.path, c.token, c.player, c.revision, n.bytes, model, texture), c.found)
            << c.what;
    }
    ASSERT_TRUE(mp::roomAvatarPaths(root.path, 99, 2, 5, name.bytes, model, texture));
    EXPECT_EQ(fs::path(model), root.path / copy.folder / "model.mdl");
    EXPECT_EQ(fs::path(texture), root.path / copy.folder / "texture.tex");

    // Same length with different contents: the copy no longer passes its digest check, so no paths
    // are handed out for it.
    root.write(copy.folder / "texture.tex", std::string(copy.texture.size(), 'u'));
    EXPECT_FALSE(mp::roomAvatarPaths(root.path, 99, 2, 5, name.bytes, model, texture));
}

TEST(CacheLayout, AssetManifestName) {
    fs::path root = "/games/host";
    SocketAddress server{mp::platform::ipv4(192, 168, 1, 20), 27920};
    // The manifest name carries the server's dotted address and port, so each server gets its own
    // file under KORVACache.
    EXPECT_EQ(mp::assetManifest(root, server), root / "KORVACache" / "manifest-192.168.1.20-27920.tsv");
    // Port 0, or an empty root, gives an empty path and no manifest file name.
    EXPECT_TRUE(mp::assetManifest(root, {server.ip, 0}).empty());
    EXPECT_TRUE(mp::assetManifest("", server).empty());
}

class CachedAvatarPair : public ::testing::Test {
protected:
    TempFolder root;
    SocketAddress server{mp::platform::ipv4(127, 0, 0, 1), 27920};
    std::string blob = std::string(64, 'a');
    std::string otherBlob = std::string(63, 'b') + "c";
    wchar_t model[260] = {}, texture[260] = {};

    void SetUp() override {
        root.write("ModModels/Hero.mdl", "m");
        root.write("ModModels/Hero.tex", "t");
        // Both blob names are 64 lower-case hex digits, the form a CACHED line's digest must take.
        root.write("KORVACache/blobs/" + blob + ".pack", "blob");
        root.write("KORVACache/blobs/" + otherBlob + ".pack", "other");
        // A blob under a malformed name, so only the digest rule keeps it from being found.
        root.write("KORVACache/blobs/" + std::string(63, 'a') + "A.pack", "upper");
    }
    // Writes the manifest under the name assetManifest gives the fixture's server, then looks up
    // the model name in it.
    bool lookUp(const std::string& manifest, const char* name = "Hero.mdl") {
        root.write("KORVACache/manifest-127.0.0.1-27920.tsv", manifest);
        Name n(name);
        return mp::cachedAvatarPair(root.path, server, n.bytes, model, texture);
    }
};

TEST_F(CachedAvatarPair, Entries) {
    const std::string localModel = "LOCAL\t-\t1\tModModels/Hero.mdl\n";
    const std::string localTexture = "LOCAL\t-\t1\tModModels/Hero.tex\n";
    struct Case {
        const char* what;
        std::string manifest;
        bool found;
    };
    const Case cases[] = {
        {"both local", localModel + localTexture, true},
        {"texture line without final line feed", localModel + "LOCAL\t-\t1\tModModels/Hero.tex", true},
        {"path differs in letter case", "LOCAL\t-\t1\tmodmodels/HERO.MDL\n" + localTexture, true},
        {"both cached", "CACHED\t" + blob + "\t4\tModModels/Hero.mdl\nCACHED\t" + otherBlob + "\t5\tModModels/Hero.tex\n", true},
        {"texture missing", localModel, false},
        {"unknown kind", localModel + "REMOTE\t-\t1\tModModels/Hero.tex\n", false},
        {"kind in lower case", localModel + "local\t-\t1\tModModels/Hero.tex\n", false},
        {"uppercase digest", localModel + "CACHED\t" + std::string(63, 'a') + "A\t4\tModModels/Hero.tex\n", false},
        {"short digest", localModel + "CACHED\t" + std::string(63, 'a') + "\t4\tModModels/Hero.tex\n", false},
        {"malformed line for another file", "CACHED\tXYZ\t4\tModModels/Other.mdl\n" + localModel + localTexture, true},
        {"line with two tabs skipped", "LOCAL\t-\tModModels/Hero.mdl\n" + localTexture, false},
        {"blob absent", localModel + "CACHED\t" + std::string(64, 'd') + "\t4\tModModels/Hero.tex\n", false},
        {"local file absent", "LOCAL\t-\t1\tModModels/Gone.mdl\n", false},
        {"later line replaces earlier", "LOCAL\t-\t1\tModModels/Hero.mdl\nCACHED\t" + blob + "\t4\tModModels/Hero.mdl\n" + localTexture, true},
        {"carriage return keeps the path from matching", "LOCAL\t-\t1\tModModels/Hero.mdl\r\n" + localTexture, false},
        {"overlong line skipped", std::string(10000, 'x') + "\n" + localModel + localTexture, true},
        {"empty manifest", "", false},
    };
    // The location is the line's own path; on a case-sensitive file system that casing must exist.
    root.write("modmodels/HERO.MDL", "m");
    // Lines have four tab-separated fields; LOCAL or CACHED must be upper case; a digest must be
    // 64 lower-case hex digits naming an existing blob. A bad line for another file, or an
    // overlong one, is skipped without stopping the scan, and a later line for the same path
    // replaces an earlier one.
    for (const Case& c : cases) EXPECT_EQ(lookUp(c.manifest), c.found) << c.what;

    ASSERT_TRUE(lookUp("LOCAL\t-\t1\tModModels/Hero.mdl\nCACHED\t" + blob + "\t4\tModModels/Hero.mdl\n" + localTexture));
    // The later CACHED line won over the LOCAL one for the model, so the model path points at the
    // blob file while the texture stays local.
    EXPECT_EQ(fs::path(model), root.path / "KORVACache/blobs" / (blob + ".pack"));
    EXPECT_EQ(fs::path(texture), root.path / "ModModels/Hero.tex");
    // Both lines exist, yet querying by the texture's name finds nothing.
    EXPECT_FALSE(lookUp(localModel + localTexture, "Hero.tex"));
    EXPECT_FALSE(lookUp(localModel + localTexture, ""));
}

TEST_F(CachedAvatarPair, RefusesLinkedCacheAndOtherServers) {
    const std::string both = "LOCAL\t-\t1\tModModels/Hero.mdl\nLOCAL\t-\t1\tModModels/Hero.tex\n";
    ASSERT_TRUE(lookUp(both));
    SocketAddress other = server;
    other.port = 27921;
    mp::platform::SocketAddress none{};
    Name name("Hero.mdl");
    // Another port means another manifest file name, and none exists for it; the all-zero address
    // gives no manifest name at all.
    EXPECT_FALSE(mp::cachedAvatarPair(root.path, other, name.bytes, model, texture));
    EXPECT_FALSE(mp::cachedAvatarPair(root.path, none, name.bytes, model, texture));

    TempFolder elsewhere;
    elsewhere.write("manifest-127.0.0.1-27920.tsv", both);
    fs::remove_all(root.path / "KORVACache");
    // KORVACache is now a directory link to a folder with a valid manifest, and the lookup refuses
    // it.
    fs::create_directory_symlink(elsewhere.path, root.path / "KORVACache");
    EXPECT_FALSE(mp::cachedAvatarPair(root.path, server, name.bytes, model, texture));
}

}  // namespace
