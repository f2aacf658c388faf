// The game's level list, its command line ("load level(NAME)") and the loading and leaving of levels.
#include <cstdio>
#include <cstring>

#include "sim/game/Furniture.h"
#include "sim/game/Layout.h"
#include "sim/game/Models.h"
#include "sim/game/SceneGame.h"
#include "sim/game/State.h"

namespace mp::sim {
namespace {

namespace L = layout;

// Names are written into the game's table in this order, so a name's position is its level index
// (the first is index 0); installLevelFiles makes one folder for each.
constexpr const char* levelList[] = {
    "A01_Escape_Asylum", "A02_The_Old_House", "A03_Neighbourhood", "A04_SM_Nightclub",  "A06_CIA_Trap",
    "A07_Tolerance_Zone", "A07_2Tolerance_Zone", "A08_Bonus_Stage", "A09_Burn",          "A10_Brothel",
    "A11_Medicine_Lab",  "A12_Plaza",          "A14_SugarFactory", "A15_Cemetery",      "A16_TV_Studio",
    "A17_Creepy_Farm",   "A18_Manor",
};

// Rows are levelNameSize (20) bytes apart, so index 3 lies at levelNames + 60.
Addr levelRow(uint32_t index) { return L::levelNames + L::levelNameSize * index; }

// Returns 0xFFFFFFFF, that is -1 as unsigned, when the name text is unreadable or not in the list.
uint32_t indexOf(const Call& call) {
    char name[64];
    if (!textArgument(call.args[0], name, sizeof(name))) return uint32_t(-1);
    return uint32_t(levelIndex(name));
}

// Every call is counted, but a quit is only requested while the local player word is non-zero.
uint32_t quit(const Call&) {
    ++game.quits;
    if (peek<uint32_t>(L::localPlayer)) game.quitRequested = true;
    return 0;
}

// Any non-zero argument records a fault. A quit only finishes when quit has requested one first.
uint32_t finish(const Call& call) {
    if (call.args[0] != 0) fault("finishQuit called with %u", call.args[0]);
    if (game.quitRequested) game.quitFinished = true;
    return 0;
}

// runCommand(0, view of the command line).
uint32_t command(const Call& call) {
    // The text's address is the second argument and its length the low 16 bits of the third.
    // Example: "load level(A09_Burn)" is 20 bytes, the 11-byte prefix is skipped, and the ')' at
    // offset 19 is replaced by a NUL, which leaves "A09_Burn".
    uint32_t length = call.args[2] & 0xFFFF;
    char line[256];
    // Lengths of 256 or more are rejected, so line[length] always has room for the terminator.
    if (length >= sizeof(line) || !call.args[1]) return 0;
    if (!load(call.args[1], line, length)) return 0;
    line[length] = 0;
    const char prefix[] = "load level(";
    size_t prefixLength = sizeof(prefix) - 1;
    if (std::strncmp(line, prefix, prefixLength) != 0 || length < prefixLength + 1 || line[length - 1] != ')') return 0;
    line[length - 1] = 0;
    int32_t index = levelIndex(line + prefixLength);
    if (index < 0) return 0;
    // Only recognised commands are counted; the level itself is loaded later by loadPendingLevel.
    ++game.commands;
    game.pendingLevel = index;
    return 0;
}

}  // namespace

// The argument counts (1, 0, 1, 3) match how each handler reads call.args.
void defineLevelRoutines() {
    defineRoutine(L::levelIndexOf, "level index lookup", CallShape::plainCall, 1, indexOf);
    defineRoutine(L::quitLevel, "quit level", CallShape::plainCall, 0, quit);
    defineRoutine(L::finishQuit, "finish quit", CallShape::plainCall, 1, finish);
    defineRoutine(L::runCommand, "command line", CallShape::plainCall, 3, command);
}

// Each row is zero-padded to 20 bytes and strncpy stops at 19, so every row keeps a NUL. The ready
// flag is written last, after the count and the current level of -1, which means none.
void createLevelList() {
    uint32_t count = 0;
    for (const char* name : levelList) {
        char row[L::levelNameSize] = {};
        std::strncpy(row, name, sizeof(row) - 1);
        patchRaw(levelRow(count++), row, sizeof(row));
    }
    poke<uint32_t>(L::levelCount, count);
    poke<int32_t>(L::currentLevel, -1);
    poke<uint32_t>(L::levelListReady, 1);
}

// The scan stops at the count and never goes past maxLevels (128). The buffer is one byte longer
// than a row, so a full 20-byte row still ends in a NUL.
int32_t levelIndex(const char* name) {
    uint32_t count = peek<uint32_t>(L::levelCount);
    for (uint32_t i = 0; i < count && i < L::maxLevels; ++i) {
        char row[L::levelNameSize + 1] = {};
        load(levelRow(i), row, L::levelNameSize);
        if (sameText(row, name)) return int32_t(i);
    }
    return -1;
}

// Only schedules the level, the same way the command line does; false for an unknown name.
bool requestLevel(const char* name) {
    int32_t index = levelIndex(name);
    if (index < 0) return false;
    game.pendingLevel = index;
    return true;
}

// Sets both flags at once without going through the finish routine, and only while a local player
// exists.
void quitToFrontend() {
    if (peek<uint32_t>(L::localPlayer)) {
        game.quitRequested = true;
        game.quitFinished = true;
    }
}

// Returns a static buffer that the next call overwrites; it is empty when the current level is -1
// or not below the count.
const char* runningLevel() {
    static char name[L::levelNameSize + 1];
    int32_t index = peek<int32_t>(L::currentLevel);
    name[0] = 0;
    if (index >= 0 && uint32_t(index) < peek<uint32_t>(L::levelCount)) load(levelRow(uint32_t(index)), name, L::levelNameSize);
    return name;
}

// An installed game holds each level's entity file; a folder that already has "levels" is left as
// it is (tests leave levels out that way).
void installLevelFiles() {
    // Nothing is done without a root folder. Each level gets its folder and a one-line entity
    // file, and a file that cannot be opened is skipped.
    if (game.root.empty()) return;
    std::error_code error;
    const std::filesystem::path levels = game.root / "levels";
    if (std::filesystem::exists(levels, error)) return;
    for (const char* name : levelList) {
        std::filesystem::create_directories(levels / name, error);
        std::FILE* file = std::fopen((levels / name / "entity_pc.inst").string().c_str(), "wb");
        if (file) {
            std::fputs("entities\n", file);
            std::fclose(file);
        }
    }
}

void setLevelListReady(bool ready) { poke<uint32_t>(L::levelListReady, ready ? 1 : 0); }
void setSequenceActive(bool active) { poke<uint32_t>(L::sequenceActive, active ? 1 : 0); }

// Same truncation to 19 characters as createLevelList, written whatever the page protection.
void renameLevel(uint32_t index, const char* name) {
    char row[L::levelNameSize] = {};
    std::strncpy(row, name, sizeof(row) - 1);
    patchRaw(levelRow(index), row, sizeof(row));
}

uint32_t levelCommandsRun() { return game.commands; }
uint32_t quitsRun() { return game.quits; }

// Clears the quit flags, the player word, the current level and the entity and hunter counts
// before the furniture and scene teardown.
void unloadLevel() {
    game.quitRequested = false;
    game.quitFinished = false;
    poke<uint32_t>(L::localPlayer, 0);
    poke<int32_t>(L::currentLevel, -1);
    game.entityCount = 0;
    game.hunterCount = 0;
    endLevelFurniture();
    clearSceneLevel();
}

// pendingLevel is reset to -1 before anything else. A level that is still loaded, shown by a
// non-zero player word, is unloaded first.
void loadPendingLevel() {
    int32_t index = game.pendingLevel;
    game.pendingLevel = -1;
    if (peek<uint32_t>(L::localPlayer)) unloadLevel();
    poke<int32_t>(L::currentLevel, index);
    beginLevelFurniture();

    // The player's model pair, then the player built from its description, then the level's entities.
    const uint32_t pairArgs[2] = {allocateText("GLOBAL/Danny_Ingame-DAsy_PC.tex"), allocateText("GLOBAL/Danny_Ingame.mdl")};
    // loadPair puts its own record into the loader context word, so the previous value is saved
    // here and put back afterwards.
    const uint32_t context = peek<uint32_t>(L::loaderContext);
    Outcome pair = callSite(L::playerModelCallSite, CallShape::thisCall, game.modelPair, pairArgs, 2);
    poke<uint32_t>(L::loaderContext, context);
    // With a zero result there is no clump; loadedPlayerClump finishes the pair through the game's
    // finish routine when it is not yet finished.
    Addr playerClump = pair.result ? loadedPlayerClump(game.modelPair) : 0;

    // A description of kind 527 (the local player) carrying the player clump; noteDescription
    // keeps it so lastDescription can report it.
    Addr description = allocateObject(L::description::size);
    poke<uint32_t>(description + L::description::kind, L::description::localPlayerKind);
    poke<uint32_t>(description + L::description::clump, playerClump);
    noteDescription(description);
    const uint32_t constructArgs[1] = {description};
    Outcome built = callSite(L::constructCallSite, CallShape::thisCall, game.pedFactory, constructArgs, 1);
    // The constructor's result is stored as the player even when it is 0, so a failed build leaves
    // no local player.
    poke<uint32_t>(L::localPlayer, built.result);
    if (built.result) registerEntity("player(player)", built.result);

    // The three entity-streaming call sites run in order after the player exists, and the hunters
    // follow them.
    for (Addr site : L::streamCallSites) callSite(site, CallShape::plainCall, 0, nullptr, 0);
    spawnLevelHunters(index);
    showPage("ingame");
}

}  // namespace mp::sim
