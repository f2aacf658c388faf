// The game-folder catalogue: what is offered, in what form, and the limits.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "assets/TempFolder.h"
#include "skins/AssetCatalogue.h"

namespace {

// Gathers entry names into a set, so the comparison ignores the order the catalogue lists them in.
std::set<std::string> names(const std::vector<mp::CatalogEntry>& entries) {
    std::set<std::string> out;
    for (const mp::CatalogEntry& entry : entries) out.insert(entry.name);
    return out;
}

TEST(Catalogue, OffersOnlySharableFilesReachedThroughRealFolders) {
    TempFolder root, elsewhere;
    root.write("ModModels/Hero.mdl", std::string("mdl"));
    root.write("ModModels/Hero.tex", std::string("tex"));
    // A space inside a folder name and an empty file (next line) are both still offered.
    root.write("data/level 1/map.bin", std::string(1000, 'm'));
    root.write("empty.txt", std::string());
    // None of the files written from here to the end of these writes may show up in the catalogue.
    root.write("korvacache/blobs/x.pack", std::string("blob"));
    root.write("SAVES/one.sav", std::string("s"));
    root.write("savegames/two.sav", std::string("s"));
    root.write("deep/er/.git/HEAD", std::string("ref"));
    root.write("deep/er/Korva.INI", std::string("ini"));
    root.write("deep/resource26.glg.korva-backup", std::string("b"));
    root.write("data/map.bin.previous", std::string("p"));
    root.write("data/bad:name.bin", std::string("n"));
    root.write("data/trailing.", std::string("n"));
    elsewhere.write("secret.txt", std::string("outside"));
    // Links into another folder: neither the linked directory nor the linked file may appear.
    std::filesystem::create_directory_symlink(elsewhere.path, root.path / "linked");
    std::filesystem::create_symlink(elsewhere.path / "secret.txt", root.path / "data/link.txt");

    std::vector<mp::CatalogEntry> entries;
    ASSERT_TRUE(mp::buildCatalogue(root.path, entries));
    EXPECT_EQ(names(entries), (std::set<std::string>{"ModModels/Hero.mdl", "ModModels/Hero.tex", "data/level 1/map.bin",
                                                     "empty.txt"}));
    // Each entry's nameLength is the name's byte count, its path is the root joined with the name,
    // and its size matches the file on disk.
    for (const mp::CatalogEntry& entry : entries) {
        EXPECT_EQ(entry.nameLength, entry.name.size());
        EXPECT_EQ(entry.path, root.path / entry.name);
        EXPECT_EQ(entry.size, std::filesystem::file_size(entry.path));
    }
}

TEST(Catalogue, Limits) {
    TempFolder root;
    // Four 100-byte files plus one 1000-byte file: five files and 1400 bytes in total.
    for (int i = 0; i < 4; ++i) root.write("files/" + std::to_string(i), std::string(100, 'x'));
    root.write("big.bin", std::string(1000, 'b'));
    struct Case {
        const char* what;
        mp::CatalogueLimits limits;
        bool built;
        size_t entries;
    };
    // With maxFileSize 999, big.bin is skipped, which leaves 4 × 100 = 400 bytes, exactly the 400
    // allowed.
    const Case cases[] = {
        {"within every limit", {}, true, 5},
        {"exactly as many files as allowed", {.maxFiles = 5}, true, 5},
        {"one file too many", {.maxFiles = 4}, false, 0},
        {"total exactly at the limit", {.maxTotalSize = 1400}, true, 5},
        {"total one byte above", {.maxTotalSize = 1399}, false, 0},
        {"large file left out, not counted", {.maxTotalSize = 400, .maxFileSize = 999}, true, 4},
        {"file exactly at the size limit", {.maxFileSize = 1000}, true, 5},
    };
    for (const Case& c : cases) {
        std::vector<mp::CatalogEntry> entries;
        EXPECT_EQ(mp::buildCatalogue(root.path, entries, c.limits), c.built) << c.what;
        // A refused build's entries are not checked.
        if (c.built) {
            EXPECT_EQ(entries.size(), c.entries) << c.what;
        }
    }
    std::vector<mp::CatalogEntry> entries;
    // A root that does not exist makes the build fail.
    EXPECT_FALSE(mp::buildCatalogue(root.path / "missing", entries));
}

}  // namespace
