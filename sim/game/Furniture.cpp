// The level furniture of the simulated game: sliding doors, usable objects, swing doors, the first
// level's lift and the checkpoints (the scene triggers and the level exit are Triggers.cpp's).
// Entities arrive through the game's entity streaming, which the level keeps calling until its
// entities are in.
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "sim/game/Furniture.h"
#include "sim/game/FurnitureLayout.h"
#include "sim/game/FurnitureParts.h"
#include "sim/game/Layout.h"
#include "sim/game/State.h"

namespace mp::sim {
namespace {

namespace L = layout;

// The 400 limit covers the sliding-door and usable-object tables separately; once either is full
// its add function returns 0 and spawns nothing.
constexpr int maxFurniture = 400;
// Length of one frame, used to turn a swing door's speed in radians a second into a turn per
// frame.
constexpr float frameSeconds = 1.0f / 30.0f;
// Largest distance the lift travels in one frame: a 17.02688-unit rise between the two stops takes
// 34 half-unit steps, and the 35th frame snaps the last 0.02688.
constexpr float liftStep = 0.5f;
// A swing leaf's angle is clamped to ±1.6 about its hinge, and the leaf stops dead when it reaches
// either limit.
constexpr float swingLimit = 1.6f;  // radians either way

// The story's levels in order; finishing the last one returns to the frontend.
constexpr const char* story[] = {
    "A01_Escape_Asylum", "A02_The_Old_House", "A03_Neighbourhood", "A04_SM_Nightclub", "A06_CIA_Trap",
    "A07_Tolerance_Zone", "A07_2Tolerance_Zone", "A09_Burn",        "A10_Brothel",      "A11_Medicine_Lab",
    "A12_Plaza",         "A14_SugarFactory",   "A15_Cemetery",      "A16_TV_Studio",    "A17_Creepy_Farm",
    "A18_Manor",
};
// Each level's exit trigger name, at the same index as its level in story, so both arrays must
// stay the same length and in the same order.
constexpr const char* exits[] = {
    "triggerEnteringTruck", "tHouseCutscene",  "triggerEndLevel", "tDiscoCutscene",
    "tLevelEnd",            "tMurderScene",    "tLevelCompleted", "tPanicButtonCutscene",
    "triggerLiftScene",     "tTranqChaseStart", "tLevelCompleted", "tLevelEnd",
    "t_crypt_exit",         "tlevelend",       "tLevelCompleted", "tCompleteLevel",
};
// The first level's thirteen sliding doors, which streamLevel places 10 units apart along x.
constexpr const char* asylumSlidingDoors[] = {
    "gate01(SD)", "gate02(SD)", "asylum_cell_door_slide01_(SD)", "cell1_(SD)", "cell2_(SD)", "cell4_(SD)",
    "cell5_(SD)", "Upt_Elevator_DoorDL_(SD)", "Upt_Elevator_DoorDR_(SD)", "Upt_Elevator_DoorIR_(SD)",
    "Upt_Elevator_DoorIL_(SD)", "Upt_Elevator_DoorUL_(SD)", "Upt_Elevator_DoorUR_(SD)",
};
constexpr const char* asylumSwingDoors[] = {
    "doorJumpTut2_closed(D)", "doorJumpTut1_closed(D)", "E1_Door3(D)", "asylum_doorA_SL(D)", "asylum_doorA_SR(D)",
    "E1_Cell_Door_(D)01", "E1_Cell_Door_(D)03", "asylum_door_(D)", "E1_Door3(D)01", "asylum_doorA_(D)",
};
// The lift's two stops as x, y, z: floor 1 is row 0 and floor 2 is row 1, and only the height
// differs.
constexpr float liftStops[2][3] = {{-31.81f, 7.37312f, 34.305f}, {-31.81f, 24.4f, 34.305f}};

// A checkpoint saves only once: passed is set when the player first comes within 2 units of it,
// and it is never cleared until the level's furniture is reset.
struct Checkpoint {
    Addr entity;
    bool passed;
};

// All the furniture state of the running level. beginLevelFurniture replaces it with a fresh value
// but keeps the entity pool and the three run counters.
struct Furniture {
    // Set after the first stream call that sees a player, even when the level is not in the story,
    // so each level streams at most once.
    bool streamed;
    Addr slidingDoors[maxFurniture];
    int slidingDoorCount;
    Addr usables[maxFurniture];
    int usableCount;
    Addr swingDoors[16];
    int swingDoorCount;
    Addr lift;
    Checkpoint checkpoints[16];
    int checkpointCount;
    // Run-long counters: checkpoint saves the game made, frame updates it asked for, and every
    // call to entity streaming, whether or not it streamed anything.
    uint32_t checkpointSaves;
    uint32_t frameUpdates;
    uint32_t streamCalls;
    // Allocated once and reused by every level; publishEntityPools rewrites its pairs each frame.
    Addr pool;  // (entity, name) pairs published in the first entity pool row
};

// The one furniture state; defineFurnitureRoutines resets it at boot.
Furniture world;

}  // namespace

// Compares names with sameText, so letter case is ignored.
int storyIndexOf(const char* level) {
    for (int i = 0; i < int(sizeof(story) / sizeof(story[0])); ++i) {
        if (sameText(story[i], level)) return i;
    }
    return -1;
}

// Follows entity to model to frame. Either a 0 entity or a 0 model gives 0, so callers can pass an
// empty lift or checkpoint slot.
Addr frameOf(Addr entity) {
    Addr model = entity ? peek<uint32_t>(entity + L::ped::model) : 0;
    return model ? peek<uint32_t>(model + L::model::frame) : 0;
}

// The translation sits in the fourth row of the 4×4 float matrix, at byte 48. With no frame the
// position reads as the origin.
void readPosition(Addr entity, float out[3]) {
    out[0] = out[1] = out[2] = 0;
    if (Addr frame = frameOf(entity)) load(frame + L::frame::matrix + 48, out, 12);
}

// An entity of the level: a class word, a name the game finds it by and a model frame at a place.
Addr spawnEntity(uint32_t classWord, const char* name, float x, float y, float z) {
    // Entity, model and frame are three separate objects linked by address: the model points to
    // the frame and the entity points to the model.
    Addr entity = allocateObject(L::entity::size);
    Addr model = allocateObject(L::model::size);
    Addr frame = allocateObject(L::frame::size);
    // An identity rotation with the place in the translation row, so a new entity's leaf angle is
    // 0.
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    store(frame + L::frame::matrix, matrix, sizeof(matrix));
    poke<uint32_t>(model + L::model::frame, frame);
    poke<uint32_t>(entity, classWord);
    poke<uint32_t>(entity + L::ped::model, model);
    // Registering under the name is what lets entity(), and so named(), find the object later.
    registerEntity(name, entity);
    return entity;
}

const char* storyLevel(int index) {
    return index >= 0 && index < int(sizeof(story) / sizeof(story[0])) ? story[index] : nullptr;
}

void readVec(Addr at, float out[3]) { load(at, out, 12); }

namespace {

void writePosition(Addr entity, const float at[3]) {
    if (Addr frame = frameOf(entity)) store(frame + L::frame::matrix + 48, at, 12);
}

// Returns 0 without spawning when the table is full.
Addr addSlidingDoor(const char* name, float x, float y, float z) {
    if (world.slidingDoorCount == maxFurniture) return 0;
    Addr door = spawnEntity(L::slidingDoorClass, name, x, y, z);
    // A target of 0 means no command, so moveDoors leaves the door alone until commandDoor or
    // useEntity gives it one.
    poke<uint32_t>(door + L::slidingDoor::target, 0);
    world.slidingDoors[world.slidingDoorCount++] = door;
    return door;
}

Addr addUsable(const char* name, float x, float y, float z) {
    if (world.usableCount == maxFurniture) return 0;
    Addr object = spawnEntity(L::usableClass, name, x, y, z);
    world.usables[world.usableCount++] = object;
    return object;
}

// Each door gets its own swing controller, which holds a pointer to the door's frame matrix and
// the angular speed that swingDoors reads.
void addSwingDoor(const char* name, float x, float y, float z) {
    Addr door = spawnEntity(L::swingDoorClass, name, x, y, z);
    Addr controller = allocateObject(L::swingController::size);
    poke<uint32_t>(controller, L::swingControllerClass);
    poke<uint32_t>(controller + L::swingController::matrix, frameOf(door) + L::frame::matrix);
    poke<uint32_t>(door + L::swingDoor::controller, controller);
    world.swingDoors[world.swingDoorCount++] = door;
}

// Silently does nothing past 16; spawnCheckpoint checks the same limit so it can report the
// failure.
void addCheckpoint(const char* name, float x, float y, float z) {
    if (world.checkpointCount == 16) return;
    world.checkpoints[world.checkpointCount++] = Checkpoint{spawnEntity(L::checkpointClass, name, x, y, z), false};
}

// What each level holds; the first level has its tracked doors, swing doors and lift.
void streamLevel(int storyIndex) {
    char name[64];
    if (storyIndex == 0) {
        // Sliding doors go at z = 5 and swing doors at z = −5, with x running from 0 to 120 and 0
        // to 90.
        for (int i = 0; i < 13; ++i) addSlidingDoor(asylumSlidingDoors[i], 10.0f * float(i), 0, 5);
        for (int i = 0; i < 10; ++i) addSwingDoor(asylumSwingDoors[i], 10.0f * float(i), 0, -5);
        // The lift starts at floor 1.
        world.lift = spawnEntity(L::liftClass, "real_asylum_elev", liftStops[0][0], liftStops[0][1], liftStops[0][2]);
        // The target starts equal to the lift's own position, so starting it before any move just
        // snaps it in place and stops.
        const float stop[3] = {liftStops[0][0], liftStops[0][1], liftStops[0][2]};
        store(world.lift + L::lift::target, stop, 12);
        addSlidingDoor("asylum_store_door(SD)", 0, 0, 20);
        addUsable("asylum_generator_switch", 5, 0, 20);
    } else {
        // Other levels get generic names built from the level name, cut to 20 characters so each
        // fits the 64-byte buffer.
        std::snprintf(name, sizeof(name), "%.20s_door01(SD)", story[storyIndex]);
        addSlidingDoor(name, 0, 0, 20);
        std::snprintf(name, sizeof(name), "%.20s_switch01", story[storyIndex]);
        addUsable(name, 5, 0, 20);
        std::snprintf(name, sizeof(name), "%.20s_locker01", story[storyIndex]);
        addUsable(name, 8, 0, 20);
    }
    // The exit, with a shape kind and test path that vary from level to level, and a harmless
    // trigger of every kind that plays a script without ending anything.
    const uint32_t kind = uint32_t(storyIndex % 3) + 1;
    // For example, level 4 gets kind 2 and path (4/3)%2 = 1, while level 7 gets kind 2 and path 0,
    // so the shape kinds and both paths are all covered over the story.
    addExit(exits[storyIndex], kind, uint32_t(storyIndex / 3) % 2, 100, 0, 100, 3);
    addTrigger("tAmbientSound", 2, 1, -100, 0, -100, 2, 0);
    std::snprintf(name, sizeof(name), "save_%.20s_01", story[storyIndex]);
    addCheckpoint(name, 40, 0, 40);
    std::snprintf(name, sizeof(name), "save_%.20s_02", story[storyIndex]);
    addCheckpoint(name, 60, 0, 60);
}

// Counts every call, then does nothing until there is a player. A level not in the story (index
// −1) is marked streamed with no furniture at all.
uint32_t stream(const Call&) {
    ++world.streamCalls;
    if (world.streamed || !player()) return 0;
    int index = storyIndexOf(runningLevel());
    if (index >= 0) streamLevel(index);
    world.streamed = true;
    return 0;
}

// The class word tells a sliding door apart from other objects. Anything else is faulted and left
// untouched.
uint32_t commandDoor(const Call& call) {
    if (peek<uint32_t>(call.object) != L::slidingDoorClass) {
        fault("door command on 0x%08X, which is no sliding door", call.object);
        return 0;
    }
    // Only 1 and 3 are expected, but another value is still stored after the fault is raised.
    if (call.args[0] != 1 && call.args[0] != 3) fault("door commanded to %u", call.args[0]);
    poke<uint32_t>(call.object + L::slidingDoor::target, call.args[0]);
    return 0;
}

// A null argument gives 0 without reading memory; otherwise the result is 1 only for an object
// with the usable class word.
uint32_t isUsable(const Call& call) { return call.args[0] && peek<uint32_t>(call.args[0]) == L::usableClass ? 1 : 0; }

Addr usableObject(const Call& call) {
    if (peek<uint32_t>(call.object) != L::usableClass) {
        fault("usable-object method on 0x%08X, which is none", call.object);
        return 0;
    }
    return call.object;
}

// Reads 0 both for a wrong object (after the fault) and for an object that is switched off.
uint32_t usableState(const Call& call) {
    Addr object = usableObject(call);
    return object ? peek<uint32_t>(object + L::usable::state) : 0;
}

uint32_t setUsableState(const Call& call) {
    // Only the low byte of the argument counts: 0x100 stores 0, and any nonzero low byte stores 1.
    if (Addr object = usableObject(call)) poke<uint32_t>(object + L::usable::state, (call.args[0] & 0xFF) ? 1 : 0);
    return 0;
}

// Only counts the call; the frame itself is not touched.
uint32_t updateFrame(const Call& call) {
    if (!call.args[0]) fault("frame update without a frame");
    ++world.frameUpdates;
    return 0;
}

Addr liftObject(const Call& call) {
    if (peek<uint32_t>(call.object) != L::liftClass) {
        fault("lift method on 0x%08X, which is no lift", call.object);
        return 0;
    }
    return call.object;
}

// The first three argument words are copied unchanged as the target's float bits. The fourth must
// be 0, as callLiftTo passes it.
uint32_t moveLift(const Call& call) {
    if (Addr lift = liftObject(call)) {
        store(lift + L::lift::target, call.args, 12);
        if (call.args[3] != 0) fault("lift target with a fourth word of %u", call.args[3]);
    }
    return 0;
}

// Only raises the moving flag; moveLiftCar then carries the lift to its target over the following
// frames.
uint32_t startLift(const Call& call) {
    if (Addr lift = liftObject(call)) poke<uint32_t>(lift + L::lift::moving, 1);
    return 0;
}

// Returns 1 and counts the save only for a real checkpoint. Any other object faults and gives 0.
uint32_t saveCheckpoint(const Call& call) {
    if (peek<uint32_t>(call.object) != L::checkpointClass) {
        fault("checkpoint save on 0x%08X, which is no checkpoint", call.object);
        return 0;
    }
    ++world.checkpointSaves;
    return 1;
}

// Writes one (entity, name word) pair per registered entity into the pool. It then sets the first
// pool row's begin word at +4 to the pool and its end word at +8 just past the last pair: with
// three entities the end is pool + 24.
void publishEntityPools() {
    if (!world.pool) world.pool = allocateObject(8 * maxEntities);
    for (int i = 0; i < game.entityCount; ++i) {
        const uint32_t pair[2] = {game.entities[i].object, peek<uint32_t>(game.entities[i].object + L::entity::name)};
        store(world.pool + 8 * uint32_t(i), pair, 8);
    }
    poke<uint32_t>(L::entityPools + 4, world.pool);
    poke<uint32_t>(L::entityPools + 8, world.pool + 8 * uint32_t(game.entityCount));
}

// One step a frame toward the target, for example 0, 1, 2, 3 over three frames after a command to
// 3.
void moveDoors() {
    for (int i = 0; i < world.slidingDoorCount; ++i) {
        Addr door = world.slidingDoors[i];
        uint32_t state = peek<uint32_t>(door + L::slidingDoor::state);
        uint32_t target = peek<uint32_t>(door + L::slidingDoor::target);
        // Doors with no command, and state words above 3 such as ones set by setDoorStateWord, are
        // left as they are.
        if (target == 0 || state > 3) continue;
        if (state < target) poke<uint32_t>(door + L::slidingDoor::state, state + 1);
        if (state > target) poke<uint32_t>(door + L::slidingDoor::state, state - 1);
    }
}

// Reads the angle back from the right axis that setLeafAngle writes, (cos a, 0, −sin a), so
// atan2(sin a, cos a) gives a; an identity matrix reads as 0.
float leafAngle(Addr frame) {
    float right[3];
    load(frame + L::frame::matrix, right, 12);
    return std::atan2(-right[2], right[0]);
}

// A rotation about the vertical axis only. The three rows go at bytes 0, 16 and 32 of the matrix,
// leaving the translation row untouched.
void setLeafAngle(Addr frame, float angle) {
    const float right[3] = {std::cos(angle), 0, -std::sin(angle)};
    const float up[3] = {0, 1, 0};
    const float at[3] = {std::sin(angle), 0, std::cos(angle)};
    store(frame + L::frame::matrix, right, 12);
    store(frame + L::frame::matrix + 16, up, 12);
    store(frame + L::frame::matrix + 32, at, 12);
}

// A pushed leaf swings on, slowed by its hinge, and stops at either end.
void swingDoors() {
    // The controller is read without a null check, so every door in the table must have come from
    // addSwingDoor.
    for (int i = 0; i < world.swingDoorCount; ++i) {
        Addr door = world.swingDoors[i];
        Addr controller = peek<uint32_t>(door + L::swingDoor::controller);
        float speed = peek<float>(controller + L::swingController::angularSpeed);
        // A leaf at rest, or one given a speed that is not finite, is skipped.
        if (speed == 0 || !std::isfinite(speed)) continue;
        Addr frame = frameOf(door);
        float angle = leafAngle(frame) + speed * frameSeconds;
        // Reaching a limit zeroes the speed, so the leaf stays exactly at ±1.6.
        if (std::fabs(angle) >= swingLimit) {
            angle = angle > 0 ? swingLimit : -swingLimit;
            speed = 0;
        }
        // Each frame keeps 90% of the speed, so a push of 2 rad/s turns the leaf at most about
        // 2/30 × 10 ≈ 0.67 rad in all before it stops below 0.05.
        speed *= 0.9f;
        if (std::fabs(speed) < 0.05f) speed = 0;
        setLeafAngle(frame, angle);
        poke<float>(controller + L::swingController::angularSpeed, speed);
    }
}

// Nothing happens without a lift (every level but the first) or while moving is 0.
void moveLiftCar() {
    Addr lift = world.lift;
    if (!lift || !peek<uint32_t>(lift + L::lift::moving)) return;
    float at[3], target[3];
    readPosition(lift, at);
    readVec(lift + L::lift::target, target);
    // The lift moves in a straight line toward the target, at a fixed speed whatever the distance.
    float d = std::sqrt(squared(target[0] - at[0]) + squared(target[1] - at[1]) + squared(target[2] - at[2]));
    // Within one step the lift lands exactly on the target and clears moving, so it never
    // overshoots and a zero distance never divides.
    if (d <= liftStep) {
        writePosition(lift, target);
        poke<uint32_t>(lift + L::lift::moving, 0);
        return;
    }
    // Moves liftStep along the unit direction toward the target.
    for (int i = 0; i < 3; ++i) at[i] += (target[i] - at[i]) * liftStep / d;
    writePosition(lift, at);
}

// A checkpoint saves once when the player reaches it; even ones through the game's call, odd ones
// through the routine that ends in a jump to the save.
void saveCheckpoints() {
    // Without a player no checkpoint can be reached; the loop also stops as soon as a save faults.
    Addr ped = player();
    if (!ped) return;
    float at[3];
    readPosition(ped, at);
    for (int i = 0; i < world.checkpointCount && !faulted(); ++i) {
        Checkpoint& checkpoint = world.checkpoints[i];
        if (checkpoint.passed) continue;
        float c[3];
        readPosition(checkpoint.entity, c);
        // The squared distance is compared with 4, so the player must be within 2 units.
        if (squared(at[0] - c[0]) + squared(at[1] - c[1]) + squared(at[2] - c[2]) > 4.0f) continue;
        checkpoint.passed = true;
        // passed is set before the save is made, so a faulting save is not tried again.
        if (i % 2 == 0) {
            callSite(L::checkpointCallSite, CallShape::thisCall, checkpoint.entity, nullptr, 0);
        } else {
            // The odd checkpoint's routine is reached at the destination that relativeTarget reads
            // from the jump site, and the site is noted before the routine is invoked.
            Addr target = relativeTarget(L::checkpointJumpSite, 0xE9);
            Addr returnTo = 0;
            noteSite(L::checkpointJumpSite);
            if (!faulted()) invoke(target, CallShape::thisCall, checkpoint.entity, nullptr, 0, returnTo);
        }
    }
}

// Finds the entity by name and rejects it when its class word differs, so a swing door's name
// gives 0 to a sliding-door lookup.
Addr named(const char* name, uint32_t classWord) {
    Addr object = entity(name);
    return object && peek<uint32_t>(object) == classWord ? object : 0;
}

}  // namespace

// Installs the routines the game's code calls at these addresses, with each one's call shape and
// word-argument count, and then the trigger routines.
void defineFurnitureRoutines() {
    // Clears everything, including the pool and the run counters that beginLevelFurniture keeps.
    world = Furniture{};
    defineRoutine(L::streamEntities, "entity streaming", CallShape::plainCall, 0, stream);
    defineRoutine(L::commandDoor, "sliding door command", CallShape::thisCall, 1, commandDoor);
    defineRoutine(L::isUsableObject, "usable object test", CallShape::plainCall, 1, isUsable);
    defineRoutine(L::usableObjectState, "usable object state", CallShape::thisCall, 0, usableState);
    defineRoutine(L::setUsableObjectState, "usable object state change", CallShape::thisCall, 1, setUsableState);
    defineRoutine(L::updateFrame, "frame update", CallShape::plainCall, 1, updateFrame);
    defineRoutine(L::moveLift, "lift target", CallShape::thisCall, 4, moveLift);
    defineRoutine(L::startLift, "lift start", CallShape::thisCall, 0, startLift);
    defineRoutine(L::saveCheckpoint, "checkpoint save", CallShape::thisCall, 0, saveCheckpoint);
    defineTriggerRoutines();
}

// Keeps the pool so it is not allocated again, and keeps the counters so that run totals cover
// every level.
void beginLevelFurniture() {
    Addr pool = world.pool;
    uint32_t saves = world.checkpointSaves, updates = world.frameUpdates, streams = world.streamCalls;
    world = Furniture{};
    world.pool = pool;
    world.checkpointSaves = saves;
    world.frameUpdates = updates;
    world.streamCalls = streams;
    beginLevelTriggers();
}

// Also empties the first pool row, so the game sees no entities once the level is gone.
void endLevelFurniture() {
    beginLevelFurniture();
    poke<uint32_t>(L::entityPools + 4, 0);
    poke<uint32_t>(L::entityPools + 8, 0);
}

void prepareLevelFrame() {
    // The level keeps asking for its entities until they are in.
    if (player() && !world.streamed) callSite(L::streamCallSites[0], CallShape::plainCall, 0, nullptr, 0);
    // Runs every frame, so entities registered since the last frame appear in the pool.
    publishEntityPools();
    placePlayerSphere();
}

// Order within the frame: furniture moves first, then checkpoints are tested against the player's
// position, and the triggers last.
void runLevelFrame() {
    moveDoors();
    swingDoors();
    moveLiftCar();
    saveCheckpoints();
    testTriggers();
}

// Scenario controls.

Addr spawnSlidingDoor(const char* name, float x, float y, float z) { return addSlidingDoor(name, x, y, z); }
Addr spawnUsableObject(const char* name, float x, float y, float z) { return addUsable(name, x, y, z); }

// The player's use goes through the same routines the game's own scripts use.
bool useEntity(const char* name) {
    // Closed or opening doors (state 0 or 1) are commanded to 3 and jump to 2. Open ones (2 or 3)
    // are commanded to 1 and set to 1 at once, so moveDoors has nothing left to do for them.
    Addr returnTo = 0;
    if (Addr door = named(name, L::slidingDoorClass)) {
        uint32_t state = peek<uint32_t>(door + L::slidingDoor::state);
        const uint32_t target[1] = {state < 2 ? 3u : 1u};
        invoke(L::commandDoor, CallShape::thisCall, door, target, 1, returnTo);
        // The player's hand moves it a step at once; the game's frame carries it the rest of the way.
        poke<uint32_t>(door + L::slidingDoor::state, state < 2 ? 2 : 1);
        return !faulted();
    }
    if (Addr object = named(name, L::usableClass)) {
        // The new state is the opposite of the current one, read and written through the game's
        // own routines.
        const uint32_t on = invoke(L::usableObjectState, CallShape::thisCall, object, nullptr, 0, returnTo) ? 0 : 1;
        invoke(L::setUsableObjectState, CallShape::thisCall, object, &on, 1, returnTo);
        return !faulted();
    }
    return false;
}

int32_t doorStateWord(const char* name) {
    Addr door = named(name, L::slidingDoorClass);
    return door ? int32_t(peek<uint32_t>(door + L::slidingDoor::state)) : -1;
}

void setDoorStateWord(const char* name, uint32_t word) {
    if (Addr door = named(name, L::slidingDoorClass)) {
        poke<uint32_t>(door + L::slidingDoor::state, word);
        poke<uint32_t>(door + L::slidingDoor::target, 0);
    }
}

int32_t usableStateOf(const char* name) {
    Addr object = named(name, L::usableClass);
    return object ? int32_t(peek<uint32_t>(object + L::usable::state)) : -1;
}

// The speed is written straight into the controller; swingDoors turns the leaf from the next frame
// on.
bool pushSwingDoor(const char* name, float speed) {
    Addr door = named(name, L::swingDoorClass);
    if (!door) return false;
    poke<float>(peek<uint32_t>(door + L::swingDoor::controller) + L::swingController::angularSpeed, speed);
    return true;
}

float swingDoorAngle(const char* name) {
    Addr door = named(name, L::swingDoorClass);
    return door ? leafAngle(frameOf(door)) : 0;
}

// x, y and z travel as their float bits in argument words. The target is set first, then the lift
// is started through the game's call site, so moveLiftCar heads for the new target.
bool callLiftTo(float x, float y, float z) {
    Addr lift = world.lift;
    if (!lift) return false;
    const uint32_t target[4] = {std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), std::bit_cast<uint32_t>(z), 0};
    Addr returnTo = 0;
    invoke(L::moveLift, CallShape::thisCall, lift, target, 4, returnTo);
    callSite(L::liftStartSite, CallShape::thisCall, lift, nullptr, 0);
    return !faulted();
}

