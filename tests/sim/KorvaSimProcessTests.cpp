// korva-sim as a user runs it: its options, its install line and its exit codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "client/GameFixture.h"

namespace {

// code is the program's exit status, or -1 when the shell command could not be run at all.
struct Outcome {
    int code;
    std::string output;
};

// Runs korva-sim through the shell from KORVA_BUILD_DIR, or the current folder when unset, with
// stdout and stderr both sent to a log in a fresh folder that is read and then removed; the
// program and log paths are single-quoted, but arguments pass unquoted, so callers quote their own
// paths.
Outcome korvaSim(const std::string& arguments) {
    const char* build = std::getenv("KORVA_BUILD_DIR");
    const std::filesystem::path program = std::filesystem::path(build ? build : ".") / "korva-sim";
    const std::filesystem::path folder = korvatest::freshFolder("korva-sim-run");
    const std::filesystem::path log = folder / "output.txt";
    const std::string command = "'" + program.string() + "' " + arguments + " >'" + log.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove_all(folder);
    // system returns a wait status whose exit code sits in bits 8 to 15: an exit of 2 comes back
    // as 0x200 and gives 2.
    return Outcome{status == -1 ? -1 : (status >> 8) & 0xFF, text.str()};
}

// A substring match, so an expected line may be any part of the output, with or without its
// newline.
bool has(const Outcome& run, const std::string& line) { return run.output.find(line) != std::string::npos; }

TEST(KorvaSim, RunsFramesWithThePluginInstalled) {
    const auto root = korvatest::freshFolder("korva-sim-root");
    korvatest::writeFile(root / "KORVA.ini", "[Client]\nNickname=Tester\n");
    // The level is given in lower case; the report below must show the canonical "A12_Plaza".
    const Outcome run = korvaSim("--root '" + root.string() + "' --frames 3 --level a12_plaza");
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_TRUE(has(run, "korva-sim: plug-in installed\n")) << run.output;
    EXPECT_TRUE(has(run, "korva-sim: 3 frames, level \"A12_Plaza\"\n")) << run.output;
    std::filesystem::remove_all(root);
}

TEST(KorvaSim, StaysInertWhenTheConfigurationCannotBeFound) {
    const auto root = korvatest::freshFolder("korva-sim-root");
    auto deep = root;
    while (deep.native().size() < 252) deep /= "folder";
    std::filesystem::create_directories(deep);
    const Outcome run = korvaSim("--root '" + deep.string() + "' --frames 2");
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_TRUE(has(run, "korva-sim: plug-in inert: [KORVA] Unsupported or modified game render call.\n")) << run.output;
    std::filesystem::remove_all(root);
}

TEST(KorvaSim, ScriptFileWithTraceAndFailedExpectation) {
    const auto folder = korvatest::freshFolder("korva-sim-script");
    korvatest::writeFile(folder / "play.txt",
                         "# the overlay opens and closes\n"
                         "press f7\n"
                         "expect overlay \"Search LAN\"\n"
                         "press down\n"
                         "press escape\n"
                         "expect no overlay \"Search LAN\"\n"
                         "expect overlay \"F7 - Multiplayer\"\n"
                         "expect status \"Searching LAN\"\n");
    const Outcome run = korvaSim("--script '" + (folder / "play.txt").string() + "' --trace '" +
                                 (folder / "trace.json").string() + "'");
    EXPECT_EQ(run.code, 1) << run.output;
    EXPECT_TRUE(has(run, "korva-sim: overlay + \"Search LAN\"")) << run.output;
    EXPECT_TRUE(has(run, "korva-sim: overlay - \"Search LAN\"")) << run.output;
    EXPECT_TRUE(has(run, "play.txt:8 did not hold: expect status \"Searching LAN\" (seen: Disconnected)")) << run.output;
    std::ifstream trace(folder / "trace.json");
    std::stringstream lines;
    lines << trace.rdbuf();
    EXPECT_NE(lines.str().find("{\"frame\":1,"), std::string::npos) << lines.str();
    EXPECT_NE(lines.str().find("\"event\":\"overlay\",\"text\":\"Join discovered server\",\"shown\":true,\"y\":0.357,\"selected\":false"),
              std::string::npos) << lines.str();
    EXPECT_NE(lines.str().find("\"event\":\"expect\",\"line\":8,\"held\":false"), std::string::npos) << lines.str();
    std::filesystem::remove_all(folder);
}

TEST(KorvaSim, OptionsAndRefusals) {
    struct Case {
        const char* arguments;
        int code;
        const char* line;
    };
    // Exit code 2 marks arguments or script lines rejected before running, 1 a run whose
    // expectation or request failed, and 0 success; --help appears twice to check two separate
    // lines of one help text.
    const Case cases[] = {
        {"--help", 0, "usage: korva-sim [--root DIR] [--frames N] [--level NAME]"},
        {"--help", 0, "wait N frames | wait N ms | wait for EXPECTATION [within N ms]"},
        {"--do 'press f9'", 2, "bad script line --do:1: unknown key \"f9\""},
        {"--do 'note fine' --do 'wait 3 hours'", 2, "bad script line --do:2: wait takes N frames, N ms or for"},
        {"--do 'expect status \"Disconnected\" extra'", 2, "bad script line --do:1: \"status\" takes 1 argument(s)"},
        {"--do 'type \"open'", 2, "unterminated quote"},
        {"--do 'expect page main' --do 'expect text KORVA_NICK \"x\"'", 1,
         "line --do:2 did not hold: expect text KORVA_NICK \"x\" (seen: )"},
        {"--do 'page korva nick' --do 'wait 2 frames' --do 'expect text KORVA_NICK \"Player\"'", 0,
         "korva-sim: text KORVA_NICK = \"Player\""},
        {"--script /nonexistent/script", 2, "cannot read script /nonexistent/script"},
        {"--frames 1", 0, "korva-sim: plug-in installed"},
        {"--frames two", 2, "--frames needs a number"},
        {"--frames -1", 2, "--frames needs a number"},
        {"--level A99_Nowhere --frames 1", 2, "unknown level A99_Nowhere"},
        {"--root /nonexistent/korva --frames 1", 1, "is not a folder"},
        {"--bogus", 2, "unknown option --bogus"},
    };
    for (const Case& c : cases) {
        // Tags any failure in this iteration with the arguments that produced it.
        SCOPED_TRACE(c.arguments);
        const Outcome run = korvaSim(c.arguments);
        EXPECT_EQ(run.code, c.code) << run.output;
        EXPECT_TRUE(has(run, c.line)) << run.output;
    }
}

// The lines that fight, make noise and look at doors, objects and hunters, each in a game of its own.
TEST(KorvaSim, FightAndFurnitureLines) {
    struct Case {
        const char* arguments;
        int code;
        const char* line;
    };
    // Prefixed to each case not starting with "--": it loads A01_Escape_Asylum and waits until
    // that level is running.
    const std::string level = "--do 'level A01_Escape_Asylum' --do 'wait for level A01_Escape_Asylum' ";
    const Case cases[] = {
        {"--help", 0, "execute HUNTER [sever]"},
        {"--help", 0, "door NAME open|closed"},
        {"--do 'attack guardA spoon'", 2, "bad script line --do:1: attack takes knife or weapon"},
        {"--do 'note x' --do 'execute guardA slowly'", 2, "bad script line --do:2: execute takes a hunter name"},
        {"--do 'execute guardA sever pace 0'", 2, "bad script line --do:1: execute takes a hunter name"},
        {"--do 'execute guardA kind 4'", 2, "bad script line --do:1: execute takes a hunter name"},
        {"--do 'noise 256'", 2, "bad script line --do:1: noise takes a kind 0-255"},
        {"--do 'fire guardB -5'", 2, "bad script line --do:1: fire needs a name and a damage amount"},
        {"--do 'expect door asylum_store_door(SD) ajar'", 2, "bad script line --do:1: door takes open or closed"},
        {"--do 'expect no hunter guardA undead'", 2, "bad script line --do:1: hunter takes alive or dead"},
        {"--do 'attack guardZ knife'", 1, "no hunter named \"guardZ\" in this level"},
        {"hunters|attack guardA knife", 0,
         "korva-sim: applied damage on guardA(hunter) by player(player) a 3 b 0 values 35.000"},
        {"hunters|attack guardA weapon|expect hunter guardA alive", 0,
         "korva-sim: applied damage on guardA(hunter) by player(player) a 1 b 0 values 20.000"},
        {"hunters|execute guardB sever|expect hunter guardB dead", 0,
         "korva-sim: applied head sever on guardB(hunter)"},
        {"hunters|execute guardC pace 1|expect hunter guardC dead", 0, "korva-sim: applied head burst on guardC(hunter)"},
        {"hunters|execute guardC kind 3 pace 1|expect hunter guardC dead", 0,
         "korva-sim: applied head burst on guardC(hunter)"},
        {"execute guardB|expect hunter guardB alive", 1, "did not hold: expect hunter guardB alive (seen: health"},
        {"hunters|noise 4", 0, "korva-sim: applied noise on player(player) by - a 4"},
        {"hunters|fire guardC 12.5", 0,
         "korva-sim: applied damage on guardC(hunter) by player(player) a 1 b 0 values 12.500"},
        {"fire Nobody 10", 1, "no replica of a member or hunter named \"Nobody\""},
        {"expect door asylum_store_door(SD) closed|use asylum_store_door(SD)|wait 3 frames|"
         "expect door asylum_store_door(SD) open|expect level A01_Escape_Asylum",
         0, "frames, level \"A01_Escape_Asylum\""},
        {"use asylum_generator_switch|expect object asylum_generator_switch off", 1,
         "did not hold: expect object asylum_generator_switch off (seen: on)"},
        {"expect door asylum_store_door(SD) open", 1, "(seen: closed (state 0))"},
        {"expect door nowhere(SD) closed", 1, "(seen: <no such door>)"},
        {"--do 'spawn 0'", 2, "bad script line --do:1: spawn needs a number of hunters from 1 to 120"},
        {"--do 'spawn 2'", 1, "did not hold: spawn 2 (no level is running)"},
        {"spawn 5|wait 3 frames|hunters", 0, "korva-sim: level hunter extra04(hunter) at "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        std::string arguments = c.arguments;
        // Lines split at | run in a level; cases starting with -- stand as they are.
        if (arguments.rfind("--", 0) != 0) {
            std::string lines = level;
            std::stringstream parts(arguments);
            for (std::string part; std::getline(parts, part, '|');) lines += "--do '" + part + "' ";
            arguments = lines;
        }
        const Outcome run = korvaSim(arguments);
        EXPECT_EQ(run.code, c.code) << run.output;
        EXPECT_TRUE(has(run, c.line)) << run.output;
    }
}

}  // namespace
