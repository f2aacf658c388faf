// korva-native.exe under 32-bit Wine: the real korva.asi in the game laid out at its own addresses,
// every call of the game checked by the processor's own stack and registers. Skipped, saying why,
// where Wine or the Windows build is missing; scripts/wine-native.sh runs it with both.
#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/ArchiveBuilder.h"
#include "support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int code = -1;
    std::string out;
};

// What the command prints on its standard output, or with errors on both.
Outcome capture(const std::string& command, bool errors = false) {
    Outcome run;
    FILE* pipe = popen((command + (errors ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
    const int status = pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string env(const char* name, const char* otherwise) {
    const char* value = std::getenv(name);
    return value && *value ? value : otherwise;
}

fs::path linuxBuild() { return env("KORVA_BUILD_DIR", "build/default"); }
fs::path windowsBuild() { return env("KORVA_WINDOWS_DIR", KORVA_SOURCE_DIR "/build/mingw"); }
std::string launcher() { return env("KORVA_LAUNCHER", "wine"); }

// A fresh game folder, removed with the fixture.
struct Folder {
    fs::path path;
    Folder() {
        char name[] = "/tmp/korva-native-test-XXXXXX";
        path = mkdtemp(name);
        fs::create_directory(path / "ModModels");
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// The transcript without the program's name and the game folder, which differ by design.
std::vector<std::string> transcript(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) line = line.substr(colon + 2);
        if (line.rfind("game folder ", 0) == 0) continue;
        lines.push_back(line);
    }
    return lines;
}

class NativeHost : public ::testing::Test {
protected:
    void SetUp() override {
        exe = windowsBuild() / "korva-native.exe";
        if (!fs::exists(exe) || !fs::exists(windowsBuild() / "korva.asi"))
            GTEST_SKIP() << "no " << exe << " with korva.asi beside it (cmake --preset mingw && cmake --build build/mingw --target korva-native)";
        if (capture(launcher() + " cmd /c exit").code != 0)
            GTEST_SKIP() << "no 32-bit Wine here (source the file ../shared/wine32/setup prints)";
    }

    Outcome native(const std::string& options) { return capture(launcher() + " " + exe.string() + " " + options); }
    Outcome emulated(const std::string& options) { return capture((linuxBuild() / "korva-sim").string() + " " + options); }

    fs::path exe;
};

TEST_F(NativeHost, FramesGiveTheSameTranscriptAsTheEmulatedGame) {
    Folder a, b;
    const Outcome sim = emulated("--root " + a.path.string() + " --frames 90");
    const Outcome exe = native("--root " + b.path.string() + " --frames 90");
    ASSERT_EQ(sim.code, 0) << sim.out;
    ASSERT_EQ(exe.code, 0) << exe.out;
    EXPECT_EQ(transcript(exe.out), transcript(sim.out)) << "native:\n" << exe.out << "emulated:\n" << sim.out;
    EXPECT_NE(exe.out.find("korva-native: plug-in installed"), std::string::npos) << exe.out;
}

TEST_F(NativeHost, TheRealPluginPlaysAWholeLevelWithoutAFault) {
    Folder a, b;
    const Outcome sim = emulated("--root " + a.path.string() + " --level A01_Escape_Asylum --frames 600");
    const Outcome exe = native("--root " + b.path.string() + " --level A01_Escape_Asylum --frames 600");
    ASSERT_EQ(sim.code, 0) << sim.out;
    EXPECT_EQ(exe.code, 0) << exe.out;
    EXPECT_EQ(transcript(exe.out), transcript(sim.out)) << "native:\n" << exe.out << "emulated:\n" << sim.out;
}

// One script in both engines: frontend pages, keys typed through each game's keyboard (the system's
// in the native game, so the real korva.asi reads them as a player's), a level from the game's menu,
// a walk and expectations on the game; both print the same lines.
TEST_F(NativeHost, AScriptPlaysTheSameInBothEngines) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "keys reach a native game's window only on a display (scripts/wine-native.sh starts Xvfb)";
    Folder a, b;
    // The same key pressed on consecutive lines counts each time (a press held down over a frame used
    // to swallow the next one), and Shift makes capitals.
    const std::string script = "page korva edit\n"
                               "press delete\n"
                               "type \"127.0.0.1:27920\"\n"
                               "wait 3 frames\n"
                               "expect text KORVA_ADDRESS \"127.0.0.1:27920\"\n"
                               "page korva nick\n"
                               "press backspace\npress backspace\npress backspace\n"
                               "press backspace\npress backspace\npress backspace\n"
                               "type \"ZedQ\"\n"
                               "wait 3 frames\n"
                               "expect text KORVA_NICK \"ZedQ\"\n"
                               "page main\n"
                               "level A01_Escape_Asylum\n"
                               "wait for level A01_Escape_Asylum within 5000 ms\n"
                               "walk 6 0 3\n"
                               "expect hunter guardA alive\n"
                               "expect no page korva\n"
                               "wait 20 frames\n"
                               "quit\n"
                               "note not reached\n";
    std::ofstream(a.path / "script") << script;
    std::ofstream(b.path / "script") << script;
    const Outcome sim = emulated("--root " + a.path.string() + " --script " + (a.path / "script").string());
    const Outcome exe = native("--root " + b.path.string() + " --script " + (b.path / "script").string());
    ASSERT_EQ(sim.code, 0) << sim.out;
    EXPECT_EQ(exe.code, 0) << exe.out;
    EXPECT_NE(exe.out.find("KORVA_ADDRESS = \"127.0.0.1:27920\""), std::string::npos) << exe.out;
    EXPECT_EQ(transcript(exe.out), transcript(sim.out)) << "native:\n" << exe.out << "emulated:\n" << sim.out;
}

// The print-outs of the plug-in's state: korva-native reads the loaded korva.asi's globals through
// its symbol table, korva-sim its own; the same lines but for the clock's readings.
TEST_F(NativeHost, ThePluginsStatePrintsTheSameInBothEngines) {
    Folder a, b;
    const std::string script = "level A01_Escape_Asylum\n"
                               "wait for level A01_Escape_Asylum within 5000 ms\n"
                               "wait 30 frames\n"
                               "furniture\n"
                               "hunters\n";
    std::ofstream(a.path / "script") << script;
    std::ofstream(b.path / "script") << script;
    const Outcome sim = emulated("--root " + a.path.string() + " --script " + (a.path / "script").string());
    const Outcome exe = native("--root " + b.path.string() + " --script " + (b.path / "script").string());
    ASSERT_EQ(sim.code, 0) << sim.out;
    EXPECT_EQ(exe.code, 0) << exe.out;
    auto unclocked = [](const std::string& out) {
        std::vector<std::string> lines = transcript(out);
        // korva-sim alone also lists every hunter ped of the level, tracked or not.
        std::erase_if(lines, [](const std::string& line) { return line.rfind("level hunter ", 0) == 0; });
        for (std::string& line : lines) line = std::regex_replace(line, std::regex(" ms [0-9]+"), " ms -");
        return lines;
    };
    for (const char* printed : {"room map 0", "lift height ", "checkpoint agreed ", "gate active ", "player model from ",
                                "traffic kinds sent"})
        EXPECT_NE(exe.out.find(printed), std::string::npos) << printed << "\n" << exe.out;
    EXPECT_EQ(unclocked(exe.out), unclocked(sim.out)) << "native:\n" << exe.out << "emulated:\n" << sim.out;
}

// The plug-in hands a Windows game the files of a model pair by absolute paths with a drive (the
// player's own avatar in the game folder, its texture unpacked under the system's temporary folder);
// the game's loader used to take them for paths inside the game folder, so no skin ever loaded there.
TEST_F(NativeHost, AModelPairNamedByAnAbsoluteWindowsPathLoads) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "a native game has its window, and so the keyboard, only on a display (scripts/wine-native.sh starts Xvfb)";
    // The player wears his avatar in a match: a room of his own (a Linux room server on a free port).
    Folder folder;
    const uint16_t port = mp::test::freeLoopbackPort();
    std::ofstream(folder.path / "KORVA.ini") << "[Client]\nNickname=Ann\nAvatar=KorvaOwn.mdl\nAutoJoin=1\nAddress=127.0.0.1\nPort="
                                             << port << "\n";
    mp::test::ModelSpec spec;
    spec.rootName = "KorvaOwn";
    for (int16_t i = 0; i < 64; ++i) spec.boneIds.push_back(int16_t(1000 + i));
    const std::vector<uint8_t> model = mp::test::buildModel(spec).bytes;
    const std::vector<uint8_t> texture = mp::test::compressTexture(mp::test::buildTexture().bytes);
    std::ofstream(folder.path / "ModModels" / "KorvaOwn.mdl", std::ios::binary)
        .write(reinterpret_cast<const char*>(model.data()), std::streamsize(model.size()));
    std::ofstream(folder.path / "ModModels" / "KorvaOwn.tex", std::ios::binary)
        .write(reinterpret_cast<const char*>(texture.data()), std::streamsize(texture.size()));
    std::ofstream(folder.path / "session") << "wait for joined within 30000 ms\n"
                                              "page korva maps\npage korva apply map\npage korva start\npage main\n"
                                              "wait for level A01_Escape_Asylum within 30000 ms\n"
                                              "wait 30 frames\n"
                                              "hunters\n";
    mp::test::ChildProcess server;
    ASSERT_TRUE(mp::test::spawnChild(server, (linuxBuild() / "KRVServer").string(), {"--port", std::to_string(port)}));
    const Outcome run = native("--root " + folder.path.string() + " --script " + (folder.path / "session").string());
    mp::test::stopChild(server);
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_NE(run.out.find("player model from \"Z:\\"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("KorvaOwn.mdl\" "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("could not load this model pair"), std::string::npos) << run.out;
}

// A game that names an avatar it cannot wear still plays the room's match in the game's own skin. A
// room that shares skins (a Linux room server on a free port) runs a match on map 9, started by a
// krvbot host; the game joins by AutoJoin and must enter that level as korva-sim does. The pairs:
// a model without the pelvis frame (refused by the archive check) and one whose skeleton lacks the
// player's first bone (refused when the player is built), each beside a valid texture.
TEST_F(NativeHost, AGameWithAnAvatarItCannotWearEntersTheMatchsLevel) {
    // A game makes the first start of a match only while its window has the keyboard (the
    // foreground window is the game's), and a native game has a window only on a display.
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "a native game has its window, and so the keyboard, only on a display (scripts/wine-native.sh starts Xvfb)";
    std::vector<int16_t> playerBones;
    for (int i = 0; i < 64; ++i)
        if (i % 17 != 16) playerBones.push_back(int16_t(1000 + i));
    mp::test::ModelSpec noPelvis;
    noPelvis.rootName = "KorvaNoPelvis";
    noPelvis.pelvis = false;
    noPelvis.boneIds = playerBones;
    mp::test::ModelSpec shortOne;
    shortOne.rootName = "KorvaShort";
    shortOne.boneIds.assign(playerBones.begin() + 1, playerBones.end());
    const struct {
        const char* name;
        mp::test::ModelSpec model;
    } cases[] = {{"NoPelvis.mdl", noPelvis}, {"Short.mdl", shortOne}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        const uint16_t port = mp::test::freeLoopbackPort();
        std::ofstream(folder.path / "KORVA.ini") << "[Client]\nNickname=Cid\nAvatar=" << c.name
                                                 << "\nAutoJoin=1\nAddress=127.0.0.1\nPort=" << port << "\n";
        const std::string stem = std::string(c.name).substr(0, std::strlen(c.name) - 4);
        const std::vector<uint8_t> model = mp::test::buildModel(c.model).bytes;
        const std::vector<uint8_t> texture = mp::test::compressTexture(mp::test::buildTexture().bytes);
        std::ofstream(folder.path / "ModModels" / c.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(model.data()), std::streamsize(model.size()));
        std::ofstream(folder.path / "ModModels" / (stem + ".tex"), std::ios::binary)
            .write(reinterpret_cast<const char*>(texture.data()), std::streamsize(texture.size()));
        std::ofstream(folder.path / "session") << "wait for joined within 60000 ms\n"
                                                  "wait for level A11_Medicine_Lab within 30000 ms\n"
                                                  "wait 30 frames\n"
                                                  "hunters\n";
        mp::test::ChildProcess server, host;
        ASSERT_TRUE(mp::test::spawnChild(server, (linuxBuild() / "KRVServer").string(),
                                         {"--lan", "--share", "--port", std::to_string(port)}));
        ASSERT_TRUE(mp::test::spawnChild(host, (linuxBuild() / "krvbot").string(),
                                         {"--name", "Ann", "--start", "9", "--walk", "127.0.0.1:" + std::to_string(port)}));
        const bool hosting = mp::test::waitForOutput(host, "Connected", 20000);
        const Outcome run = hosting ? native("--root " + folder.path.string() + " --script " + (folder.path / "session").string())
                                    : Outcome{};
        mp::test::stopChild(host);
        mp::test::stopChild(server);
        ASSERT_TRUE(hosting) << host.out << host.err;
        EXPECT_EQ(run.code, 0) << run.out;
        EXPECT_NE(run.out.find("player model from the game's own models"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("game fault"), std::string::npos) << run.out;
    }
}

// A room that dies under an AutoJoin game and comes back on the same port at once: after 8 s without
// a word from the room the session ends, AutoJoin joins again and the new room admits the game, within
// 15 s as in korva-sim. (What the game prints meanwhile is sampled once a frame: "Connection to the
// room lost" lasts one pass of the network worker and "Joining room" one handshake, so either may
// fall between two frames, natively as in korva-sim.)
TEST_F(NativeHost, AnAutoJoinGameJoinsTheRoomStartedAgainOnItsPort) {
    Folder folder;
    const uint16_t port = mp::test::freeLoopbackPort();
    std::ofstream(folder.path / "KORVA.ini") << "[Client]\nNickname=Bob\nAutoJoin=1\nAddress=127.0.0.1\nPort=" << port
                                             << "\n";
    std::ofstream(folder.path / "session") << "wait for joined within 90000 ms\nnote joined\nwait 3000 frames\n";
    mp::test::ChildProcess first, second, game;
    ASSERT_TRUE(mp::test::spawnChild(first, (linuxBuild() / "KRVServer").string(), {"--port", std::to_string(port)}));
    ASSERT_TRUE(mp::test::spawnChild(game, launcher(),
                                     {exe.string(), "--root", folder.path.string(), "--script", (folder.path / "session").string()},
                                     mp::test::ChildInput::devNull));
    const bool joined = mp::test::waitForOutput(game, "note joined", 120000);
    mp::test::stopChild(first);
    const bool restarted =
        joined && mp::test::spawnChild(second, (linuxBuild() / "KRVServer").string(), {"--port", std::to_string(port)});
    const bool admitted = restarted && mp::test::waitForOutput(second, "Joined: Bob", 15000);
    mp::test::stopChild(game);
    mp::test::stopChild(second);
    ASSERT_TRUE(joined) << game.out;
    EXPECT_TRUE(admitted) << "the game did not join the room started again\n" << game.out << "room:\n" << second.out;
    EXPECT_EQ(game.out.find("game fault"), std::string::npos) << game.out;
}

// A native game whose window does not have the keyboard (no display here, or another game's window in
// front on a shared one) reads no keys and makes no first start of a room's match: it says so, where a
// trial used to see it sit in the menu as if its avatar had kept it there.
TEST_F(NativeHost, AGameWhoseWindowLacksTheKeyboardSaysSo) {
    Folder folder;
    const Outcome run = capture("env -u DISPLAY " + launcher() + " " + exe.string() + " --root " + folder.path.string() +
                                " --frames 20", true);
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_NE(run.out.find("korva-native: the game's window does not have the keyboard: no keys reach the plug-in, and "
                           "it makes no first start of a room's match until it does"),
              std::string::npos)
        << run.out;
}

// Processes whose command line names text (a game folder): what is left of a game that did not end.
std::vector<int> processesNaming(const std::string& text) {
    std::vector<int> found;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (line.find(text) != std::string::npos) found.push_back(std::atoi(name.c_str()));
    }
    return found;
}

// korva-native.exe runs its copy in the game folder as a child and waits for it. A harness that ends
// the program by the id it started used to leave that game running, holding the harness's output
// open, so the harness waited forever: now the game ends with it, and the output closes.
TEST_F(NativeHost, EndingTheProgramByItsIdEndsTheGame) {
    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal == SIGKILL ? "SIGKILL" : "SIGTERM");
        Folder folder;
        mp::test::ChildProcess game;
        ASSERT_TRUE(mp::test::spawnChild(game, launcher(), {exe.string(), "--root", folder.path.string()},
                                         mp::test::ChildInput::devNull));
        ASSERT_TRUE(mp::test::waitForOutput(game, "korva-native: plug-in installed", 90000)) << game.out << game.err;
        ASSERT_EQ(kill(game.pid, signal), 0);
        mp::test::waitForExit(game, 30000);
        bool closed = false;
        for (int i = 0; i < 3000 && !closed; ++i) {
            mp::test::collectOutput(game);
            closed = game.stdoutPipe < 0 && game.stderrPipe < 0;
            if (!closed) usleep(10000);
        }
        const std::vector<int> left = processesNaming(folder.path.string());
        for (const int pid : left) kill(pid, SIGKILL);
        mp::test::stopChild(game);
        EXPECT_TRUE(closed) << "the game still holds the harness's output\n" << game.out;
        EXPECT_TRUE(left.empty()) << "the game still runs\n" << game.out;
    }
}

// Lines that act on korva.asi's own state or need the simulated desktop are refused before the game runs a
// frame, naming the line, with the exit code of a bad script line.
TEST_F(NativeHost, LinesTheNativeGameCannotPlayAreRefusedNamingTheLine) {
    const struct {
        const char* line;
        const char* named;
    } cases[] = {
        {"skip 100 ms", "\"skip\" needs the plug-in's own state"},
        {"execute guardA", "\"execute\" needs the plug-in's own state"},
        {"clipboard \"x\"", "\"clipboard\" needs the simulated desktop"},
        {"wait for panel-open within 100 ms", "expectation \"panel-open\" needs the simulated desktop"},
    };
    Folder folder;
    for (const auto& c : cases) {
        const Outcome run = capture(launcher() + " " + exe.string() + " --root " + folder.path.string() +
                                    " --do 'wait 2 frames' --do '" + c.line + "'", true);
        EXPECT_EQ(run.code, 2) << c.line << "\n" << run.out;
        EXPECT_NE(run.out.find(std::string("bad script line --do:2: ") + c.named), std::string::npos) << run.out;
    }
}

// Each check runs in a process of its own: the plug-in installs once per process.
TEST_F(NativeHost, ChecksWithTheRealPluginHold) {
    const struct {
        const char* check;
        const char* plugin;  // what the plug-in says of the game
    } cases[] = {
        {"install", "plug-in installed"},        // every row patched, the guard block execute-read
        {"wrong-build", "plug-in inert"},        // another time stamp: nothing patched, frames run
        {"protected-site", "plug-in inert"},     // the frame site cannot be opened: no patch but the guard
        {"frame", "plug-in installed"},          // the hook returns what the original returns
        {"brain", "plug-in installed"},          // the guard block skips a null brain, runs a real one
        {"bones128", "plug-in installed"},       // a 128-bone player through the level
        {"sites", "plug-in installed"},          // every patched site run from its own call
    };
    for (const auto& c : cases) {
        Folder folder;
        const Outcome run = native("--root " + folder.path.string() + " --check " + c.check);
        EXPECT_EQ(run.code, 0) << c.check << "\n" << run.out;
        EXPECT_NE(run.out.find(std::string("korva-native: ") + c.plugin), std::string::npos) << c.check << "\n" << run.out;
        EXPECT_NE(run.out.find(std::string("check ") + c.check + ": held"), std::string::npos) << run.out;
        // An inert plug-in starts no worker: its KORVA.log line is written at once.
        if (std::string(c.plugin) == "plug-in inert") {
            std::ifstream log(folder.path / "KORVA.log");
            std::string first;
            std::getline(log, first);
            EXPECT_NE(first.find(" started; game check failed (unsupported or modified game);"), std::string::npos)
                << c.check << ": " << first;
        }
    }
}

// In a room the plug-in follows the name pointer of each checkpoint the game saves; one that names
// unmapped memory is left alone (the game still saves), not an access violation in korva.asi. The
// game joins a room of its own (a Linux room server on a free port) and starts the level as its host.
TEST_F(NativeHost, AHostPointerToUnmappedMemoryLeavesThePluginInert) {
    Folder folder;
    const uint16_t port = mp::test::freeLoopbackPort();
    std::ofstream(folder.path / "KORVA.ini") << "[Client]\nNickname=Ann\nAutoJoin=1\nAddress=127.0.0.1\nPort=" << port
                                             << "\n";
    mp::test::ChildProcess server;
    ASSERT_TRUE(mp::test::spawnChild(server, (linuxBuild() / "KRVServer").string(), {"--port", std::to_string(port)}));
    const Outcome run = native("--root " + folder.path.string() + " --check unmapped-pointer");
    mp::test::stopChild(server);
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_NE(run.out.find("check unmapped-pointer: held"), std::string::npos) << run.out;
}

// What the native engine itself must catch: each is a game fault with its address, exit code 3.
TEST_F(NativeHost, FaultsAreReportedWithTheirAddressAndEndTheRun) {
    const struct {
        const char* check;
        const char* fault;
    } cases[] = {
        {"fault-target", "call of 0x00401234, which nothing answers"},
        {"fault-stack", "call of 0x0042C190 (hunter brain lookup) as a plain call with 1 arguments: the stack moved by 4 bytes, not 0"},
        {"fault-registers", "changed EBX from 0x5EB0B0B1 to 0x00000001"},
        {"fault-access", "access violation: write at 0x00401000"},
    };
    for (const auto& c : cases) {
        Folder folder;
        const Outcome run = native("--root " + folder.path.string() + " --check " + c.check);
        EXPECT_EQ(run.code, 3) << c.check << "\n" << run.out;
        EXPECT_NE(run.out.find(std::string("korva-native: game fault: ")), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(c.fault), std::string::npos) << c.check << "\n" << run.out;
    }
}

// The crash reports the real plug-in writes when the game meets a fault nothing handles: once in the
// game's own code, with nothing of KORVA's on the stack, and once inside a call the plug-in made
// while hosting a room in the first level. Each report names the fault where the native host's own
// fault report (which still follows, exit code 3: the fault was handed on) puts it, as the module
// and offset its module list gives, and ends with the room and the tail of KORVA.log. Six older
// reports in the folder are thinned out to four at the start, so five remain with the new one.
TEST_F(NativeHost, CrashReportsSayWhereTheFaultWasAndWhetherKorvaWasOnTheStack) {
    const struct {
        const char* check;
        bool inRoom;
        const char* place;   // after the instruction address on the report's Fault line
        const char* touched;
        const char* onStack;
        const char* room;
    } cases[] = {
        {"crash-game", false, " = korva-native-host.dll+0x", "Write of address 0x00401000", "KORVA on the stack: no",
         "Room: not connected, -, 0 players, level none"},
        {"crash-plugin", true, " (the game's own code)", "Write of address 0x00000010", "KORVA on the stack: yes (korva.asi+0x",
         "Room: connected, host, 1 players, level A01_Escape_Asylum"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.check);
        Folder folder;
        for (int i = 1; i <= 6; ++i) {
            const std::string stem = "KORVA-crash-2020010" + std::to_string(i) + "-120000";
            std::ofstream(folder.path / (stem + ".txt")) << "old report\n";
            std::ofstream(folder.path / (stem + ".dmp")) << "old dump\n";
        }
        mp::test::ChildProcess server;
        if (c.inRoom) {
            const uint16_t port = mp::test::freeLoopbackPort();
            std::ofstream(folder.path / "KORVA.ini") << "[Client]\nNickname=Ann\nAutoJoin=1\nAddress=127.0.0.1\nPort=" << port << "\n";
            ASSERT_TRUE(mp::test::spawnChild(server, (linuxBuild() / "KRVServer").string(), {"--port", std::to_string(port)}));
        }
        const Outcome run = native("--root " + folder.path.string() + " --check " + c.check);
        if (c.inRoom) mp::test::stopChild(server);
        EXPECT_EQ(run.code, 3) << run.out;
        std::smatch fault;
        ASSERT_TRUE(std::regex_search(run.out, fault, std::regex("game fault: access violation: write at (0x[0-9A-F]{8}) "
                                                                  "\\(instruction at (0x[0-9A-F]{8})\\)")))
            << run.out;
        const std::string instruction = fault[2];

        std::vector<fs::path> reports;
        for (const auto& entry : fs::directory_iterator(folder.path)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("KORVA-crash-", 0) == 0 && entry.path().extension() == ".txt") reports.push_back(entry.path());
        }
        std::sort(reports.begin(), reports.end());
        ASSERT_EQ(reports.size(), 5u) << "four old reports and the new one";
        EXPECT_FALSE(fs::exists(folder.path / "KORVA-crash-20200102-120000.txt"));
        EXPECT_FALSE(fs::exists(folder.path / "KORVA-crash-20200102-120000.dmp")) << "a report's dump goes with it";
        EXPECT_TRUE(fs::exists(folder.path / "KORVA-crash-20200103-120000.txt"));
        EXPECT_TRUE(std::regex_match(reports.back().filename().string(), std::regex("KORVA-crash-\\d{8}-\\d{6}\\.txt")))
            << reports.back();
        std::ifstream in(reports.back());
        const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

        EXPECT_NE(report.find("Plug-in: korva.asi 1.0 pre-release, build "), std::string::npos) << report;
        const std::string faultLine = "Fault: access violation (code 0xC0000005) at " + instruction + c.place;
        const size_t at = report.find(faultLine);
        ASSERT_NE(at, std::string::npos) << faultLine << "\n" << report;
        if (c.inRoom) {
            EXPECT_EQ(instruction, "0x005623F0") << "the frontend page test's entry";
        } else {
            // module+offset is the instruction: the module's base in the list plus the offset.
            const unsigned long offset = std::stoul(report.substr(at + faultLine.size(), 6), nullptr, 16);
            std::smatch module;
            ASSERT_TRUE(std::regex_search(report, module, std::regex("(0x[0-9A-F]{8}) 0x[0-9A-F]{8} korva-native-host\\.dll")))
                << report;
            EXPECT_EQ(std::stoul(module[1].str(), nullptr, 16) + offset, std::stoul(instruction, nullptr, 16)) << report;
        }
        EXPECT_NE(report.find(c.touched), std::string::npos) << report;
        EXPECT_NE(report.find(c.onStack), std::string::npos) << report;
        EXPECT_NE(report.find("EIP=" + instruction), std::string::npos) << report;
        const size_t stackFrom = report.find("Stack (top 64 words):\r\n");
        const size_t stackTo = report.find("\r\n\r\nModules:");
        ASSERT_TRUE(stackFrom != std::string::npos && stackTo != std::string::npos && stackFrom < stackTo) << report;
        const std::string stack = report.substr(stackFrom, stackTo - stackFrom);
        const size_t stackWords = size_t(std::count(stack.begin(), stack.end(), '\n'));
        EXPECT_EQ(stackWords, 64u) << "a line per word\n" << report;
        EXPECT_TRUE(std::regex_search(report, std::regex("\r\n0x[0-9A-F]{8} 0x[0-9A-F]{8} korva\\.asi\r\n"))) << report;
        EXPECT_NE(report.find(c.room), std::string::npos) << report;
        const size_t tail = report.find("Last lines of KORVA.log:\r\n");
        ASSERT_NE(tail, std::string::npos) << report;
        EXPECT_NE(report.find(" started; game check passed;", tail), std::string::npos) << report;
        if (c.inRoom) {
            EXPECT_NE(report.find(" Joined the room at 127.0.0.1:", tail), std::string::npos) << report;
            EXPECT_NE(report.find(" Match started: level A01_Escape_Asylum", tail), std::string::npos) << report;
        }
        // Where the system writes a minidump, it is one; where it cannot, none is left half made.
        fs::path dump = reports.back();
        dump.replace_extension(".dmp");
        if (fs::exists(dump)) {
            std::ifstream bytes(dump, std::ios::binary);
            char magic[4] = {};
            bytes.read(magic, 4);
            EXPECT_EQ(std::string(magic, 4), "MDMP");
        }
    }
}

// A co-op session with one native player: Ann (korva-sim) hosts from her menu, which starts the
// room server beside her game on UDP 27920, and starts the story; Bob's native game joins by
// AutoJoin, starts the level as the room says, and plays in it (Ann sees his replica) to the end.
TEST_F(NativeHost, ANativeGuestJoinsAndPlaysTheSessionAnEmulatedHostStarts) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "a native game has its window, and so the keyboard, only on a display (scripts/wine-native.sh starts Xvfb)";
    // The host's room always listens on UDP 27920: one session on this machine at a time.
    const int lock = open("/tmp/korva-udp27920.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    struct Unlock {
        int fd;
        ~Unlock() { close(fd); }
    } unlock{lock};

    Folder ann, bob;
    std::ofstream(ann.path / "KORVA.ini") << "[Client]\nNickname=Ann\n";
    std::ofstream(bob.path / "KORVA.ini") << "[Client]\nNickname=Bob\nAutoJoin=1\nAddress=127.0.0.1\nPort=27920\n";
    fs::create_symlink(fs::absolute(linuxBuild() / "KRVServer"), ann.path / "KRVServer");
    std::ofstream(ann.path / "session") << "page korva host\n"
                                            "wait for joined within 30000 ms\n"
                                            "note hosting\n"
                                            "wait for players 2 within 90000 ms\n"
                                            "page korva maps\npage korva apply map\npage korva start\npage main\n"
                                            "wait for level A01_Escape_Asylum within 30000 ms\n"
                                            "path 6 3 10 6 12 9\n"
                                            "wait 600 frames\n"
                                            "hunters\n"
                                            "expect players 2\nexpect member \"Bob\"\n";
    mp::test::ChildProcess host, guest;
    ASSERT_TRUE(mp::test::spawnChild(host, (linuxBuild() / "korva-sim").string(),
                                     {"--root", ann.path.string(), "--script", (ann.path / "session").string()}));
    ASSERT_TRUE(mp::test::waitForOutput(host, "note hosting", 60000)) << host.out;
    ASSERT_TRUE(mp::test::spawnChild(guest, launcher(),
                                     {exe.string(), "--root", bob.path.string(), "--frames", "3600"},
                                     mp::test::ChildInput::devNull));
    const int hostCode = mp::test::waitForExit(host, 240000);
    const int guestCode = mp::test::waitForExit(guest, 240000);
    mp::test::stopChild(host);
    mp::test::stopChild(guest);
    EXPECT_EQ(hostCode, 0) << host.out;
    EXPECT_NE(host.out.find("replica of player 2"), std::string::npos) << host.out;
    EXPECT_EQ(guestCode, 0) << guest.out;
    EXPECT_NE(guest.out.find("korva-native: 3600 frames, level \"A01_Escape_Asylum\""), std::string::npos) << guest.out;
    EXPECT_EQ(guest.out.find("game fault"), std::string::npos) << guest.out;
}

