// The level's hunters and what moves them: their patrols and the player they notice, run by the
// game's AI update through the hunter behaviour step and the hunter class's move slot; their
// animation nodes and AI controllers; the player's walk; executions through their call sites.
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/Text.h"
#include "sim/game/Layout.h"
#include "sim/game/LayoutScene.h"
#include "sim/game/SceneGame.h"
#include "sim/game/State.h"

namespace mp::sim {

namespace {

namespace L = layout;

// A clip name and its looping length in seconds; play wraps a node's time modulo this length.
struct Clip {
    const char* name;
    float duration;
};
// The order must match ClipIndex, because bootSceneGame builds animations[i] from clips[i] and
// playClip turns a matched name's position into a ClipIndex.
constexpr Clip clips[] = {{"Idle_Stand", 3.0f}, {"Walk_Patrol", 1.2f}, {"Run_Chase", 0.8f},
                          {"Attack_Punch", 1.0f}, {"Hit_Front", 0.6f}, {"Death_Fall_Loop", 2.0f}};
enum ClipIndex { idleClip, walkClip, runClip, attackClip, hitClip, deathClip };
// Guest animation objects, one per clip, made at boot. play compares a node's animation pointer
// against these to tell whether the clip changed.
Addr animations[6];
// The state argument of play indexes this table. idle() treats a controller as idle only when it
// holds states[2].
Addr states[3];  // attack, movement, idle

// Host-side patrol state for one hunter, found by ped address through rowOf.
struct HunterRow {
    Addr ped;
    // Sixteen bytes allocated once per row and rewritten by every moveTo, so the move slot reads
    // its target from guest memory.
    Addr target;  // four floats the move slot is handed
    float centre[2];
    float size;
    uint32_t waypoint;
    // Once playClip sets this, act only replays this clip. Only a reset of rowCount drops it.
    int pinned;  // clip the hunter keeps playing, -1 none
};
HunterRow rows[maxHunters];
int rowCount = 0;

struct LevelHunter {
    const char* name;
    const char* model;
    float x, z, size;
};
// The same hunters, with the same names, in every level of every game.
constexpr LevelHunter levelRoster[] = {
    {"guardA(hunter)", "sc_guardA", 14.0f, 12.0f, 6.0f},
    {"guardB(hunter)", "hun_bodA", 26.0f, 12.0f, 6.0f},
    {"guardC(hunter)", "hun_bodB", 20.0f, 26.0f, 4.0f},
};

// The player's scripted path, holding at most 16 points. next is the point being approached, and
// the player counts as walking while next < count.
struct Walk {
    float points[16][3];
    uint32_t count;
    uint32_t next;
    float speed;
} walk;

// Finds a row with a linear search, or appends one. When the table is full it returns nullptr, so
// act and setHunterPatrol ignore that hunter. A new row has size 0, so it has no patrol until
// setHunterPatrol gives it one.
HunterRow* rowOf(Addr ped) {
    for (int i = 0; i < rowCount; ++i) {
        if (rows[i].ped == ped) return &rows[i];
    }
    if (rowCount == maxHunters) return nullptr;
    HunterRow& row = rows[rowCount++];
    row = HunterRow{ped, allocateObject(16), {0, 0}, 0, 0, -1};
    return &row;
}

// Returns 0 when the ped has no model; the node word itself may also be 0.
Addr nodeOf(Addr ped) {
    Addr model = peek<uint32_t>(ped + L::ped::model);
    return model ? peek<uint32_t>(model + L::instance::nodes) : 0;
}

// Time restarts at zero only when the clip changes; otherwise it advances by frameSeconds and
// wraps. For example, Walk_Patrol at 1.1 s with a 0.2 s frame gives 1.3, which fmod turns into
// 0.1. The controller state is set even when the ped has no node.
void play(Addr ped, ClipIndex clip, uint32_t state) {
    if (Addr node = nodeOf(ped)) {
        if (peek<uint32_t>(node + L::node::animation) != animations[clip]) {
            poke<uint32_t>(node + L::node::animation, animations[clip]);
            poke<float>(node + L::node::time, 0.0f);
        }
        float time = peek<float>(node + L::node::time) + frameSeconds;
        if (time >= clips[clip].duration) time = std::fmod(time, clips[clip].duration);
        poke<float>(node + L::node::time, time);
    }
    Addr controller = peek<uint32_t>(ped + L::ped::aiController);
    if (controller) poke<uint32_t>(controller + L::controller::state, states[state]);
}

// Squared distance in x and z only, so each threshold is a square: 36 is 6 units, 1.44 is 1.2 and
// 0.04 is 0.2.
float distance2(const float a[3], const float b[3]) {
    const float dx = a[0] - b[0], dz = a[2] - b[2];
    return dx * dx + dz * dz;
}

// The ped this hunter notices: one its relations make it hostile to, alive, shown and near.
Addr noticed(Addr hunter, const float at[3]) {
    uint32_t slot = aiSlotOf(hunter);
    if (!slot) return 0;
    // The count is a single byte read, and the loop is also capped at 128 relation pairs of 8
    // bytes each.
    uint32_t count = peek<uint8_t>(L::relationCount);
    for (uint32_t i = 0; i < count && i < 128; ++i) {
        uint32_t pair[2];
        load(L::relationPairs + 8 * i, pair, 8);
        // A pair applies when its first word is this hunter's slot. Its second word indexes
        // aiSlots, and values of 64 or more are skipped.
        if (pair[0] != slot || pair[1] >= 64) continue;
        Addr other = peek<uint32_t>(L::aiSlots + 4 * pair[1]);
        float there[3];
        if (!other || !pedPosition(other, there) || peek<float>(other + L::ped::health) <= 0) continue;
        // Either flag bit excludes the ped; 0x800 is the bit pedFacts reports as hidden.
        if (peek<uint32_t>(other + L::ped::flags) & 0x802) continue;
        // The first qualifying relation within 6 units wins, in table order, not the nearest one.
        if (distance2(at, there) < 36.0f) return other;
    }
    return 0;
}

// Stores the point with w = 1 into the row's guest buffer. It then calls the hunter class's move
// slot with the ped as this, passing the buffer and the mode as its two arguments.
void moveTo(HunterRow& row, const float to[3], uint32_t mode) {
    const float target[4] = {to[0], to[1], to[2], 1.0f};
    store(row.target, target, sizeof(target));
    const uint32_t args[2] = {row.target, mode};
    callSlot(L::hunterClass + 4 * L::moveSlot, CallShape::thisCall, row.ped, args, 2);
}

// One behaviour step of a hunter: chase what it notices, else walk its patrol, else stand.
uint32_t act(const Call& call) {
    // Counted before any check, so rejected calls are counted too.
    ++sceneCounters.hunterActs;
    Addr hunter = call.object;
    // A ped's first word is its class, so anything whose first word is not the hunter class is
    // refused.
    if (peek<uint32_t>(hunter) != L::hunterClass) {
        fault("hunter behaviour on 0x%08X, which is no hunter", hunter);
        return 0;
    }
    HunterRow* row = rowOf(hunter);
    float at[3];
    // A hunter with no row (the table is full) or no position does nothing this step.
    if (!row || !pedPosition(hunter, at)) return 0;
    // A pinned clip overrides death, chase and patrol. The attack clip keeps state 0, and every
    // other pinned clip uses the idle state.
    if (row->pinned >= 0) {
        play(hunter, ClipIndex(row->pinned), row->pinned == attackClip ? 0 : 2);
        return 0;
    }
    if (peek<float>(hunter + L::ped::health) <= 0) {
        play(hunter, deathClip, 2);
        return 0;
    }
    // Noticing is nested under the patrol check, so a hunter without a patrol never chases; it
    // only stands idle.
    if (row->size > 0) {
        if (Addr target = noticed(hunter, at)) {
            float there[3];
            pedPosition(target, there);
            // Beyond 1.2 units the hunter runs (mode 2); closer than that it attacks in place. For
            // example, a target 1.0 unit away gives 1.0 < 1.44, so it attacks.
            if (distance2(at, there) > 1.44f) {
                play(hunter, runClip, 1);
                moveTo(*row, there, 2);
            } else {
                play(hunter, attackClip, 0);
            }
            return 0;
        }
        // The patrol is a square of side size around centre, walked corner by corner. Centre
        // (14,12) with size 6 gives (11,9), (17,9), (17,15) and (11,15).
        const float half = row->size / 2;
        const float corners[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
        // y is taken from the hunter, though distance2 ignores it anyway.
        float point[3] = {row->centre[0] + corners[row->waypoint % 4][0], at[1], row->centre[1] + corners[row->waypoint % 4][1]};
        // Within 0.2 units of the corner the hunter retargets the next corner in the same step, so
        // it never stalls on a reached corner.
        if (distance2(at, point) < 0.04f) {
            row->waypoint = (row->waypoint + 1) % 4;
            point[0] = row->centre[0] + corners[row->waypoint][0];
            point[2] = row->centre[1] + corners[row->waypoint][1];
        }
        play(hunter, walkClip, 1);
        moveTo(*row, point, 1);
        return 0;
    }
    play(hunter, idleClip, 2);
    return 0;
}

// move(target, mode): a step toward the target, walking (1) or running (2), facing it.
uint32_t move(const Call& call) {
    ++sceneCounters.hunterMoves;
    if (!call.args[0]) {
        fault("hunter moved toward a null target");
        return 0;
    }
    float to[3], at[3];
    load(call.args[0], to, sizeof(to));
    if (!pedPosition(call.object, at)) return 0;
    const float speed = (call.args[1] == 2 ? 3.0f : 1.5f) * frameSeconds;
    float dx = to[0] - at[0], dz = to[2] - at[2];
    float length = std::sqrt(dx * dx + dz * dz);
    // A target this close gives neither a move nor a turn, which also avoids dividing by a
    // near-zero length.
    if (length < 1e-4f) return 0;
    // The step is clamped to the remaining length, so the hunter lands exactly on the target
    // instead of passing it.
    float step = length < speed ? length : speed;
    const float next[3] = {at[0] + dx / length * step, at[1], at[2] + dz / length * step};
    setPedPosition(call.object, next);
    facePedAlong(call.object, dx, dz);
    return 0;
}

// A wrong object is reported, but updateHunters still runs.
uint32_t updateAi(const Call& call) {
    if (call.object != game.aiSystem) fault("AI update on 0x%08X, not the AI system", call.object);
    ++sceneCounters.aiUpdates;
    updateHunters();
    return 0;
}

// Every rebuild is counted, but only one on the player's model skeleton counts as a player
// rebuild.
uint32_t rebuild(const Call& call) {
    if (peek<uint32_t>(call.object + L::skeleton::boneCount) == 0) fault("rebuild of 0x%08X, which is no skeleton", call.object);
    ++game.rebuilds;
    Addr ped = player();
    Addr model = ped ? peek<uint32_t>(ped + L::ped::model) : 0;
    if (model && peek<uint32_t>(model + L::model::skeleton) == call.object) ++sceneCounters.playerRebuilds;
    return 0;
}

// The argument arrives as raw float bits. A non-finite or negative time is reported yet still
// written.
uint32_t clipTime(const Call& call) {
    if (peek<uint32_t>(call.object) != L::blendNodeClass) {
        fault("clip time set on 0x%08X, which is no animation node", call.object);
        return 0;
    }
    float time = std::bit_cast<float>(call.args[0]);
    if (!std::isfinite(time) || time < 0) fault("clip time %f", double(time));
    poke<float>(call.object + L::node::time, time);
    return 0;
}

// A plain call whose only argument is an AI handle. It answers for the first hunter holding that
// handle: 1 when its controller is in the idle state, and 0 otherwise or when no hunter matches.
uint32_t idle(const Call& call) {
    for (int i = 0; i < game.hunterCount; ++i) {
        Addr ped = game.hunters[i];
        if (peek<uint32_t>(ped + L::ped::aiHandle) != call.args[0]) continue;
        Addr controller = peek<uint32_t>(ped + L::ped::aiController);
        return controller && peek<uint32_t>(controller + L::controller::state) == states[2] ? 1 : 0;
    }
    return 0;
}

// Reports 1 while the player has any execution target set.
uint32_t executing(const Call& call) {
    if (call.object != player()) fault("isExecuting on 0x%08X, not the player", call.object);
    return peek<uint32_t>(call.object + L::ped::executionTarget) ? 1 : 0;
}

// An execution step hurts the victim it reads from the object it runs on.
template <int Step>
uint32_t executionStep(const Call& call) {
    // Step selects which victim field of the running object is read. Each call takes 5 health with
    // no lower bound, so health can go negative.
    Addr victim = peek<uint32_t>(call.object + L::executionVictim[Step]);
    if (!victim) return 0;
    ++sceneCounters.executionSteps;
    float health = peek<float>(victim + L::ped::health);
    poke<float>(victim + L::ped::health, health - 5.0f);
    return 0;
}

}  // namespace

// The animation and state objects must exist before any dressPed, because new nodes and
// controllers point at them. Rows and the walk are reset so nothing from a previous boot survives.
void bootSceneGame() {
    sceneCounters = SceneCounters{};
    bootEffects();
    rowCount = 0;
    walk = Walk{};
    for (int i = 0; i < 6; ++i) {
        animations[i] = allocateObject(L::animation::size);
        poke<uint32_t>(animations[i] + L::animation::name, allocateText(clips[i].name));
        poke<float>(animations[i] + L::animation::duration, clips[i].duration);
    }
    // Each state object's first word is the layout's word for that state, in the same attack,
    // movement, idle order as states.
    const uint32_t stateWords[3] = {L::attackState, L::movementState, L::idleState};
    for (int i = 0; i < 3; ++i) {
        states[i] = allocateObject(0x10);
        poke<uint32_t>(states[i], stateWords[i]);
    }
    // Both the hunter and the player class tables get the same hidden and heading routines in
    // their slots.
    for (uint32_t classWord : {L::hunterClass, L::playerClass}) {
        patchRaw(classWord + 4 * L::hiddenSlot, &L::setHidden, 4);
        patchRaw(classWord + 4 * L::headingSlot, &L::setPedHeading, 4);
    }
    bootAiTables();
    defineSceneRoutines();
    defineRoutine(L::updateAi, "AI update", CallShape::thisCall, 0, updateAi);
    defineRoutine(L::rebuildSkeleton, "skeleton rebuild", CallShape::thisCall, 0, rebuild);
    defineRoutine(L::hunterAct, "hunter behaviour", CallShape::thisCall, 0, act);
    defineRoutine(L::hunterMove, "hunter move", CallShape::thisCall, 2, move);
    defineRoutine(L::setClipTime, "clip time", CallShape::thisCall, 1, clipTime);
    defineRoutine(L::aiIsIdle, "AI idle test", CallShape::plainCall, 1, idle);
    defineRoutine(L::isExecuting, "execution test", CallShape::thisCall, 0, executing);
    // Six routines, each tied to its own index into the victim offset table.
    defineRoutine(L::executionRoutines[0], "execution step", CallShape::thisCall, 0, executionStep<0>);
    defineRoutine(L::executionRoutines[1], "execution step", CallShape::thisCall, 0, executionStep<1>);
    defineRoutine(L::executionRoutines[2], "execution step", CallShape::thisCall, 0, executionStep<2>);
    defineRoutine(L::executionRoutines[3], "execution step", CallShape::thisCall, 0, executionStep<3>);
    defineRoutine(L::executionRoutines[4], "execution step", CallShape::thisCall, 0, executionStep<4>);
    defineRoutine(L::executionRoutines[5], "execution step", CallShape::thisCall, 0, executionStep<5>);
}

// Only fills in what is missing, so dressing a ped twice changes nothing. A new node starts on the
// idle clip at weight 1, and a new controller starts idle. An info of 0 keeps the current model
// info.
void dressPed(Addr ped, Addr info) {
    if (info) poke<uint32_t>(ped + L::ped::modelInfo, info);
    Addr model = peek<uint32_t>(ped + L::ped::model);
    if (model && !peek<uint32_t>(model + L::instance::nodes)) {
        Addr node = allocateObject(L::node::size);
        poke<uint32_t>(node, L::blendNodeClass);
        poke<uint32_t>(node + L::node::animation, animations[idleClip]);
        poke<float>(node + L::node::weight, 1.0f);
        poke<uint32_t>(model + L::instance::nodes, node);
    }
    if (!peek<uint32_t>(ped + L::ped::aiController)) {
        Addr controller = allocateObject(L::controller::size);
        poke<uint32_t>(controller, L::aiControllerClass);
        poke<uint32_t>(controller + L::controller::state, states[2]);
        poke<uint32_t>(ped + L::ped::aiController, controller);
    }
}

// The level number is unused: every level gets the same roster. The player is registered with 2,
// and each hunter is registered with 0 and given a relation to 2; noticed walks those relations.
void spawnLevelHunters(int32_t level) {
    (void)level;
    Addr ped = player();
    if (ped) {
        dressPed(ped, 0);
        registerWithAi(ped, 2);
    }
    for (const LevelHunter& h : levelRoster) {
        Addr hunter = spawnHunter(h.name, true);
        if (!hunter) continue;
        dressPed(hunter, modelInfoNamed(h.model));
        giveExecutionProp(hunter, h.name);
        // Each hunter starts on its patrol's first corner, for example (11, 0, 9) for guardA. Its
        // first act step therefore advances straight to the second corner.
        const float at[3] = {h.x - h.size / 2, 0.0f, h.z - h.size / 2};
        setPedPosition(hunter, at);
        setHunterPatrol(hunter, h.x, h.z, h.size);
        uint32_t slot = registerWithAi(hunter, 0);
        if (slot) addRelation(slot, 2);
    }
}

// Copies roster entries in turn onto a grid: x shifts by 10 for each i % 8, and z by 10 for each
// group of eight, plus one. For example, i = 9 uses roster[0] and gives x = 24, z = 32. It stops
// on a fault or a failed spawn and returns how many were added.
uint32_t addHunters(uint32_t count) {
    uint32_t added = 0;
    for (uint32_t i = 0; i < count && !faulted(); ++i) {
        const LevelHunter& like = levelRoster[i % (sizeof(levelRoster) / sizeof(levelRoster[0]))];
        char name[32];
        std::snprintf(name, sizeof(name), "extra%02u(hunter)", i);
        Addr hunter = spawnHunter(name, true);
        if (!hunter) break;
        dressPed(hunter, modelInfoNamed(like.model));
        const float x = like.x + 10.0f * float(i % 8), z = like.z + 10.0f * float(i / 8 + 1);
        const float at[3] = {x - like.size / 2, 0.0f, z - like.size / 2};
        setPedPosition(hunter, at);
        setHunterPatrol(hunter, x, z, like.size);
        if (uint32_t slot = registerWithAi(hunter, 0)) addRelation(slot, 2);
        ++added;
    }
    return added;
}

// Forgets every row and the walk; the next rowOf builds fresh rows.
void clearSceneLevel() {
    rowCount = 0;
    walk = Walk{};
    clearAiTables();
    syncEntityPool();
}

// Unlike hunters, the player moves in full 3D. Within one step it lands exactly on the point and
// advances to the next. It faces along the remaining offset even when it arrives.
void stepPlayer() {
    Addr ped = player();
    float at[3];
    if (!ped || walk.next >= walk.count || !pedPosition(ped, at)) return;
    const float* to = walk.points[walk.next];
    float dx = to[0] - at[0], dy = to[1] - at[1], dz = to[2] - at[2];
    float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    float step = walk.speed * frameSeconds;
    if (length <= step) {
        movePlayer(to[0], to[1], to[2]);
        ++walk.next;
    } else {
        movePlayer(at[0] + dx / length * step, at[1] + dy / length * step, at[2] + dz / length * step);
    }
    facePedAlong(ped, dx, dz);
}

// Runs only while the player has an execution target, calling every execution site with the player
// as this.
void runExecutions() {
    Addr ped = player();
    if (!ped || !peek<uint32_t>(ped + L::ped::executionTarget)) return;
    for (Addr site : L::executionSites) callSite(site, CallShape::thisCall, ped, nullptr, 0);
}

// Keeps at most 16 points, restarts at the first point, and uses speed 1 when the given speed is
// not positive.
void walkPath(const float (*points)[3], uint32_t count, float speed) {
    walk = Walk{};
    for (uint32_t i = 0; i < count && i < 16; ++i) std::memcpy(walk.points[i], points[i], 12);
    walk.count = count < 16 ? count : 16;
    walk.speed = speed > 0 ? speed : 1.0f;
}

void standStill() { walk.count = walk.next = 0; }
bool playerWalking() { return walk.next < walk.count; }

void facePoint(float x, float z) {
    float at[3];
    if (Addr ped = player(); ped && pedPosition(ped, at)) facePedAlong(ped, x - at[0], z - at[2]);
}

// Looks up only the roster names, so hunters from addHunters are never returned. The result never
// exceeds capacity.
uint32_t levelHunters(Addr* out, uint32_t capacity) {
    uint32_t count = 0;
    for (const LevelHunter& h : levelRoster) {
        Addr hunter = entity(h.name);
        if (hunter && count < capacity) out[count++] = hunter;
    }
    return count;
}

// Returns false when there is no ped or no position. The clip name is lowercased in place, hashed
// with FNV-1a, and a zero hash becomes 1 so that 0 means no clip.
bool pedFacts(Addr ped, PedFacts& out) {
    out = PedFacts{};
    if (!ped || !pedPosition(ped, out.position)) return false;
    out.health = peek<float>(ped + L::ped::health);
    out.hidden = peek<uint32_t>(ped + L::ped::flags) & 0x800;
    if (Addr node = nodeOf(ped)) {
        Addr anim = peek<uint32_t>(node + L::node::animation);
        if (anim) {
            readText(peek<uint32_t>(anim + L::animation::name), out.clip, sizeof(out.clip));
            uint32_t hash = 2166136261u;
            for (char* c = out.clip; *c; ++c) {
                *c = platform::asciiLower(*c);
                hash = (hash ^ uint8_t(*c)) * 16777619u;
            }
            out.clipHash = hash ? hash : 1;
            out.clipTime = peek<float>(node + L::node::time);
        }
    }
    return true;
}

// An unknown name returns false and leaves the row unchanged. A match stays pinned from then on.
bool playClip(Addr hunter, const char* clip) {
    HunterRow* row = rowOf(hunter);
    if (!row) return false;
    for (int i = 0; i < 6; ++i) {
        if (!sameText(clips[i].name, clip)) continue;
        row->pinned = i;
        play(hunter, ClipIndex(i), i == attackClip ? 0 : 2);
        return true;
    }
    return false;
}

void setHunterHealth(Addr hunter, float health) {
    if (hunter) poke<float>(hunter + L::ped::health, health);
}

// Creates the row if needed and restarts at corner 0; it does nothing when the row table is full.
void setHunterPatrol(Addr hunter, float x, float z, float size) {
    if (HunterRow* row = rowOf(hunter)) {
        row->centre[0] = x;
        row->centre[1] = z;
        row->size = size;
        row->waypoint = 0;
    }
}

// Sets both the player's execution target and victim fields; from then on executing() returns 1
// and runExecutions runs.
void executeHunter(Addr victim) {
    if (Addr ped = player()) {
        poke<uint32_t>(ped + L::ped::executionTarget, victim);
        poke<uint32_t>(ped + L::ped::executionVictim, victim);
    }
}

uint32_t aiUpdatesRun() { return sceneCounters.aiUpdates; }
uint32_t hunterActsRun() { return sceneCounters.hunterActs; }
uint32_t hunterMovesRun() { return sceneCounters.hunterMoves; }
uint32_t executionStepsRun() { return sceneCounters.executionSteps; }

}  // namespace mp::sim
