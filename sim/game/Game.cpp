/*
 * Boots the simulated game and runs its frames, and keeps its keyboard state. boot resets memory,
 * routines and state before building the image and defining each group of routines, then opens the
 * frontend's "main" page. runFrame handles quits and pending level loads, prepares the level's
 * furniture, pumps messages on the system side and calls the frontend's frame code through its
 * call sites. Only when a local player exists does it run the player, executions, AI and level
 * furniture.
 */
#include <atomic>
#include <cstring>

#include "platform/Text.h"
#include "sim/game/Desktop.h"
#include "sim/game/Furniture.h"
#include "sim/game/Image.h"
#include "sim/game/Layout.h"
#include "sim/game/SceneGame.h"
#include "sim/game/State.h"
#include "sim/game/Work.h"

namespace mp::sim {

GameState game;

namespace {
namespace L = layout;
}

bool sameText(const char* a, const char* b) { return platform::sameIgnoringCase(a, b); }

// A null address faults and leaves out empty, so callers can print it anyway.
bool textArgument(Addr at, char* out, uint32_t capacity) {
    if (!at) {
        fault("null text handed to the game");
        out[0] = 0;
        return false;
    }
    return readText(at, out, capacity);
}

// Any step after buildImage may fault without returning; the final faulted() check reports those
// failures.
bool boot(const std::filesystem::path& root) {
    resetMemory();
    clearRoutines();
    game = GameState{};
    game.root = root;
    game.reportedBase = L::imageBase;
    // −1 means no level is waiting to load and no page is shown yet.
    game.pendingLevel = -1;
    game.activePage = -1;
    game.playerBones = 64;
    if (!buildImage()) return false;
    defineFrontendRoutines();
    defineLevelRoutines();
    definePedRoutines();
    defineOtherRoutines();
    defineDrawingRoutines();
    resetDesktop();
    clearDrawnLines();
    installLevelFiles();
    createFrontend();
    createLevelList();
    game.aiSystem = allocateObject(0x40);
    game.pedFactory = allocateObject(0x40);
    game.modelPair = allocateObject(0x40);
    bootSceneGame();
    defineFurnitureRoutines();
    showPage("main");
    return !faulted();
}

const std::filesystem::path& installFolder() { return game.root; }
std::filesystem::path executablePath() { return game.root / "game.exe"; }
Addr reportedImageBase() { return game.reportedBase; }
void setReportedImageBase(Addr base) { game.reportedBase = base; }

bool runFrame() {
    if (faulted()) return false;
    struct FrameWork {
        // Brackets the whole frame, early returns included, so endFrameWork always follows
        // beginFrameWork.
        FrameWork() { beginFrameWork(peek<uint32_t>(L::localPlayer) != 0); }
        ~FrameWork() { endFrameWork(); }
    } frameWork;
    ++game.frames;
    if (game.quitRequested && game.quitFinished) unloadLevel();
    if (game.pendingLevel >= 0) loadPendingLevel();
    prepareLevelFrame();
    if (faulted()) return false;
    const Side before = crossTo(Side::system);
    pumpMessages();
    crossTo(before);
    clearDrawnLines();

    // The frontend's per-frame code: the accessor's result is the object of the next call.
    Outcome accessor = callSite(L::frameCallSite, CallShape::plainCall, 0, nullptr, 0);
    if (faulted()) return false;
    uint8_t move[2];
    // The two bytes right after the five-byte call must be unchanged before the accessor's result
    // is taken as the object of the call at +7.
    load(L::frameCallSite + 5, move, 2);
    if (move[0] != 0x8B || move[1] != 0xC8) fault("code after the frame call changed at 0x%08X", L::frameCallSite + 5);
    callSite(L::frameCallSite + 7, CallShape::thisCall, accessor.result, nullptr, 0);

    // With no local player (the frontend), nothing of the level runs.
    if (peek<uint32_t>(L::localPlayer)) {
        stepPlayer();
        runExecutions();
        stepFinisher();
        callSite(L::aiCallSite, CallShape::thisCall, game.aiSystem, nullptr, 0);
        rebuildSkeletons();
        runLevelFrame();
    }
    return !faulted();
}

uint32_t framesRun() { return game.frames; }

// Each thread gets a number from 1 upward on its first call and keeps it after that.
uint32_t currentThread() {
    static std::atomic<uint32_t> next{1};
    thread_local uint32_t id = next++;
    return id;
}

void setKey(int virtualKey, bool down) {
    if (virtualKey < 0 || virtualKey > 255) return;
    // A press is recorded only on the change from up to down, so repeated down events count once.
    if (down && !game.keysDown[virtualKey]) game.keysPressed[virtualKey] = 1;
    game.keysDown[virtualKey] = down;
}

// The high bit is set while the key is down, and the low bit marks a press since the last read;
// reading clears the press, so a tap between two reads gives 0x0001.
uint16_t keyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 255) return 0;
    uint16_t state = uint16_t((game.keysDown[virtualKey] ? 0x8000 : 0) | game.keysPressed[virtualKey]);
    game.keysPressed[virtualKey] = 0;
    return state;
}

}  // namespace mp::sim
