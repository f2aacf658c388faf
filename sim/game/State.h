#pragma once
// What the simulated game keeps outside its own memory, shared by its source files.
#include <cstdint>
#include <filesystem>

#include "sim/game/Dispatch.h"
#include "sim/game/Game.h"

namespace mp::sim {

constexpr int maxEntities = 512;
constexpr int maxHunters = 128;
constexpr int maxPages = 64;
constexpr int maxTexts = 32;

struct EntityRow {
    char name[64];
    Addr object;
    uint32_t hash;  // of the lower-case name, so lookups compare few names
};

struct TextRow {
    char key[32];
    Addr entry;
    Addr string;
};

struct GameState {
    std::filesystem::path root;
    Addr reportedBase;
    uint32_t frames;

    Addr frontend;
    Addr aiSystem;
    Addr pedFactory;
    Addr modelPair;
    char pages[maxPages][32];
    int pageCount;
    int activePage;
    TextRow texts[maxTexts];
    int textCount;
    TextObserver observer;
    uint32_t frontendUpdates;

    EntityRow entities[maxEntities];
    int entityCount;
    Addr hunters[maxHunters];
    int hunterCount;
    uint32_t hunterSkips;

    int32_t pendingLevel;  // -1 none
    bool quitRequested;
    bool quitFinished;
    uint32_t commands;
    uint32_t quits;
    uint32_t playerBones;
    uint32_t rebuilds;

    uint32_t placements;

    uint8_t keysDown[256];
    uint8_t keysPressed[256];
};

extern GameState game;

// Routines of the game, by subsystem.
void defineFrontendRoutines();
void defineLevelRoutines();
void definePedRoutines();
void defineOtherRoutines();
void defineDrawingRoutines();
void clearDrawnLines();
void installLevelFiles();

void createFrontend();
void createLevelList();
void loadPendingLevel();
void unloadLevel();
void updateHunters();
void rebuildSkeletons();

// Case-insensitive comparison of NUL-terminated texts.
// Adds an item holding a weapon of type to the ped's inventory and selects it; false when full.
bool addWeaponItem(Addr ped, uint32_t type);
bool sameText(const char* a, const char* b);
// A stack word's text argument; false (and a fault) when unreadable.
bool textArgument(Addr at, char* out, uint32_t capacity);

}  // namespace mp::sim
