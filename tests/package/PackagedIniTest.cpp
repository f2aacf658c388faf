// The KORVA.ini that players unpack, copied into a simulated game's folder: every key the guide
// documents is present and holds the value the plug-in uses when the key is missing, so the file
// changes nothing until a player edits it. The package check points KORVA_PACKAGED_INI at the copy
// inside the zip; otherwise the file the zip is made from is read.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <string>

#include "client/GameFixture.h"
#include "client/shell/Config.h"
#include "platform/Ini.h"

namespace {

std::filesystem::path packagedIni() {
    const char* unpacked = std::getenv("KORVA_PACKAGED_INI");
    if (unpacked != nullptr && *unpacked != 0) return unpacked;
    return std::filesystem::path(KORVA_SOURCE_DIR) / "packaging" / "KORVA.ini";
}

struct Documented {
    const char* section;
    const char* key;
    const char* value;
};

// Every key of the file and its default, as the plug-in and the room server read them.
constexpr Documented documented[] = {
    {"Client", "Address", "127.0.0.1"},
    {"Client", "Port", "27920"},
    {"Client", "Nickname", "Player"},
    {"Client", "Avatar", ""},
    {"Client", "ExperimentalReplicas", "1"},
    {"Client", "AutoJoin", "0"},
    {"OnlineTunnel", "Address", ""},
    {"OnlineRelay", "Address", ""},
    {"OnlineRelay", "Key", ""},
};

std::string text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The note lines of an ini text, in order.
std::string notes(const std::string& ini) {
    std::string result;
    size_t at = 0;
    while (at < ini.size()) {
        size_t end = ini.find('\n', at);
        if (end == std::string::npos) end = ini.size();
        if (ini[at] == ';') result += ini.substr(at, end - at + 1);
        at = end + 1;
    }
    return result;
}

class PackagedIni : public korvatest::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        const std::filesystem::path source = packagedIni();
        ASSERT_TRUE(std::filesystem::is_regular_file(source)) << source;
        std::filesystem::copy_file(source, root / "KORVA.ini");
    }
};

TEST_F(PackagedIni, EveryKeyIsPresentAtItsDefault) {
    for (const Documented& entry : documented) {
        SCOPED_TRACE(std::string(entry.section) + "/" + entry.key);
        char value[80];
        // A key that is missing yields the marker; a present key, even an empty one, its value.
        mp::platform::iniReadString(root / "KORVA.ini", entry.section, entry.key, "<missing>", value, sizeof value);
        EXPECT_STREQ(value, entry.value);
    }
}

TEST_F(PackagedIni, PluginReadsTheDefaults) {
    ASSERT_TRUE(mp::configure());
    EXPECT_EQ(mp::configPath(), root / "KORVA.ini");
    EXPECT_EQ(mp::favorite, (mp::platform::SocketAddress{mp::platform::ipv4(127, 0, 0, 1), 27920}));
    EXPECT_EQ(std::u16string(mp::remoteText), u"127.0.0.1:27920");
    EXPECT_STREQ(mp::playerName, "Player");
    EXPECT_STREQ(mp::selectedModel, "");
    EXPECT_TRUE(mp::replicas);
    EXPECT_FALSE(mp::autoJoin);
}

TEST_F(PackagedIni, MenuWritesKeepTheNotes) {
    ASSERT_TRUE(mp::configure());
    const std::string before = text(root / "KORVA.ini");
    ASSERT_TRUE(mp::saveAvatar("Agent_Grey.mdl"));
    ASSERT_TRUE(mp::configure());
    EXPECT_STREQ(mp::selectedModel, "Agent_Grey.mdl");
    // The value went into the existing key; every note is still there.
    const std::string after = text(root / "KORVA.ini");
    EXPECT_EQ(notes(after), notes(before));
    EXPECT_EQ(after.size(), before.size() + std::strlen("Agent_Grey.mdl"));
}

}  // namespace
