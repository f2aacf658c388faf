#pragma once
#include <cstdint>
#include <filesystem>

#include "sim/game/Memory.h"

// The simulated host game: its boot, its frame and the scenario controls that tests and korva-sim
// use to play it. The game runs its frame through its own call sites, so whatever the plug-in
// patched is reached the way the real game reaches it.
namespace mp::sim {

// Starts a fresh game installed in root (which holds "KORVA.ini" and "ModModels"): memory, image,
// routines, frontend on its "main" page, level list ready, no level running.
bool boot(const std::filesystem::path& root);

// The install folder and the executable's full path in it.
const std::filesystem::path& installFolder();
std::filesystem::path executablePath();

// The module handle the game's process reports for its executable (normally the image base).
Addr reportedImageBase();
void setReportedImageBase(Addr base);

// One rendered frame. False once the game has faulted (it then stays stopped; see faultMessage).
bool runFrame();
uint32_t framesRun();

// The calling thread's id.
uint32_t currentThread();

// Keyboard: the state the game's window sees.
void setKey(int virtualKey, bool down);
uint16_t keyState(int virtualKey);

// Levels.
int32_t levelIndex(const char* name);          // -1 when unknown (any letter case)
bool requestLevel(const char* name);            // as the game's own menu does: loads on the next frame
void quitToFrontend();                          // leaves the running level on the next frame
const char* runningLevel();                     // empty when none
void setLevelListReady(bool ready);
void setSequenceActive(bool active);
// Renames level row index (tests of names in another case).
void renameLevel(uint32_t index, const char* name);
uint32_t levelCommandsRun();                    // "load level(...)" commands accepted
uint32_t quitsRun();                            // quitLevel calls

// The local player (0 when none) and its state.
Addr player();
void setPlayerBones(uint32_t count);            // skeleton size of players built from now on
void movePlayer(float x, float y, float z);
bool playerPosition(float out[3]);
void setPlayerBasis(const float right[3], const float up[3], const float at[3]);
void setPlayerHealth(float health);
// Gives the player an item holding a weapon of that type and selects its slot.
void giveWeapon(uint32_t type);
void selectSlot(uint32_t slot);
uint32_t skeletonRebuilds();

// Host objects for tests.
struct Bone {
    int16_t id;
    float rotation[4];     // x, y, z, w
    float translation[3];
};
Addr createSkeleton(uint32_t boneCount, const Bone* bones);
Addr createPed(uint32_t classWord, const char* name, uint32_t boneCount);
void registerEntity(const char* name, Addr object);
Addr entity(const char* name);
// A hunter with or without its brain; the game looks its brain up every frame.
Addr spawnHunter(const char* name, bool withBrain);
uint32_t hunterUpdatesSkipped();

// Frontend.
Addr frontendObject();
const char* activePage();
void showPage(const char* page);
// Text of an entry, or null when the frontend has no such entry.
const char* text(const char* key);
using TextObserver = void (*)(const char* key, const char* text);
void setTextObserver(TextObserver observer);
uint32_t frontendUpdates();

// Level furniture. Each level's entities arrive through its entity streaming; the first level has
// its 13 tracked sliding doors, 10 swing doors and the lift "real_asylum_elev"; every level has its
// exit trigger, a few doors and usable objects and two checkpoints.
Addr spawnSlidingDoor(const char* name, float x, float y, float z);
Addr spawnUsableObject(const char* name, float x, float y, float z);
// The player opens or closes a sliding door, or switches a usable object. False when none has the name.
bool useEntity(const char* name);
int32_t doorStateWord(const char* name);        // -1 when no such sliding door
void setDoorStateWord(const char* name, uint32_t word);
int32_t usableStateOf(const char* name);        // -1 when no such usable object
void setEntityRemoved(const char* name, bool removed);
// The player pushes a swing door's leaf (radians a second); its angle about the hinge.
bool pushSwingDoor(const char* name, float speed);
float swingDoorAngle(const char* name);
// The lift button of a floor (1 or 2), or a lift sent anywhere; the lift's height.
bool callLift(int floor);
bool callLiftTo(float x, float y, float z);
float liftHeight();
// The running level's exit trigger: where it is, and the player walking into it.
bool exitPosition(float out[3]);
bool walkIntoExit();
// The player walks onto checkpoint index (0 or 1) of the running level; the game saves it on its next frame.
bool passCheckpoint(int index);
const char* checkpointName(int index);
// Another checkpoint of the running level (at most 16 in all).
bool spawnCheckpoint(const char* name, float x, float y, float z);
// A level script delivers the firing event to the running level's exit itself; its result.
uint32_t forceExitEvent();
// Writes a word of the running level's exit trigger (tests of disarmed or unfireable exits).
void setExitWord(uint32_t offset, uint32_t value);
// The player's flag word (bits 1 and 2 keep him from using an exit).
void setPlayerFlags(uint32_t flags);
bool levelStreamedIn();
uint32_t streamCalls();
uint32_t checkpointSaves();
uint32_t exitsFired();
uint32_t triggerScriptsRun();
uint32_t frameUpdates();
// Replicas and hunters (scenario controls and facts for tests and korva-sim traces).
// The player walks through the points at speed units per second, then stands; standStill stops him.
void walkPath(const float (*points)[3], uint32_t count, float speed);
void standStill();
bool playerWalking();
// Turns the player to face a point of the ground plane.
void facePoint(float x, float z);
// count more hunters of the level's kinds, each patrolling a square of its own beyond the level's
// own (as many as the game's tables hold join its AI); how many were added.
uint32_t addHunters(uint32_t count);
// The running level's own hunters in level order (the same names in every game).
uint32_t levelHunters(Addr* out, uint32_t capacity);
struct PedFacts {
    float position[3];
    float health;
    bool hidden;
    uint32_t clipHash;     // FNV-1a of the lower-case clip name, 0 none
    float clipTime;        // seconds
    char clip[32];
};
bool pedFacts(Addr ped, PedFacts& out);
void setHunterHealth(Addr hunter, float health);
// The hunter keeps playing one of the game's clips ("Idle_Stand", "Walk_Patrol", "Run_Chase",
// "Attack_Punch", "Hit_Front", "Death_Fall_Loop") whatever it does.
bool playClip(Addr hunter, const char* clip);
// Patrols a square of side size around (x, z); size 0 keeps the hunter where it is.
void setHunterPatrol(Addr hunter, float x, float z, float size);
// The player starts executing victim (0 ends it); the game runs its six execution steps each frame.
void executeHunter(Addr victim);
uint32_t aiUpdatesRun();
uint32_t hunterActsRun();
uint32_t hunterMovesRun();
uint32_t executionStepsRun();
uint32_t pedsCreated();
uint32_t pedsDestroyed();
// Every ped the game creates, hides, shows or destroys is reported with its entity name.
using PedObserver = void (*)(const char* event, const char* name, Addr ped, const float position[3]);
void setPedObserver(PedObserver observer);

// Lines of text the game printed in the last frame, in order.
struct DrawnLine {
    char text[200];
    float x, y, scaleX, scaleY;
    uint8_t colour[4];  // r, g, b, a
};
uint32_t drawnLineCount();
const DrawnLine& drawnLine(uint32_t index);
uint32_t pedPlacements();

// Damage, effects, sounds and noises the game applied, oldest first: "damage", "player damage",
// "effect", "particles", "head sever", "head burst", "prop use", "prop action", "player sound",
// "noise", "execution sound load", "execution sound".
struct GameEffect {
    char what[24];
    Addr on;        // victim, body, severed or burst ped, bound object, sound emitter owner, noise source
    Addr by;        // attacker, effect manager, prop user, sound bank
    int32_t a;      // damage kind, sound or noise index, burst mode, prop value, sound style or value
    int32_t b;      // damage flag, burst part, emitter, noise a + 2 b, sound mode
    float value[4];  // amount or angles or volume; a position and value for particles and heads
    char name[44];
};
uint32_t effectCount();
const GameEffect& effectAt(uint32_t index);
void clearEffects();
using EffectObserver = void (*)(const GameEffect& effect);
void setEffectObserver(EffectObserver observer);

// The player hits a hunter through the hunter class's damage slot (a knife: 35, kind 3; a
// weapon: 20, kind 1); fires at any ped through its class's slot; a hunter hits the player.
void attackHunter(Addr hunter, bool knife);
void fireAt(Addr ped, float amount);
void hunterHitsPlayer(Addr hunter, float amount);
// The player (or the item he holds) makes a noise of kind through the next of the game's 29
// noise call sites; makeNoiseAt picks the site.
void makeNoise(uint32_t kind, bool byWeapon);
uint32_t noiseSiteCount();
void makeNoiseAt(uint32_t site, uint32_t kind);
// The player's sound bank plays index at the player's (or his item's) emitter.
void playPlayerSound(uint32_t index, bool byWeapon);
// The player finishes the hunter he executes, one step every framesPerStep frames through the
// execution's call sites: sound prepared, blood on the hunter and on the player, spray, sound
// played, prop used, head burst (or severed), the killing damage; then the execution ends.
// kind 1 to 3 is how hard the player executes: each kind runs its steps from its own call sites.
void finishExecution(bool severHead, const char* soundName = "Exec_Knife_01", uint32_t framesPerStep = 1,
                     uint32_t kind = 1);
bool finisherRunning();

}  // namespace mp::sim
