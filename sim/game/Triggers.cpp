// The scene triggers of the simulated game: the three shape tests, the trigger event, the check and
// the script, the level exit among them, and the trigger logic the game runs each frame.
#include <cmath>

#include "sim/game/Furniture.h"
#include "sim/game/FurnitureLayout.h"
#include "sim/game/FurnitureParts.h"
#include "sim/game/Layout.h"
#include "sim/game/State.h"

namespace mp::sim {
namespace {

namespace L = layout;

// The level's triggers in the order addTrigger made them, at most 16. exit is the trigger the last
// addExit made. The two counters outlive beginLevelTriggers; defineTriggerRoutines clears them.
struct SceneTriggers {
    Addr list[16];
    int count;
    Addr exit;
    uint32_t exitsFired;
    uint32_t scriptsRun;
};

SceneTriggers scene;

// Test A: the sphere touches a box (centre, half sizes).
uint32_t touchesBox(const Call& call) {
    // Clamps each axis of the sphere's centre into the box's range [c - half, c + half] to find
    // the box's nearest point, then compares the squared distance with the squared radius.
    // Example: box centre 0 with half size 1, sphere at x = 3 with radius 2: nearest is 1, d = 4,
    // 4 <= 4, so it touches.
    float c[3], half[3], s[3];
    readVec(call.object + L::shape::centre, c);
    readVec(call.object + L::shape::extent, half);
    readVec(call.args[0] + L::sphere::centre, s);
    float radius = peek<float>(call.args[0] + L::sphere::radius);
    float d = 0;
    for (int i = 0; i < 3; ++i) {
        float nearest = std::fmax(c[i] - half[i], std::fmin(s[i], c[i] + half[i]));
        d += squared(s[i] - nearest);
    }
    return d <= radius * radius ? 1 : 0;
}

// Test B: the sphere touches a ball (centre, radius).
uint32_t touchesBall(const Call& call) {
    float c[3], s[3];
    readVec(call.object + L::shape::centre, c);
    readVec(call.args[0] + L::sphere::centre, s);
    // The ball's radius is the first float of the shape's extent. They touch when the centres are
    // no farther apart than the two radii summed: radii 1 and 0.5 touch up to a distance of 1.5.
    float reach = peek<float>(call.object + L::shape::extent) + peek<float>(call.args[0] + L::sphere::radius);
    return squared(s[0] - c[0]) + squared(s[1] - c[1]) + squared(s[2] - c[2]) <= reach * reach ? 1 : 0;
}

// Test C (sphere, shape): the sphere touches an upright cylinder (base centre, radius, height).
uint32_t touchesCylinder(const Call& call) {
    // A plain call, so sphere and shape come as the two arguments. extent[0] is the cylinder's
    // radius and extent[1] its height above the base centre. For addTrigger kind 3 with size 2
    // (extent 2, 4, 2), a sphere of radius 0.5 over the base at height 0 counts from -0.5 up to
    // 4.5.
    Addr sphere = call.args[0];
    Addr shape = call.args[1];
    float c[3], s[3], extent[3];
    readVec(shape + L::shape::centre, c);
    readVec(shape + L::shape::extent, extent);
    readVec(sphere + L::sphere::centre, s);
    float radius = peek<float>(sphere + L::sphere::radius);
    bool across = squared(s[0] - c[0]) + squared(s[2] - c[2]) <= squared(extent[0] + radius);
    bool along = s[1] >= c[1] - radius && s[1] <= c[1] + extent[1] + radius;
    return across && along ? 1 : 0;
}

uint32_t sendEvent(const Call& call) {
    Addr trigger = call.args[0];
    // Null or non-trigger objects refuse with 0. Events other than 4 are accepted with 1 and
    // change nothing. Event 4 needs the armed word and clears it, so a second event 4 returns 0
    // and the callers skip the check and the script.
    if (!trigger || peek<uint32_t>(trigger) != L::triggerClass) return 0;
    if (call.args[1] != 4) return 1;
    if (peek<uint32_t>(trigger + L::trigger::armed) != L::trigger::armedValue) return 0;
    poke<uint32_t>(trigger + L::trigger::armed, 0);  // a trigger fires once
    if (trigger == scene.exit) ++scene.exitsFired;
    return 1;
}

uint32_t check(const Call& call) {
    // Always answers 0, which is the answer that lets testTriggers and forceExitEvent run the
    // script; a non-trigger object also raises a fault.
    if (peek<uint32_t>(call.object) != L::triggerClass) fault("trigger check on 0x%08X, which is no trigger", call.object);
    return 0;
}

// The script of the exit ends the level and the story goes on with the next one.
uint32_t runScript(const Call& call) {
    // call.object is the trigger's script and args[0] the ped. Only action 1, the one addExit
    // gives, moves the story on. A level outside the story (index -1) or the last one (no next
    // name) returns to the frontend instead.
    if (!call.object || !call.args[0]) {
        fault("trigger script without a script or a ped");
        return 0;
    }
    ++scene.scriptsRun;
    if (peek<uint32_t>(call.object + L::script::action) == 1) {
        const int index = storyIndexOf(runningLevel());
        const char* next = index >= 0 ? storyLevel(index + 1) : nullptr;
        if (next) {
            requestLevel(next);
        } else {
            quitToFrontend();
        }
    }
    return 0;
}

}  // namespace

void defineTriggerRoutines() {
    // Clears everything, counters included, then binds each layout address to its handler. Tests A
    // and B, the check and the script take their object as this; test C and the event take two
    // plain arguments.
    scene = SceneTriggers{};
    defineRoutine(L::triggerTestA, "trigger test A", CallShape::thisCall, 1, touchesBox);
    defineRoutine(L::triggerTestB, "trigger test B", CallShape::thisCall, 1, touchesBall);
    defineRoutine(L::triggerTestC, "trigger test C", CallShape::plainCall, 2, touchesCylinder);
    defineRoutine(L::sendTriggerEvent, "trigger event", CallShape::plainCall, 2, sendEvent);
    defineRoutine(L::triggerCheck, "trigger check", CallShape::thisCall, 1, check);
    defineRoutine(L::runTriggerScript, "trigger script", CallShape::thisCall, 1, runScript);
}

void beginLevelTriggers() {
    // Keeps the counters so exitsFired and triggerScriptsRun add up over the whole run, not one
    // level.
    const uint32_t fired = scene.exitsFired, scripts = scene.scriptsRun;
    scene = SceneTriggers{};
    scene.exitsFired = fired;
    scene.scriptsRun = scripts;
}

Addr addTrigger(const char* name, uint32_t kind, uint32_t path, float x, float y, float z, float size, uint32_t action) {
    // Returns 0 when 16 triggers exist. Kind 1 stores a box and kind 2 a ball; any other kind
    // stores its shape in the cylinder slot, and a kind-3 cylinder is twice as tall as it is wide.
    // testTriggers tests only kinds 1 to 3. Arming here lets the first event 4 fire.
    if (scene.count == 16) return 0;
    Addr trigger = spawnEntity(L::triggerClass, name, x, y, z);
    Addr shape = allocateObject(L::shape::size);
    const float centre[3] = {x, y, z};
    store(shape + L::shape::centre, centre, 12);
    const float extent[3] = {size, kind == 3 ? 2 * size : size, size};
    store(shape + L::shape::extent, extent, 12);
    const uint32_t slot = kind == 1 ? L::trigger::shapeA : kind == 2 ? L::trigger::shapeB : L::trigger::shapeC;
    poke<uint32_t>(trigger + L::trigger::shapeKind, kind);
    poke<uint32_t>(trigger + slot, shape);
    Addr script = allocateObject(L::script::size);
    poke<uint32_t>(script + L::script::action, action);
    poke<uint32_t>(trigger + L::trigger::script, script);
    poke<uint32_t>(trigger + L::trigger::fireable, 1);
    poke<uint32_t>(trigger + L::trigger::armed, L::trigger::armedValue);
    poke<uint32_t>(trigger + L::trigger::path, path);
    scene.list[scene.count++] = trigger;
    return trigger;
}

void addExit(const char* name, uint32_t kind, uint32_t path, float x, float y, float z, float size) {
    // A second call replaces the exit, and a full list leaves the exit at 0.
    scene.exit = addTrigger(name, kind, path, x, y, z, size, 1);
}

void placePlayerSphere() {
    // Builds the player's collision sphere, radius 0.5, the first time. Every call then moves its
    // centre to the player. Until this has run, testTriggers finds no sphere and tests nothing.
    Addr ped = player();
    if (!ped) return;
    Addr collision = peek<uint32_t>(ped + L::player::collision);
    if (!collision) {
        collision = allocateObject(L::collision::size);
        Addr sphere = allocateObject(L::sphere::size);
        poke<float>(sphere + L::sphere::radius, 0.5f);
        poke<uint32_t>(collision + L::collision::sphere, sphere);
        poke<uint32_t>(ped + L::player::collision, collision);
    }
    Addr sphere = peek<uint32_t>(collision + L::collision::sphere);
    float at[3];
    readPosition(ped, at);
    store(sphere + L::sphere::centre, at, 12);
}

// The game's trigger logic: an armed trigger the player touches gets event 4; once delivered, the
// trigger's check decides whether its script runs for the player.
void testTriggers() {
    Addr ped = player();
    Addr collision = ped ? peek<uint32_t>(ped + L::player::collision) : 0;
    Addr sphere = collision ? peek<uint32_t>(collision + L::collision::sphere) : 0;
    // Nothing is tested while the word at sequenceActive is non-zero. The loop stops on a fault,
    // or once a script has changed the player ped.
    if (!sphere || peek<uint32_t>(L::sequenceActive)) return;
    for (int i = 0; i < scene.count && !faulted() && player() == ped; ++i) {
        Addr trigger = scene.list[i];
        if (peek<uint32_t>(trigger + L::trigger::armed) != L::trigger::armedValue) continue;
        uint32_t kind = peek<uint32_t>(trigger + L::trigger::shapeKind);
        uint32_t path = peek<uint32_t>(trigger + L::trigger::path);
        uint32_t inside = 0;
        if (kind == 1) {
            const uint32_t args[1] = {sphere};
            // Goes through call sites rather than calling the tests directly, so whatever answers
            // at a site decides. A path-0 box uses the enter sites, every other shape the inside
            // sites.
            Addr site = path == 0 ? L::enterTestSite : L::insideTestSiteA;
            inside = callSite(site, CallShape::thisCall, peek<uint32_t>(trigger + L::trigger::shapeA), args, 1).result;
        } else if (kind == 2) {
            const uint32_t args[1] = {sphere};
            inside = callSite(L::insideTestSiteB, CallShape::thisCall, peek<uint32_t>(trigger + L::trigger::shapeB), args, 1).result;
        } else if (kind == 3) {
            const uint32_t args[2] = {sphere, peek<uint32_t>(trigger + L::trigger::shapeC)};
            inside = callSite(L::insideTestSiteC, CallShape::plainCall, 0, args, 2).result;
        }
        if (!inside) continue;
        const uint32_t event[2] = {trigger, 4};
        Addr site = kind == 1 && path == 0 ? L::enterEventSite : L::insideEventSite;
        // A refused event (a trigger already disarmed) skips the check and the script.
        if (!callSite(site, CallShape::plainCall, 0, event, 2).result) continue;
        Addr invoked = 0;
        const uint32_t who[1] = {ped};
        if (invoke(L::triggerCheck, CallShape::thisCall, trigger, who, 1, invoked) == 0) {
            invoke(L::runTriggerScript, CallShape::thisCall, peek<uint32_t>(trigger + L::trigger::script), who, 1, invoked);
        }
    }
}

// Scenario controls.

bool exitPosition(float out[3]) {
    if (!scene.exit) return false;
    readPosition(scene.exit, out);
    return true;
}

bool walkIntoExit() {
    float at[3];
    if (!exitPosition(at)) return false;
    // Puts the player half a unit above the exit; the touch itself is found later by testTriggers,
    // once placePlayerSphere has moved the sphere.
    movePlayer(at[0], at[1] + 0.5f, at[2]);
    return true;
}

uint32_t forceExitEvent() {
    // Skips the shape test and delivers event 4 through the inside site, then runs the same check
    // and script pair. Returns 0 without an exit or player, or when the exit already fired.
    Addr ped = player();
    if (!scene.exit || !ped) return 0;
    const uint32_t event[2] = {scene.exit, 4};
    uint32_t delivered = callSite(L::insideEventSite, CallShape::plainCall, 0, event, 2).result;
    if (delivered) {
        Addr invoked = 0;
        const uint32_t who[1] = {ped};
        if (invoke(L::triggerCheck, CallShape::thisCall, scene.exit, who, 1, invoked) == 0) {
            invoke(L::runTriggerScript, CallShape::thisCall, peek<uint32_t>(scene.exit + L::trigger::script), who, 1, invoked);
        }
    }
    return delivered;
}

void setExitWord(uint32_t offset, uint32_t value) {
    // The bound keeps the 4-byte write inside the entity's size.
    if (scene.exit && offset <= L::entity::size - 4) poke<uint32_t>(scene.exit + offset, value);
}

uint32_t exitsFired() { return scene.exitsFired; }
uint32_t triggerScriptsRun() { return scene.scriptsRun; }

}  // namespace mp::sim