// Only floors 1 and 2 exist; floor n uses row n − 1 of liftStops.
bool callLift(int floor) {
    if (floor != 1 && floor != 2) return false;
    return callLiftTo(liftStops[floor - 1][0], liftStops[floor - 1][1], liftStops[floor - 1][2]);
}

// With no lift this reads 0, because readPosition gives the origin when there is no frame.
float liftHeight() {
    float at[3];
    readPosition(world.lift, at);
    return at[1];
}

// Only moves the player onto the checkpoint; the save happens in saveCheckpoints on the next
// frame.
bool passCheckpoint(int index) {
    if (index < 0 || index >= world.checkpointCount) return false;
    float at[3];
    readPosition(world.checkpoints[index].entity, at);
    movePlayer(at[0], at[1], at[2]);
    return true;
}

// Returns a static buffer that the next call overwrites. An index out of range gives an empty
// string.
const char* checkpointName(int index) {
    static char name[64];
    name[0] = 0;
    if (index >= 0 && index < world.checkpointCount) {
        readText(peek<uint32_t>(world.checkpoints[index].entity + L::entity::name), name, sizeof(name));
    }
    return name;
}

void setPlayerFlags(uint32_t flags) {
    if (Addr ped = player()) poke<uint32_t>(ped + L::player::flags, flags);
}

// Sets or clears only the value-2 bit of the flag byte, leaving the other bits as they are.
void setEntityRemoved(const char* name, bool removed) {
    if (Addr object = entity(name)) {
        uint8_t flags = peek<uint8_t>(object + L::entity::flags);
        poke<uint8_t>(object + L::entity::flags, removed ? uint8_t(flags | 2) : uint8_t(flags & ~2));
    }
}

// Repeats addCheckpoint's limit check, because addCheckpoint gives no sign that it failed.
bool spawnCheckpoint(const char* name, float x, float y, float z) {
    if (world.checkpointCount == 16) return false;
    addCheckpoint(name, x, y, z);
    return true;
}

bool levelStreamedIn() { return world.streamed; }
uint32_t streamCalls() { return world.streamCalls; }
uint32_t checkpointSaves() { return world.checkpointSaves; }
uint32_t frameUpdates() { return world.frameUpdates; }

}  // namespace mp::sim
