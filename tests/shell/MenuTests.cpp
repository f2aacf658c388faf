// The menu inside the simulated game: command pages, typing, the choosers, the overlay, the picker,
// the roster, chat lines and refusals, all through the game's frame and frontend.
#include <cstring>
#include <fstream>
#include <sstream>

#include "client/scene/MenuPrimitives.h"
#include "client/scene/Mode.h"
#include "shell/ShellFixture.h"

namespace {

using korvatest::ShellTest;
using korvatest::writeFile;
namespace vk = mp::vk;

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(ShellTest, CommandPageFiresOnceAndAgainAfterLeavingIt) {
    mp::sim::showPage("korva disconnect");
    frames(1);
    EXPECT_EQ(status(), "Left the room");
    EXPECT_STREQ(mp::sim::activePage(), "korva lan");

    // Shown again at once, the command is still the previous frame's: nothing fires.
    mp::network.status = "marker";
    mp::sim::showPage("korva disconnect");
    frames(1);
    EXPECT_EQ(status(), "marker");
    mp::sim::showPage("korva lan");
    frames(1);
    mp::sim::showPage("korva disconnect");
    frames(1);
    EXPECT_EQ(status(), "Left the room");
}

TEST_F(ShellTest, ApplyStoresTheNicknameAfterItsPageAndJoinsAfterTheAddressPage) {
    mp::sim::showPage("korva nick");
    frames(1);
    EXPECT_STREQ(mp::sim::text("KORVA_NICK"), "Player");
    tap(vk::del);
    EXPECT_STREQ(mp::sim::text("KORVA_NICK"), "<empty>");
    // Upper case when Shift and Caps Lock disagree.
    mp::sim::setKey(vk::shift, true);
    tap('Z');
    mp::sim::setKey(vk::shift, false);
    tap('E');
    mp::sim::setCapsLock(true);
    tap('D');
    tap('7');
    tap(vk::minus);
    mp::sim::setCapsLock(false);
    EXPECT_STREQ(mp::sim::text("KORVA_NICK"), "ZeD7-");
    mp::sim::showPage("korva apply");
    frames(1);
    EXPECT_EQ(status(), "Nickname saved");
    EXPECT_STREQ(mp::network.name, "ZeD7-");
    EXPECT_NE(fileText(root / "KORVA.ini").find("Nickname=ZeD7-"), std::string::npos);

    // After the address page the same command joins; a bad address sends the frontend back.
    mp::sim::showPage("korva edit");
    frames(1);
    tap(vk::del);
    tap('1');
    mp::sim::showPage("korva apply");
    frames(1);
    EXPECT_EQ(status(), "Enter a valid IPv4 address and port");
    EXPECT_STREQ(mp::sim::activePage(), "korva edit");
}

TEST_F(ShellTest, NicknamesThatBreakTheRuleAreRefused) {
    for (const char* draft : {"", "50%", "tab\there"}) {
        SCOPED_TRACE(draft);
        std::snprintf(mp::nicknameDraft, sizeof mp::nicknameDraft, "%s", draft);
        mp::sim::showPage("korva apply nick");
        frames(1);
        EXPECT_EQ(status(), "Nickname cannot be empty");
        mp::sim::showPage("main");
        frames(1);
    }
    EXPECT_STREQ(mp::network.name, "Player");
}

TEST_F(ShellTest, AddressPageTypingAndPasting) {
    mp::sim::showPage("korva edit");
    frames(1);
    tap(vk::del);
    tap('A');  // a host code letter before any slash
    tap('1');
    tap(vk::decimal);
    tap(vk::numpad0 + 2);
    tap(vk::semicolon);
    tap(vk::divide);
    tap('A');
    tap('G');  // not a hexadecimal digit
    EXPECT_EQ(std::u16string(mp::remoteText), u"1.2:/A");
    EXPECT_STREQ(mp::sim::text("KORVA_ADDRESS"), "1.2: / [host code]");

    // At most 63 units.
    tap(vk::del);
    for (int i = 0; i < 64; ++i) tap('1' + i % 9);
    EXPECT_EQ(std::u16string(mp::remoteText).size(), 63u);

    // Ctrl+V takes a room address; too long or unparsable clipboard text is ignored.
    const std::u16string before = mp::remoteText;
    mp::sim::setKey(vk::control, true);
    mp::sim::setClipboard(("10.0.0.1:" + std::string(60, '1')).c_str());
    tap('V');
    mp::sim::setClipboard("not an address");
    tap('V');
    EXPECT_EQ(std::u16string(mp::remoteText), before);
    mp::sim::setClipboard("  192.168.1.20:27921/00112233445566778899AABBCCDDEEFF \n");
    tap('V');
    mp::sim::setKey(vk::control, false);
    EXPECT_EQ(std::u16string(mp::remoteText), u"192.168.1.20:27921/00112233445566778899AABBCCDDEEFF");
    frames(1);
    EXPECT_STREQ(mp::sim::text("KORVA_ADDRESS"), "192.168.1.20:27921 / [host code]");

    // Applied: the configuration keeps the address and port, never the code.
    mp::sim::showPage("korva apply");
    frames(1);
    EXPECT_EQ(std::u16string(mp::remoteText), u"192.168.1.20:27921");
    const std::string ini = fileText(root / "KORVA.ini");
    EXPECT_NE(ini.find("Address=192.168.1.20"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("0011223344"), std::string::npos) << ini;
}

TEST_F(ShellTest, MapChooserSkipsMapsWithoutTheirLevelFile) {
    std::filesystem::remove_all(root / "levels" / "A02_The_Old_House");
    mp::sim::showPage("korva maps");
    frames(1);
    EXPECT_STREQ(mp::sim::text("KORVA_MAP"), "Story mode");
    tap(vk::right);
    EXPECT_STREQ(mp::sim::text("KORVA_MAP"), "Escape from Asylum");
    tap(vk::right);
    EXPECT_STREQ(mp::sim::text("KORVA_MAP"), "Neighborhood");
    tap(vk::left);
    tap(vk::left);
    EXPECT_STREQ(mp::sim::text("KORVA_MAP"), "Story mode");
    tap(vk::left);
    EXPECT_STREQ(mp::sim::text("KORVA_MAP"), "Manor");

    // With no level installed only story mode remains.
    std::filesystem::remove_all(root / "levels");
    std::filesystem::create_directories(root / "levels");
    tap(vk::right);
    EXPECT_STREQ(mp::sim::text("KORVA_MAP"), "Story mode");
    tap(vk::left);
    EXPECT_STREQ(mp::sim::text("KORVA_MAP"), "Story mode");
}

TEST_F(ShellTest, GuestChoosingAMapIsToldTheHostChooses) {
    admit(2, 1, {{1, "Ann"}, {2, "Bob"}});
    mp::sim::showPage("korva maps");
    frames(1);
    tap(vk::right);
    mp::sim::showPage("korva apply map");
    frames(1);
    EXPECT_EQ(status(), "The host chooses the map");
    EXPECT_EQ(mp::matchChoice, 0u);
    frames(1);
    EXPECT_STREQ(mp::sim::text("KORVA_ROOM"), "Players (2/8)");
    EXPECT_STREQ(mp::sim::text("KORVA_PLAYER_2"), "Bob [You]");
}

TEST_F(ShellTest, OverlayRowsRunTheirActions) {
    frames(1);
    EXPECT_NE(drawn("F7 - Multiplayer"), nullptr);
    tap(vk::f7);
    ASSERT_NE(drawn("Search LAN"), nullptr);
    EXPECT_EQ(drawn("Search LAN")->colour[0], 155) << "row 0 is selected";
    EXPECT_EQ(drawn("F7 - Multiplayer"), nullptr);
    tap(vk::up);
    EXPECT_EQ(drawn("Disconnect")->colour[0], 155);
    EXPECT_FLOAT_EQ(drawn("Disconnect")->y, 0.545f);
    tap(vk::up);
    tap(vk::enter);  // start match
    EXPECT_EQ(status(), "Create or join a room first");
    tap(vk::up);
    tap(vk::enter);  // host
    EXPECT_EQ(status(), "Could not start KRVServer.exe");
    tap(vk::up);
    tap(vk::enter);  // join the configured address, 127.0.0.1:27920 by default
    EXPECT_EQ(status(), "Joining room");
    tap(vk::escape);
    EXPECT_EQ(drawn("Search LAN"), nullptr);
}

// Keys the menu did not read where they meant nothing kept the system's pressed-since-last-read
// bit, and acted frames later: Enter on the address page ran the overlay row once the page changed,
// Enter held while the overlay was closed ran the row in the frame F7 opened it, and F7 in the
// avatar picker opened the overlay once the picker closed.
TEST_F(ShellTest, IgnoredKeyPressDoesNotActLater) {
    tap(vk::f7);
    for (int i = 0; i < 4; ++i) tap(vk::down);  // start match
    ASSERT_EQ(mp::row, 4u);

    mp::sim::showPage("korva edit");
    frames(1);
    mp::network.status = "marker";
    tap(vk::enter);
    frames(30);
    mp::sim::showPage("korva lan");
    frames(30);
    EXPECT_EQ(status(), "marker") << "Enter on the address page acted after the page changed";
    tap(vk::enter);
    EXPECT_EQ(status(), "Create or join a room first") << "Enter on the room page runs the row";

    mp::network.status = "marker";
    tap(vk::escape);
    ASSERT_FALSE(mp::opened);
    mp::sim::setKey(vk::enter, true);
    frames(3);
    tap(vk::f7);
    frames(3);
    mp::sim::setKey(vk::enter, false);
    frames(1);
    EXPECT_TRUE(mp::opened);
    EXPECT_EQ(status(), "marker") << "Enter held before the overlay opened ran its row";

    tap(vk::f8);
    ASSERT_TRUE(mp::modelPicker);
    ASSERT_FALSE(mp::opened);
    tap(vk::f7);
    frames(30);
    tap(vk::escape);
    frames(3);
    EXPECT_FALSE(mp::modelPicker);
    EXPECT_FALSE(mp::opened) << "F7 in the picker opened the overlay after it closed";
}

TEST_F(ShellTest, HostingRefusals) {
    admit(2, 1, {{1, "Ann"}, {2, "Bob"}});
    mp::autoJoin = true;
    mp::sim::showPage("korva host");
    frames(1);
    EXPECT_EQ(status(), "Leave the current room first");
    EXPECT_FALSE(mp::autoJoin);
    mp::network.disconnect();

    // Paths beyond the host's limit are refused before anything starts.
    const std::filesystem::path configured = mp::root;
    mp::root = std::filesystem::path("/tmp") / std::string(250, 'x');
    mp::sim::showPage("korva online");
    frames(1);
    EXPECT_EQ(status(), "Server path is too long");
    mp::root = configured;
    EXPECT_EQ(mp::ownedRoom, mp::platform::noChild);

    // An internet room through a tunnel needs a public address with its port.
    writeFile(root / "KORVA.ini", "[OnlineTunnel]\nAddress=192.168.1.2:27920\n");
    mp::sim::showPage("korva lan");
    frames(1);
    mp::sim::showPage("korva online");
    frames(1);
    EXPECT_EQ(status(), "Check the tunnel IPv4 and port in KORVA.ini");
}

TEST_F(ShellTest, PickerShowsTheNinePageOfTheSelectedRow) {
    for (int i = 0; i < 20; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "skin%02d", i);
        writeFile(root / "ModModels" / (std::string(name) + ".mdl"), "m");
        writeFile(root / "ModModels" / (std::string(name) + ".tex"), "t");
    }
    tap(vk::f8);
    ASSERT_EQ(mp::modelCount, 21u);
    EXPECT_NE(drawn("Default avatar"), nullptr);
    mp::modelRow = 11;
    frames(1);
    EXPECT_EQ(drawn("Default avatar"), nullptr);
    int rows = 0;
    for (uint32_t i = 0; i < mp::sim::drawnLineCount(); ++i) {
        const mp::sim::DrawnLine& line = mp::sim::drawnLine(i);
        if (std::strncmp(line.text, "skin", 4) != 0) continue;
        ++rows;
        EXPECT_EQ(line.colour[0] == 155, std::strcmp(line.text, mp::modelFiles[11]) == 0) << line.text;
    }
    EXPECT_EQ(rows, 9);
    tap(vk::enter);
    EXPECT_EQ(status(), "Skin saved for next level");
    EXPECT_FALSE(mp::modelPicker);
    EXPECT_STREQ(mp::selectedModel, mp::modelFiles[11]);
}

TEST_F(ShellTest, ChatLinesShowPlainTextAndWaitWhileTabIsHeld) {
    admit(1, 1, {{1, "Ann"}, {2, "Bob"}});
    {
        std::lock_guard<std::mutex> hold(mp::networkLock);
        mp::ChatLogPacket& log = mp::network.chatLog;
        log.chatSequence = 2;
        log.lines[0].sequence = 1;
        std::strcpy(log.lines[0].name, "Bob");
        std::strcpy(log.lines[0].text, "caf\xC3\xA9");
        log.lines[1].sequence = 2;
        std::strcpy(log.lines[1].name, "Ann");
        std::strcpy(log.lines[1].text, "plain words");
    }
    mp::sim::setKey(vk::tab, true);
    frames(1);
    EXPECT_EQ(drawn("Ann: plain words"), nullptr);
    EXPECT_NE(drawn("Players | Name / Position"), nullptr);
    EXPECT_NE(drawn("Ann  waiting for level"), nullptr);
    mp::sim::setKey(vk::tab, false);
    frames(1);
    ASSERT_NE(drawn("Bob: [Open / chat to read]"), nullptr);
    ASSERT_NE(drawn("Ann: plain words"), nullptr);
    EXPECT_FLOAT_EQ(drawn("Ann: plain words")->y, 0.685f);
    // The window started when the line arrived, not when it was first drawn.
    mp::platform::skipClock(16000);
    frames(1);
    EXPECT_EQ(drawn("Ann: plain words"), nullptr);
}

TEST_F(ShellTest, ChatPanelSendsOnceAndRefusesWithItsTitle) {
    admit(1, 1, {{1, "Ann"}});
    tap(vk::slash);
    ASSERT_TRUE(mp::sim::panelOpen());
    EXPECT_TRUE(mp::sim::windowShows("KORVA Chat"));
    const uint32_t created = mp::sim::windowsCreated();
    mp::openChatPanel(mp::sim::gameWindow());
    EXPECT_EQ(mp::sim::windowsCreated(), created) << "a second panel";

    // Enter with nothing typed: refused, the panel stays.
    tap(vk::enter);
    EXPECT_TRUE(mp::sim::windowShows(mp::menuText::chatRefused));
    ASSERT_TRUE(mp::sim::typeIntoFocus("hello"));
    tap(vk::enter);
    EXPECT_FALSE(mp::sim::panelOpen());
    EXPECT_STREQ(mp::network.outgoingChat.packet.text, "hello");

    // A second line before the room acknowledged the first: refused, text kept.
    tap(vk::slash);
    ASSERT_TRUE(mp::sim::typeIntoFocus("again"));
    tap(vk::enter);
    EXPECT_TRUE(mp::sim::panelOpen());
    EXPECT_TRUE(mp::sim::windowShows(mp::menuText::chatRefused));
    EXPECT_TRUE(mp::sim::windowShows("again"));
    tap(vk::escape);
    EXPECT_FALSE(mp::sim::panelOpen());
    EXPECT_STREQ(mp::network.outgoingChat.packet.text, "hello");

    // Acknowledged: a line of 143 accented letters is still over 143 bytes.
    mp::network.outgoingChat.packet.chatSequence = 0;
    tap(vk::slash);
    std::string accented;
    for (int i = 0; i < 143; ++i) accented += "\xC3\xA9";
    ASSERT_TRUE(mp::sim::typeIntoFocus(accented.c_str()));
    tap(vk::enter);
    EXPECT_TRUE(mp::sim::panelOpen());
    EXPECT_TRUE(mp::sim::windowShows(mp::menuText::chatRefused));
}

TEST_F(ShellTest, KeyboardBelongsToTheGameWindowOnly) {
    mp::sim::focusElsewhere();
    tap(vk::f7);
    EXPECT_FALSE(mp::opened);
    mp::sim::focusGame();
    tap(vk::f7);
    EXPECT_TRUE(mp::opened);
}

TEST_F(ShellTest, GuestsSpreadOverTheFirstLevelStartCell) {
    playLevel("A01_Escape_Asylum");
    ASSERT_EQ(mp::constructedPlayer, mp::sim::player()) << "the built local player is recorded";
    mp::sim::movePlayer(-44.77f, 2.0f, 9.3f);
    mp::World world{};
    world.token = 5;
    world.started = 1;
    world.map = 0;
    world.hostId = 10;
    const uint32_t ids[] = {11, 10, 12};
    for (int i = 0; i < 3; ++i) world.players[i].playerId = ids[i];
    mp::placeLocalPlayer(world, 12);
    float position[3];
    ASSERT_TRUE(mp::sim::playerPosition(position));
    EXPECT_NEAR(position[2], 9.3f + 1.35f + 0.85f, 1e-4);
    // Once per player: a second call leaves him where he is.
    mp::sim::movePlayer(-44.77f, 2.0f, 9.3f);
    mp::placeLocalPlayer(world, 12);
    ASSERT_TRUE(mp::sim::playerPosition(position));
    EXPECT_FLOAT_EQ(position[2], 9.3f);
    // The host never moves.
    world.token = 6;
    mp::placeLocalPlayer(world, 10);
    ASSERT_TRUE(mp::sim::playerPosition(position));
    EXPECT_FLOAT_EQ(position[2], 9.3f);
    EXPECT_EQ(mp::sim::pedPlacements(), 1u);
}

}  // namespace
