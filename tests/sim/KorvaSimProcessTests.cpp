// korva-sim as a user runs it: its options, its install line and its exit codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "client/GameFixture.h"

namespace {

struct Outcome {
    int code;
    std::string output;
};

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
    return Outcome{status == -1 ? -1 : (status >> 8) & 0xFF, text.str()};
}

bool has(const Outcome& run, const std::string& line) { return run.output.find(line) != std::string::npos; }

TEST(KorvaSim, RunsFramesWithThePluginInstalled) {
    const auto root = korvatest::freshFolder("korva-sim-root");
    korvatest::writeFile(root / "KORVA.ini", "[Client]\nNickname=Tester\n");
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
        SCOPED_TRACE(c.arguments);
        const Outcome run = korvaSim(c.arguments);
        EXPECT_EQ(run.code, c.code) << run.output;
        EXPECT_TRUE(has(run, c.line)) << run.output;
    }
}

}  // namespace
