/*
 * Tests the text and file helpers of platform/FileBuffer.h. Text converts between wide strings and
 * the single-byte code page, with exact round trips and refusal of anything without an equivalent,
 * and paths compare without regard to case. FileBuffer reads a file only when it is non-empty and
 * within a byte limit, and Windows-style separators reach the same file. A TemporaryFile lives
 * exactly as long as its object. The Files fixture gives each test a fresh folder under the temp
 * directory, named by process id, and turns paths into wide text through widePathOf.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/FileBuffer.h"

namespace {

namespace fs = std::filesystem;
using mp::platform::ansiToWide;
using mp::platform::FileBuffer;
using mp::platform::widePathUnits;
using mp::platform::wideToAnsi;

// Each case converts to the code page and back, and must return the original text. The last case
// uses characters that the code page places in the 0x80 to 0x9F range.
TEST(AnsiText, CodePageCharactersConvertBothWays) {
    const struct {
        const wchar_t* wide;
        const char* ansi;
    } cases[] = {
        {L"", ""},
        {L"C:\\Games\\ModModels\\a.mdl", "C:\\Games\\ModModels\\a.mdl"},
        {L"Caf\u00E9 \u00FF\u00A0", "Caf\xE9 \xFF\xA0"},
        {L"\u20AC\u201A\u0192\u2122\u0178", "\x80\x82\x83\x99\x9F"},
    };
    for (const auto& c : cases) {
        char ansi[64];
        ASSERT_TRUE(wideToAnsi(c.wide, ansi, sizeof ansi)) << c.ansi;
        EXPECT_STREQ(ansi, c.ansi);
        wchar_t back[64];
        ASSERT_TRUE(ansiToWide(ansi, back, 64));
        EXPECT_EQ(std::wstring(back), c.wide);
    }
}

TEST(AnsiText, CharactersWithoutAnExactEquivalentAreRefused) {
    // No best fit: Greek, Cyrillic, CJK, a lone surrogate-sized value and a look-alike of "A".
    for (const wchar_t* text : {L"\u03A9mega", L"\u0416", L"\u4E2D", L"\uFF21", L"a\u2010b"}) {
        // ansi starts as "x", so the next check proves that a refused conversion leaves an empty
        // string behind.
        char ansi[16] = "x";
        EXPECT_FALSE(wideToAnsi(text, ansi, sizeof ansi));
        EXPECT_EQ(ansi[0], 0);
    }
    // small has room for "abc" plus its NUL; "abcd" needs 5 bytes.
    char small[4];
    EXPECT_FALSE(wideToAnsi(L"abcd", small, sizeof small)) << "no room for the NUL";
    EXPECT_TRUE(wideToAnsi(L"abc", small, sizeof small));
}

TEST(AnsiText, PathsCompareWithoutRegardToCase) {
    // The accented capital and small letters must match as one letter; a different extension or
    // one extra character must not.
    EXPECT_TRUE(mp::platform::samePathText(L"C:\\ModModels\\Caf\u00C9.MDL", L"c:\\modmodels\\caf\u00E9.mdl"));
    EXPECT_FALSE(mp::platform::samePathText(L"a.mdl", L"a.mdx"));
    EXPECT_FALSE(mp::platform::samePathText(L"a.mdl", L"a.mdl2"));
}

class Files : public ::testing::Test {
protected:
    fs::path folder;
    void SetUp() override {
        folder = fs::temp_directory_path() / ("korva-files-" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    // Uses EXPECT rather than ASSERT, so a failed conversion is reported while the caller still
    // gets a string to work with.
    std::wstring wide(const fs::path& path) {
        wchar_t text[widePathUnits];
        EXPECT_TRUE(mp::platform::widePathOf(path, text));
        return text;
    }
};

TEST_F(Files, ReadsUpToTheLimitAndNotOneByteMore) {
    // 32 << 20 is 33554432 bytes, or 32 MiB.
    constexpr uint32_t limit = 32u << 20;
    const fs::path file = folder / "big.tex";
    std::ofstream(file, std::ios::binary) << "TCDT";
    // resize_file pads with zero bytes after the 4-byte header, so the file is exactly limit bytes
    // and has known first bytes.
    fs::resize_file(file, limit);
    {
        FileBuffer buffer;
        ASSERT_TRUE(buffer.read(wide(file).c_str(), limit));
        EXPECT_EQ(buffer.size, limit);
        EXPECT_EQ(std::memcmp(buffer.data, "TCDT", 4), 0);
    }
    // One byte over the limit must fail and leave data null.
    fs::resize_file(file, limit + 1);
    FileBuffer buffer;
    EXPECT_FALSE(buffer.read(wide(file).c_str(), limit));
    EXPECT_EQ(buffer.data, nullptr);

    // A zero-length file, a missing file and a folder must all fail to read.
    std::ofstream(folder / "empty.mdl", std::ios::binary);
    FileBuffer empty, missing, directory;
    EXPECT_FALSE(empty.read(wide(folder / "empty.mdl").c_str(), limit));
    EXPECT_FALSE(missing.read(wide(folder / "missing.mdl").c_str(), limit));
    EXPECT_FALSE(directory.read(wide(folder).c_str(), limit));
}

TEST_F(Files, GameSeparatorsReachTheSameFile) {
    std::ofstream(folder / "a.mdl", std::ios::binary) << "PMLC";
    // Joins the file name with a backslash, as the game writes paths.
    std::wstring path = wide(folder) + L"\\a.mdl";
    FileBuffer buffer;
    ASSERT_TRUE(buffer.read(path.c_str(), 16));
    EXPECT_EQ(buffer.size, 4u);
}

TEST_F(Files, TemporaryFileHoldsTheBytesUntilItGoesOutOfScope) {
    // Points TMPDIR at folder so the temporary file is created inside it and can be checked for
    // afterwards. The old value is put back at the end.
    const std::string previous = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", folder.c_str(), 1);
    std::wstring kept;
    {
        mp::platform::TemporaryFile temporary;
        ASSERT_TRUE(temporary.write("krv", "TCDT-bytes", 10));
        kept = temporary.path;
        EXPECT_TRUE(mp::platform::fileExists(kept.c_str()));
        FileBuffer back;
        ASSERT_TRUE(back.read(kept.c_str(), 100));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back.data), back.size), "TCDT-bytes");
        // A second write on the same object is refused.
        EXPECT_FALSE(temporary.write("krv", "again", 5)) << "one file per object";
    }
    // Leaving the scope deleted the file and left nothing else in folder.
    EXPECT_FALSE(mp::platform::fileExists(kept.c_str()));
    EXPECT_TRUE(fs::is_empty(folder));
    if (previous.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", previous.c_str(), 1);
}

}  // namespace