// Where a hunter of the level stands in each "hunters" print-out of a game's output.
std::vector<std::string> hunterPlaces(const std::string& out, const std::string& hunter) {
    std::vector<std::string> places;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find(" " + hunter + " at ");
        if (line.rfind("korva-sim: hunter ", 0) != 0 || at == std::string::npos) continue;
        const size_t from = at + hunter.size() + 5;
        places.push_back(line.substr(from, line.find(" health", from) - from));
    }
    return places;
}

// The native game as the room's host: Ann (korva-native) hosts from her menu, so her game starts
// KRVServer.exe beside it on UDP 27920, and starts the story once Bob (korva-sim) has joined by
// AutoJoin. Her korva.asi runs the level's hunters for the room: Bob sees them move by her samples,
// and her own player walk as her replica; Ann sees Bob in the room. Neither game faults.
// Ann looks for Bob while he plays, not at her end: he quits after his 420 frames and the room keeps a
// quiet member only 8 s, so a check after her 900 frames raced his timeout and failed on a slow host.
TEST_F(NativeHost, ANativeHostStartsItsRoomFromItsMenuAndAnEmulatedGuestPlaysInIt) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "a native game has its window, and so the keyboard, only on a display (scripts/wine-native.sh starts Xvfb)";
    if (!fs::exists(windowsBuild() / "KRVServer.exe"))
        GTEST_SKIP() << "no KRVServer.exe in " << windowsBuild() << " (cmake --build build/mingw --target KRVServer)";
    const int lock = open("/tmp/korva-udp27920.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    struct Unlock {
        int fd;
        ~Unlock() { close(fd); }
    } unlock{lock};

    Folder ann, bob;
    std::ofstream(ann.path / "KORVA.ini") << "[Client]\nNickname=Ann\n";
    std::ofstream(bob.path / "KORVA.ini") << "[Client]\nNickname=Bob\nAutoJoin=1\nAddress=127.0.0.1\nPort=27920\n";
    fs::copy_file(windowsBuild() / "KRVServer.exe", ann.path / "KRVServer.exe");
    std::ofstream(ann.path / "session") << "page korva host\n"
                                            "wait for joined within 60000 ms\n"
                                            "note hosting\n"
                                            "wait for players 2 within 120000 ms\n"
                                            "page korva maps\npage korva apply map\npage korva start\npage main\n"
                                            "wait for level A01_Escape_Asylum within 30000 ms\n"
                                            "path 6 3 10 6 12 9\n"
                                            "wait 120 frames\n"
                                            "expect players 2\nexpect member \"Bob\"\nexpect host \"Ann\"\n"
                                            "wait 780 frames\n";
    std::ofstream(bob.path / "session") << "wait for joined within 120000 ms\n"
                                            "wait for level A01_Escape_Asylum within 60000 ms\n"
                                            "wait 120 frames\n"
                                            "hunters\n"
                                            "wait 300 frames\n"
                                            "hunters\n"
                                            "expect players 2\nexpect host \"Ann\"\n";
    mp::test::ChildProcess host, guest;
    ASSERT_TRUE(mp::test::spawnChild(host, launcher(),
                                     {exe.string(), "--root", ann.path.string(), "--script", (ann.path / "session").string()},
                                     mp::test::ChildInput::devNull));
    ASSERT_TRUE(mp::test::waitForOutput(host, "note hosting", 90000)) << host.out;
    ASSERT_TRUE(mp::test::spawnChild(guest, (linuxBuild() / "korva-sim").string(),
                                     {"--root", bob.path.string(), "--script", (bob.path / "session").string()}));
    const int guestCode = mp::test::waitForExit(guest, 240000);
    const int hostCode = mp::test::waitForExit(host, 240000);
    mp::test::stopChild(host);
    mp::test::stopChild(guest);
    EXPECT_EQ(hostCode, 0) << host.out;
    EXPECT_EQ(host.out.find("game fault"), std::string::npos) << host.out;
    EXPECT_EQ(guestCode, 0) << guest.out;
    EXPECT_NE(guest.out.find("replica of player 1"), std::string::npos) << guest.out;
    const std::vector<std::string> places = hunterPlaces(guest.out, "guardA(hunter)");
    ASSERT_GE(places.size(), 2u) << guest.out;
    EXPECT_NE(places.front(), places.back()) << "the host's hunter stood still in the guest's game\n" << guest.out;
}

}  // namespace
