/*
 * Tests the ini reader and writer of platform/Ini.h. Reads match section and key names without
 * regard to case, trim blanks, strip a matching pair of quotes, skip note lines, fall back to a
 * default and cut values to the buffer. iniReadInt reads leading digits and clamps to 32 bits.
 * Writes replace or insert a single line, keep every other line and its line ending, and refuse
 * text that would add lines. The IniFile fixture gives each test its own folder, named by process
 * id and test name, and its read() checks that the returned length equals the C string length.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/Ini.h"
#include "platform/Process.h"

namespace {

using namespace mp::platform;
namespace fs = std::filesystem;

struct IniFile : ::testing::Test {
    fs::path folder;
    fs::path file;

    void SetUp() override {
        // The test name keeps each test's folder separate, and remove_all first clears anything
        // left over from an earlier run.
        folder = fs::temp_directory_path() /
                 ("korva-ini-" + std::to_string(currentProcessId()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        file = folder / "KORVA.ini";
    }
    void TearDown() override { fs::remove_all(folder); }

    void write(const std::string& text) {
        std::ofstream out(file, std::ios::binary);
        out << text;
    }
    std::string contents() const {
        std::ifstream in(file, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    std::string read(const char* section, const char* key, const char* fallback = "<none>", size_t capacity = 64) {
        // out holds 64 bytes, so callers must pass a capacity of 64 or less.
        char out[64];
        size_t length = iniReadString(file, section, key, fallback, out, capacity);
        EXPECT_EQ(length, std::string(out).size());
        return out;
    }
};

TEST_F(IniFile, ReadsValuesAsTheProfileFunctionsDo) {
    write("; settings\r\n"
          "top=ignored\r\n"
          "[Client]\r\n"
          "Address = 192.168.1.5  \r\n"
          "\tNickname=\t Sam \t\r\n"
          "Quoted=\"  spaced  \"\r\n"
          "Single='x'\r\n"
          "Unbalanced=\"x\r\n"
          ";Port=1\r\n"
          "Empty=\r\n"
          "Equals=a=b\r\n"
          "NoEquals\r\n"
          "  [ OnlineRelay ]  \r\n"
          "KEY=relay\n"
          "[client]\n"
          "Late=later\n");
    // From the text above: trailing spaces and tabs are trimmed; a matching pair of double or
    // single quotes is removed but the spaces inside are kept; a lone opening quote stays; a line
    // starting with ";" is a note; a line without "=" is ignored; keys before any section cannot
    // be reached; blanks inside the brackets are trimmed; a later [client] block is searched too;
    // KEY matches Key.
    const struct {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Client", "Address", "192.168.1.5"},
        {"CLIENT", "address", "192.168.1.5"},
        {"Client", "Nickname", "Sam"},
        {"Client", "Quoted", "  spaced  "},
        {"Client", "Single", "x"},
        {"Client", "Unbalanced", "\"x"},
        {"Client", "Port", "<none>"},
        {"Client", "Empty", ""},
        {"Client", "Equals", "a=b"},
        {"Client", "NoEquals", "<none>"},
        {"Client", "top", "<none>"},
        {"onlinerelay", "Key", "relay"},
        {"Client", "Late", "later"},
        {"Missing", "Address", "<none>"},
        {"OnlineRelay", "Address", "<none>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read(c.section, c.key), c.expected) << c.section << "/" << c.key;
}

// With no file the fallback is returned, and a null fallback gives an empty string.
TEST_F(IniFile, MissingFileGivesDefaults) {
    EXPECT_EQ(read("Client", "Address", "127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(iniReadInt(file, "Client", "Port", 27920), 27920);
    EXPECT_EQ(read("Client", "Address", nullptr), "");
}

TEST_F(IniFile, ValuesAreCutToTheBuffer) {
    write("[Client]\nNickname=abcdefgh\nWide=\xC3\xA9\xC3\xA9\n");
    // Capacity 4 keeps 3 bytes plus the NUL, and capacity 1 keeps only the NUL. The fallback is
    // cut the same way.
    EXPECT_EQ(read("Client", "Nickname", "", 4), "abc");
    EXPECT_EQ(read("Client", "Nickname", "", 1), "");
    EXPECT_EQ(read("Missing", "Nickname", "fallback", 5), "fall");
    // A cut never leaves half a character behind.
    EXPECT_EQ(read("Client", "Wide", "", 4), "\xC3\xA9");
    // A NUL inside the file ends the value, so the returned length matches the C string.
    write(std::string("[Client]\nNickname=ab\0cd\n", 24));
    EXPECT_EQ(read("Client", "Nickname", ""), "ab");
    char out[1] = {'x'};
    // With capacity 0 nothing is written and the result is 0.
    EXPECT_EQ(iniReadString(file, "Client", "Nickname", "", out, 0), 0u);
    EXPECT_EQ(out[0], 'x');
}

// A key holding no number used to read as the default, so "ExperimentalReplicas=yes" left replicas on;
// it reads 0 as the system's profile functions read it. A missing or empty key keeps the default.
TEST_F(IniFile, IntegersParseLeadingDigits) {
    write("[Client]\n"
          "Port=27921\n"
          "Signed=-42\n"
          "Plus=+7\n"
          "Trailing=12abc\n"
          "Word=abc\n"
          "Empty=\n"
          "Sign=-\n"
          "Huge=99999999999\n"
          "Tiny=-99999999999\n"
          "Spaced=  5  \n");
    // Empty and Missing keep the default -1, Word and Sign read 0, Huge clamps to 2147483647, Tiny
    // clamps to the lowest int32, and blanks around Spaced are ignored.
    const struct {
        const char* key;
        int32_t expected;
    } cases[] = {
        {"Port", 27921},  {"Signed", -42}, {"Plus", 7},
        {"Trailing", 12}, {"Word", 0},     {"Empty", -1},
        {"Sign", 0},      {"Missing", -1}, {"Huge", 2147483647},
        {"Tiny", -2147483647 - 1}, {"Spaced", 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(iniReadInt(file, "client", c.key, -1), c.expected) << c.key;
}

TEST_F(IniFile, WriteReplacesTheKeyAndKeepsEveryOtherLine) {
    // The write matches "CLIENT" to [Client] and keeps the key's own spelling, "address". It
    // replaces the whole line, trailing "; old" included, and keeps the CRLF endings.
    const std::string before = "; my settings\r\n"
                               "[Client]\r\n"
                               "  address = 10.0.0.1 ; old\r\n"
                               "Port=27920\r\n"
                               "\r\n"
                               "[OnlineTunnel]\r\n"
                               "Address=\r\n";
    write(before);
    ASSERT_TRUE(iniWriteString(file, "CLIENT", "Address", "192.168.1.9"));
    EXPECT_EQ(contents(), "; my settings\r\n"
                          "[Client]\r\n"
                          "address=192.168.1.9\r\n"
                          "Port=27920\r\n"
                          "\r\n"
                          "[OnlineTunnel]\r\n"
                          "Address=\r\n");
    EXPECT_EQ(read("Client", "Address"), "192.168.1.9");
}

TEST_F(IniFile, WriteAppendsToItsSection) {
    // A new key goes after the last key of its section, ahead of the blank line before the next
    // section. In the last section it goes at the end of the file.
    write("[Client]\nPort=27920\n\n[OnlineTunnel]\nAddress=1.2.3.4:5\n");
    ASSERT_TRUE(iniWriteString(file, "client", "Nickname", "Sam"));
    EXPECT_EQ(contents(), "[Client]\nPort=27920\nNickname=Sam\n\n[OnlineTunnel]\nAddress=1.2.3.4:5\n");

    ASSERT_TRUE(iniWriteString(file, "OnlineTunnel", "Extra", "1"));
    EXPECT_EQ(contents(), "[Client]\nPort=27920\nNickname=Sam\n\n[OnlineTunnel]\nAddress=1.2.3.4:5\nExtra=1\n");
}

TEST_F(IniFile, WriteCreatesFileAndSection) {
    // A missing file is created with "\n" endings. A file with no final line break first gets one,
    // in the style the file already uses, before the new section or key is added.
    ASSERT_TRUE(iniWriteString(file, "Client", "Avatar", "hero.mdl"));
    EXPECT_EQ(contents(), "[Client]\nAvatar=hero.mdl\n");
    ASSERT_TRUE(iniWriteString(file, "Client", "Avatar", ""));
    EXPECT_EQ(read("Client", "Avatar"), "");

    write("; no break at the end\r\nx=1");
    ASSERT_TRUE(iniWriteString(file, "Client", "Port", "5"));
    EXPECT_EQ(contents(), "; no break at the end\r\nx=1\r\n[Client]\r\nPort=5\r\n");

    write("[Client]\nPort=1");
    ASSERT_TRUE(iniWriteString(file, "Client", "Nickname", "Sam"));
    EXPECT_EQ(contents(), "[Client]\nPort=1\nNickname=Sam\n");
}

TEST_F(IniFile, WriteLeavesNoTemporaryFileBehind) {
    // After two writes the folder holds only KORVA.ini, so the write left no other file behind.
    ASSERT_TRUE(iniWriteString(file, "Client", "Port", "1"));
    ASSERT_TRUE(iniWriteString(file, "Client", "Port", "2"));
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST_F(IniFile, WriteRefusesTextThatWouldAddLines) {
    write("[Client]\nPort=1\n");
    // Refused: values holding CR or LF; keys that are empty or hold "=" or a line break; sections
    // that are empty or hold "]" or a line break; and a null value. After every refusal the file
    // must be unchanged.
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"Client", "Nickname", "Sam\n[OnlineRelay]\nKey=00"},
        {"Client", "Nickname", "Sam\rX"},
        {"Client", "Nick\nname", "Sam"},
        {"Client", "Nick=name", "Sam"},
        {"Client", "", "Sam"},
        {"Cli]ent", "Nickname", "Sam"},
        {"Cli\nent", "Nickname", "Sam"},
        {"", "Nickname", "Sam"},
        {"Client", "Nickname", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(iniWriteString(file, c.section, c.key, c.value)) << c.key;
    EXPECT_EQ(contents(), "[Client]\nPort=1\n");
}

TEST_F(IniFile, WriteIntoMissingFolderFails) {
    // A write whose parent folder does not exist fails instead of creating it.
    EXPECT_FALSE(iniWriteString(folder / "absent" / "KORVA.ini", "Client", "Port", "1"));
}

}  // namespace
