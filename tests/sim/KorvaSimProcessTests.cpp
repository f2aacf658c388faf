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

TEST(KorvaSim, OptionsAndRefusals) {
    struct Case {
        const char* arguments;
        int code;
        const char* line;
    };
    const Case cases[] = {
        {"--help", 0, "usage: korva-sim [--root DIR] [--frames N] [--level NAME]"},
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
