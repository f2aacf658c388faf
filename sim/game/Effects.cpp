// Damage, execution effects, sounds, noises, blood and heads: the game's routines at their
// addresses, the words they use, the call sites the game reaches them from, and a record of every
// effect the game applied.
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "sim/game/Layout.h"
#include "sim/game/LayoutScene.h"
#include "sim/game/SceneGame.h"
#include "sim/game/State.h"

namespace mp::sim {
namespace {

namespace L = layout;

// Routines.
constexpr Addr hunterDamage = 0x521B70;
constexpr Addr playerDamage = 0x599540;
// The damage routines are reached indirectly through these code-pointer words with callSlot, not
// at their addresses.
constexpr Addr hunterDamageSlot = 0x65F600;
constexpr Addr playerDamageSlot = 0x668F90;
constexpr Addr executionEffect = 0x5B9270;
constexpr Addr spawnParticles = 0x5E6190;
constexpr Addr severHead = 0x4F7C50;
constexpr Addr burstHead = 0x503050;
constexpr Addr useProp = 0x586440;
constexpr Addr playBankSound = 0x4BDC40;
constexpr Addr reportNoise = 0x429A10;
constexpr Addr loadExecutionSound = 0x4C7850;
constexpr Addr startExecutionSound = 0x4C5A00;
constexpr Addr prepareBodyPoint = 0x4F7E00;
constexpr Addr bodyPoint = 0x4F9A80;
constexpr Addr findEffect = 0x5CA510;
constexpr Addr effectManager = 0x5B8D00;
constexpr Addr registerEmitter = 0x4E0450;
constexpr Addr streamReady = 0x4C5A80;      // stream virtual slot 6
constexpr Addr boundPropAction = 0x586600;  // bound object virtual slot 24

// Words and objects.
constexpr Addr effectLibrary = 0x77E850;
constexpr Addr particleCount = 0x790104;
constexpr Addr particleWordA = 0x790118;
constexpr Addr particleWordB = 0x788BE8;
constexpr Addr particleConstantA = 0x63DD3C;
constexpr Addr particleConstantB = 0x638A9C;
constexpr Addr defaultBurstMode = 0x6992CC;
constexpr Addr executionSoundBank = 0x6FC1B8;
// bootEffects fills each of these three words (valueStreams, valueStreams + 4, modeStream) with
// its own stream object.
constexpr Addr valueStreams = 0x6FC1BC;
constexpr Addr modeStream = 0x6FC1C0;
constexpr Addr modeReady = 0x6FC210;
// Two words: loadSound sets both to 1, as well as the byte at modeReady.
constexpr Addr valueReady = 0x6FC240;
constexpr Addr playerSoundBank = 0x6EE908;
constexpr Addr noiseSystem = 0x6E4B28;
// Emitter ids index 44-byte rows of this table, 230 rows in all; the first word of each row is the
// owner. giveEmitter hands out ids starting from 1.
constexpr Addr emitterTable = 0x6F4DF4;
constexpr uint32_t emitterStride = 44;
constexpr uint32_t emitterCount = 230;
// bootEffects writes the address of streamReady into virtual slot 6 of this class and
// boundPropAction into slot 24 of boundClass.
constexpr Addr streamClass = 0x661940;
constexpr Addr boundClass = 0x6618A0;

// Call sites of the game's own code.
constexpr Addr bloodSites[2] = {0x5A9C12, 0x5A9CB9};
constexpr Addr severSite = 0x5B4A0E;
constexpr Addr propSite = 0x5A7BDE;
constexpr Addr playerSoundSite = 0x4C5417;

// Each kind of execution runs its own steps, so it reaches the shared routines from call sites of
// its own: the quick kind has its sound, spray and burst; the two harder kinds share the second
// spray and burst, and the hardest loads its sound in one of two places, by how the head ends.
struct ExecutionSites {
    Addr prepareSound[2];  // severing, bursting
    Addr spray;
    Addr playSound;
    Addr burst;
};
// Indexed by the execution kind minus one. prepareSound[0] is used when the head is severed and
// [1] when it bursts, so only the third row really chooses between two sites.
constexpr ExecutionSites executionSites[3] = {
    {{0x5A3148, 0x5A3148}, 0x501205, 0x5A740D, 0x5B4AFC},
    {{0x5A3422, 0x5A3422}, 0x501278, 0x5A7AD0, 0x5B4B50},
    {{0x5A3637, 0x5A61C2}, 0x501278, 0x5A80AB, 0x5B4B50},
};
// makeNoise cycles through these 29 sites in turn; makeNoiseAt chooses one by index modulo 29.
constexpr Addr noiseSites[29] = {0x4AB3B5, 0x4F7F86, 0x4F7FCC, 0x4F7FF1, 0x4F8014, 0x50355D, 0x504ED1, 0x504FAE,
                                 0x50E366, 0x50E391, 0x50E3BC, 0x50E41C, 0x50E496, 0x50EE1F, 0x510A30, 0x510B3F,
                                 0x51800A, 0x529079, 0x52911B, 0x58D022, 0x58D040, 0x59D0E0, 0x59DAF5, 0x5A2113,
                                 0x5A2241, 0x5A3223, 0x6013BF, 0x601565, 0x60202D};

namespace head {
constexpr uint32_t burst = 0x1C0;
constexpr uint32_t severed = 0x1C4;
}  // namespace head
// The word in a hunter that holds his execution prop; when it is nonzero, giveExecutionProp does
// nothing and propOf returns the stored prop.
constexpr uint32_t pedProp = 0x1040;
constexpr uint32_t propText = 0x254;
constexpr uint32_t propBound = 0x25C;

// Once the log is full, record keeps overwriting the last entry and effectTotal stays at 1024.
constexpr uint32_t maxEffects = 1024;
GameEffect effects[maxEffects];
uint32_t effectTotal = 0;
EffectObserver effectObserver = nullptr;
uint32_t nextEmitter = 1;
// manager and pointBlock are allocated in bootEffects and handed out by effectManagerOf and point.
Addr manager = 0;
Addr pointBlock = 0;
uint32_t noiseTurn = 0;

// Only one execution runs at a time. finishExecution starts it, and stepFinisher advances one step
// at a time, at most one step per call.
struct Finisher {
    Addr victim;
    bool sever;
    uint32_t kind;  // index into executionSites
    char sound[64];
    uint32_t step;  // 0: none running
    uint32_t pace;  // frames from one step to the next
    uint32_t wait;  // frames left before the next step
} finisher;

float asFloat(uint32_t word) { return std::bit_cast<float>(word); }

// The entry is zeroed before the name is copied in, so a label cut short at sizeof(what) - 1 still
// ends in a terminator.
GameEffect& record(const char* what, Addr on, Addr by) {
    GameEffect& e = effects[effectTotal < maxEffects ? effectTotal : maxEffects - 1];
    e = GameEffect{};
    std::strncpy(e.what, what, sizeof(e.what) - 1);
    e.on = on;
    e.by = by;
    if (effectTotal < maxEffects) ++effectTotal;
    return e;
}

void publish(const GameEffect& e) {
    if (effectObserver) effectObserver(e);
}

void nameInto(GameEffect& e, Addr text) {
    if (text) readText(text, e.name, sizeof(e.name));
}

// A head counts only when its first word is headClass; in any other case sever and burst return 0
// and record nothing.
Addr headOf(Addr ped) {
    Addr h = ped ? peek<uint32_t>(ped + L::ped::head) : 0;
    return h && peek<uint32_t>(h) == L::headClass ? h : 0;
}

// takeDamage(amount, kind, attacker, flag): health falls by amount.
uint32_t takeDamage(const Call& call, const char* what) {
    // A non-finite amount faults. Health is reduced by the amount with no floor, so health 20 hit
    // for 35 becomes -15.
    const float amount = asFloat(call.args[0]);
    if (!std::isfinite(amount)) fault("damage of %f to 0x%08X", double(amount), call.object);
    const float health = peek<float>(call.object + L::ped::health);
    poke<float>(call.object + L::ped::health, health - amount);
    // The record stores the victim in on, the attacker (third argument) in by, the damage kind in
    // a, and the flag in b.
    GameEffect& e = record(what, call.object, call.args[2]);
    e.a = int32_t(call.args[1]);
    e.b = int32_t(call.args[3]);
    e.value[0] = amount;
    publish(e);
    return 1;
}
// The two routines share one body and differ only in the label they record.
uint32_t damageHunter(const Call& call) { return takeDamage(call, "damage"); }
uint32_t damagePlayer(const Call& call) { return takeDamage(call, "player damage"); }

// play(body, angle 1, angle 2, effect name, flag) on the effect manager.
uint32_t effect(const Call& call) {
    // The effect is recorded on the body (first argument) and by the manager object the call went
    // through.
    GameEffect& e = record("effect", call.args[0], call.object);
    e.value[0] = asFloat(call.args[1]);
    e.value[1] = asFloat(call.args[2]);
    e.a = int32_t(call.args[4]);
    if (!call.args[3]) fault("effect without a name");
    nameInto(e, call.args[3]);
    publish(e);
    return 1;
}

// Of the 15 arguments, only the position, the fifth word (as a float) and the thirteenth word are
// kept; stepFinisher's spray passes 7.5 and 19 for those two.
uint32_t particles(const Call& call) {
    float at[4] = {};
    if (!call.args[0]) {
        fault("particles without a position");
        return uint32_t(-1);
    }
    load(call.args[0], at, sizeof(at));
    GameEffect& e = record("particles", 0, 0);
    std::memcpy(e.value, at, 12);
    e.value[3] = asFloat(call.args[4]);
    e.a = int32_t(call.args[12]);
    publish(e);
    return 0;
}

uint32_t sever(const Call& call) {
    Addr h = headOf(call.object);
    if (!h) return 0;
    // Marks the head as severed by setting its word at 0x1C4 to 1; the optional vector argument
    // fills all four values of the record.
    poke<uint32_t>(h + head::severed, 1);
    GameEffect& e = record("head sever", call.object, 0);
    if (call.args[0]) load(call.args[0], e.value, 16);
    publish(e);
    return 1;
}

uint32_t burst(const Call& call) {
    Addr h = headOf(call.object);
    if (!h) return 0;
    int32_t mode = int32_t(call.args[1]);
    // A negative mode falls back to the game's default word, which bootEffects patches to 1; for
    // example, a mode of 0xFFFFFFFF is read as -1 and becomes 1.
    if (mode < 0) mode = int32_t(peek<uint32_t>(defaultBurstMode));
    poke<uint32_t>(h + head::burst, 1);
    GameEffect& e = record("head burst", call.object, 0);
    if (call.args[0]) load(call.args[0], e.value, 16);
    e.a = mode;
    e.b = int32_t(call.args[2]);
    publish(e);
    return 1;
}

uint32_t propUse(const Call& call) {
    // The effect is recorded on the second argument (the bound object in stepFinisher's step 6)
    // and by the ped the call went through.
    GameEffect& e = record("prop use", call.args[1], call.object);
    e.a = int32_t(call.args[0]);
    publish(e);
    return 1;
}

// Reached through virtual slot 24 of the bound class, which bootEffects patches.
uint32_t propAction(const Call& call) {
    GameEffect& e = record("prop action", call.object, 0);
    nameInto(e, call.args[0]);
    e.a = int32_t(call.args[1]);
    publish(e);
    return 1;
}

// Ids of 230 and above have no owner and give 0.
Addr emitterOwner(uint32_t id) { return id < emitterCount ? peek<uint32_t>(emitterTable + emitterStride * id) : 0; }

uint32_t bankSound(const Call& call) {
    // on is the owner of the emitter id given as the first argument; b keeps that id and a keeps
    // the sound index.
    GameEffect& e = record("player sound", emitterOwner(call.args[0]), call.object);
    e.a = int32_t(call.args[1]);
    e.b = int32_t(call.args[0]);
    e.value[0] = asFloat(call.args[2]);
    publish(e);
    return 0;
}

uint32_t noise(const Call& call) {
    if (call.object != noiseSystem) fault("noise reported to 0x%08X", call.object);
    GameEffect& e = record("noise", call.args[1], 0);
    e.a = int32_t(call.args[0]);
    // Packs the two flag words into one: the fourth argument adds 2 and the third adds 1.
    // makeNoise's arguments (1, 0) give 1, and makeNoiseAt's (0, 1) give 2.
    e.b = int32_t(2 * (call.args[3] != 0) + (call.args[2] != 0));
    publish(e);
    return 1;
}

// The stream counts as loaded at once, so the game's later readiness checks pass immediately.
uint32_t loadSound(const Call& call) {
    GameEffect& e = record("execution sound load", call.object, 0);
    nameInto(e, call.args[0]);
    e.a = int32_t(call.args[1]);
    e.b = int32_t(call.args[2]);
    // The stream is loaded at once: both kinds of readiness hold.
    poke<uint8_t>(modeReady, 1);
    poke<uint32_t>(valueReady, 1);
    poke<uint32_t>(valueReady + 4, 1);
    publish(e);
    return 1;
}

uint32_t startSound(const Call& call) {
    GameEffect& e = record("execution sound", call.object, 0);
    e.a = int32_t(call.args[0]);
    e.b = int32_t(call.args[1]);
    publish(e);
    return 1;
}

// ready answers stream slot 6 and one answers body-point preparation; both always succeed.
uint32_t ready(const Call&) { return 1; }
uint32_t one(const Call&) { return 1; }

// Raises the ped's position by 1.5 on the second coordinate and writes it to the single shared
// point block, so each call overwrites the last point. Returns 0 when the position is unknown.
uint32_t point(const Call& call) {
    float at[3];
    if (!pedPosition(call.object, at)) return 0;
    at[1] += 1.5f;
    store(pointBlock, at, 12);
    return pointBlock;
}

// Any name that can be read and is not empty counts as a known effect.
uint32_t knownEffect(const Call& call) {
    char name[64];
    return textArgument(call.args[0], name, sizeof(name)) && name[0] ? 1 : 0;
}

uint32_t effectManagerOf(const Call&) { return manager; }

uint32_t registerEmitterOf(const Call& call) {
    giveEmitter(call.args[0]);
    return 0;
}

// The held item is entry slot of the inventory's item array; the result is 0 when there is no
// inventory, the inventory is empty, or the slot is out of range.
Addr heldItemOf(Addr ped) {
    Addr inventory = peek<uint32_t>(ped + L::ped::inventory);
    uint32_t count = inventory ? peek<uint32_t>(inventory + L::inventory::count) : 0;
    uint32_t slot = peek<uint32_t>(ped + L::ped::slot);
    if (!count || slot >= count) return 0;
    return peek<uint32_t>(peek<uint32_t>(inventory + L::inventory::items) + 4 * slot);
}

// The hunter's execution prop: a named level prop that the hunter carries (its bound object moves
// with him), so every game of a room finds it by the same name and plays its action on it.
Addr makeProp(Addr hunter, const char* propName, const char* boundName) {
    // The prop (0x300 bytes) points to a bound object (0x100 bytes) with its own class word and
    // name.
    Addr prop = allocateObject(0x300);
    poke<uint32_t>(prop, L::propClass);
    Addr bound = allocateObject(0x100);
    poke<uint32_t>(bound, boundClass);
    poke<uint32_t>(bound + L::entity::name, allocateText(boundName));
    Addr model = peek<uint32_t>(hunter + L::ped::model);
    // When the hunter has no model, a fresh model and frame are made at his current position for
    // the bound object only; the hunter's model word is not set.
    if (!model) {
        model = allocateObject(L::model::size);
        Addr frame = allocateObject(L::frame::size);
        poke<uint32_t>(model + L::model::frame, frame);
        float at[3] = {};
        pedPosition(hunter, at);
        store(frame + L::frame::matrix + 48, at, 12);
    }
    poke<uint32_t>(bound + L::ped::model, model);
    poke<uint32_t>(prop + propBound, bound);
    poke<uint32_t>(prop + propText, allocateText("Knife_Stab"));
    // Registered under its name so lookups by name find it; only after that is it stored in the
    // hunter's prop word.
    registerEntity(propName, prop);
    poke<uint32_t>(hunter + pedProp, prop);
    return prop;
}

// Falls back to names built from the hunter's address, e.g. 0x00A01000 gives "execProp_00A01000"
// and "knife_00A01000", when giveExecutionProp has not run for him.
Addr propOf(Addr hunter) {
    Addr prop = peek<uint32_t>(hunter + pedProp);
    if (prop) return prop;
    char name[64], bound[64];
    std::snprintf(name, sizeof(name), "execProp_%08X", hunter);
    std::snprintf(bound, sizeof(bound), "knife_%08X", hunter);
    return makeProp(hunter, name, bound);
}

// Runs the call site and discards its result and return address.
void run(Addr site, CallShape shape, Addr object, const uint32_t* args, uint32_t count) {
    callSite(site, shape, object, args, count);
}

// Allocates a new 16-byte block on each call, so vectors passed to different steps never share
// storage.
Addr scratchVector(const float (&v)[4]) {
    Addr block = allocateObject(16);
    store(block, v, 16);
    return block;
}

}  // namespace

void giveEmitter(Addr object) {
    // A null object, or a table whose ids 1 through 229 are all taken, is ignored. Giving the same
    // object an emitter twice hands out a second id.
    if (!object || nextEmitter >= emitterCount) return;
    poke<uint32_t>(emitterTable + emitterStride * nextEmitter, object);
    poke<uint32_t>(object + L::ped::emitter, nextEmitter);
    ++nextEmitter;
}

void giveExecutionProp(Addr hunter, const char* hunterName) {
    if (!hunter || peek<uint32_t>(hunter + pedProp)) return;
    // "guardA(hunter)" carries "execProp_guardA" bound to "knife_guardA".
    const size_t stem = std::strcspn(hunterName, "(");
    char name[64], bound[64];
    // The name stem is cut at the first "(" and limited to 32 characters.
    std::snprintf(name, sizeof(name), "execProp_%.*s", int(stem < 32 ? stem : 32), hunterName);
    std::snprintf(bound, sizeof(bound), "knife_%.*s", int(stem < 32 ? stem : 32), hunterName);
    makeProp(hunter, name, bound);
}

void defineEffectRoutines() {
    defineRoutine(hunterDamage, "hunter damage", CallShape::thisCall, 4, damageHunter);
    defineRoutine(playerDamage, "player damage", CallShape::thisCall, 4, damagePlayer);
    defineRoutine(executionEffect, "execution effect", CallShape::thisCall, 5, effect);
    defineRoutine(spawnParticles, "particle spawn", CallShape::plainCall, 15, particles);
    defineRoutine(severHead, "head sever", CallShape::thisCall, 1, sever);
    defineRoutine(burstHead, "head burst", CallShape::thisCall, 3, burst);
    defineRoutine(useProp, "execution prop", CallShape::thisCall, 2, propUse);
    defineRoutine(boundPropAction, "bound prop action", CallShape::thisCall, 4, propAction);
    defineRoutine(playBankSound, "player sound", CallShape::thisCall, 3, bankSound);
    defineRoutine(reportNoise, "noise report", CallShape::thisCall, 4, noise);
    defineRoutine(loadExecutionSound, "execution sound load", CallShape::thisCall, 3, loadSound);
    defineRoutine(startExecutionSound, "execution sound", CallShape::thisCall, 2, startSound);
    defineRoutine(streamReady, "stream ready", CallShape::thisCall, 0, ready);
    defineRoutine(prepareBodyPoint, "body point preparation", CallShape::thisCall, 1, one);
    defineRoutine(bodyPoint, "body point", CallShape::thisCall, 0, point);
    defineRoutine(findEffect, "effect lookup", CallShape::thisCall, 1, knownEffect);
    defineRoutine(effectManager, "effect manager", CallShape::plainCall, 0, effectManagerOf);
    defineRoutine(registerEmitter, "emitter registration", CallShape::plainCall, 1, registerEmitterOf);
}

// Resets all per-game state, then allocates the manager and point block, registers the routines,
// and patches the game's words and class slots.
void bootEffects() {
    effectTotal = 0;
    nextEmitter = 1;
    noiseTurn = 0;
    finisher = Finisher{};
    manager = allocateObject(0x40);
    pointBlock = allocateObject(16);
    defineEffectRoutines();
    poke<uint32_t>(effectLibrary, allocateObject(0x40));
    poke<uint32_t>(particleWordA, 1);
    poke<uint32_t>(particleWordB, 1);
    // The float bit patterns of 1.0 and 2.0.
    const uint32_t burstMode = 1, constantA = 0x3F800000, constantB = 0x40000000;
    patchRaw(defaultBurstMode, &burstMode, 4);
    patchRaw(particleConstantA, &constantA, 4);
    patchRaw(particleConstantB, &constantB, 4);
    // Storing the routine addresses in these class slots means virtual calls through those slots
    // reach ready and propAction.
    patchRaw(streamClass + 4 * 6, &streamReady, 4);
    patchRaw(boundClass + 4 * 24, &boundPropAction, 4);
    // Each of the three stream words gets its own 32-byte object whose first word is streamClass.
    for (Addr word : {valueStreams, valueStreams + 4, modeStream}) {
        Addr stream = allocateObject(0x20);
        poke<uint32_t>(stream, streamClass);
        poke<uint32_t>(word, stream);
    }
}

void stepFinisher() {
    Addr player = peek<uint32_t>(L::localPlayer);
    if (!finisher.step || !player) return;
    Addr victim = finisher.victim;
    // If the local player's execution target changes, the running execution is dropped without
    // finishing.
    if (peek<uint32_t>(player + L::ped::executionTarget) != victim) {
        finisher = Finisher{};
        return;
    }
    if (finisher.wait > 0) {
        --finisher.wait;
        return;
    }
    // After each step, wait is set to pace - 1. With a pace of 3, one step runs and the next two
    // calls only count down.
    finisher.wait = finisher.pace - 1;
    float at[3] = {};
    pedPosition(victim, at);
    const ExecutionSites& sites = executionSites[finisher.kind];
    // The step counter moves on before the step runs. Steps 1 to 8 each make one call; the ninth
    // call reaches default and ends the execution.
    switch (finisher.step++) {
        case 1: {
            const uint32_t args[3] = {allocateText(finisher.sound), 1, 0};
            // The sound is loaded on the execution sound bank at the severing site or the bursting
            // site, as chosen when the execution started.
            run(sites.prepareSound[finisher.sever ? 0 : 1], CallShape::thisCall, executionSoundBank, args, 3);
            break;
        }
        case 2: {
            const uint32_t args[5] = {victim, std::bit_cast<uint32_t>(10.0f), std::bit_cast<uint32_t>(20.0f),
                                      allocateText("Blood_Neck"), 0};
            // Neck blood goes on the victim at the first blood site, and hand blood goes on the
            // player at the second.
            run(bloodSites[0], CallShape::thisCall, manager, args, 5);
            break;
        }
        case 3: {
            const uint32_t args[5] = {player, std::bit_cast<uint32_t>(-5.0f), std::bit_cast<uint32_t>(0.0f),
                                      allocateText("Blood_Hands"), 0};
            run(bloodSites[1], CallShape::thisCall, manager, args, 5);
            break;
        }
        case 4: {
            const float position[4] = {at[0] + 0.5f, at[1] + 1.2f, at[2], 1.0f};
            const float direction[4] = {0, 1, 0, 0};
            // The four all-ones words fill the spray's unused arguments.
            const uint32_t none = 0xFFFFFFFFu;
            const uint32_t args[15] = {scratchVector(position), scratchVector(direction), 0,
                                       std::bit_cast<uint32_t>(1.0f), std::bit_cast<uint32_t>(7.5f),
                                       0, 0, none, none, none, none, 0, 19, 1, 0};
            run(sites.spray, CallShape::plainCall, 0, args, 15);
            break;
        }
        case 5: {
            const uint32_t args[2] = {1, 0};
            run(sites.playSound, CallShape::thisCall, executionSoundBank, args, 2);
            break;
        }
        case 6: {
            Addr prop = propOf(victim);
            // The player uses the victim's prop; propOf creates one with address-based names when
            // the victim has none.
            const uint32_t args[2] = {0, peek<uint32_t>(prop + propBound)};
            run(propSite, CallShape::thisCall, player, args, 2);
            break;
        }
        case 7: {
            const float vector[4] = {at[0], at[1] + 1.7f, at[2], 3.0f};
            // Severing always uses the one sever site; bursting uses the burst site of this kind.
            if (finisher.sever) {
                const uint32_t args[1] = {scratchVector(vector)};
                run(severSite, CallShape::thisCall, victim, args, 1);
            } else {
                const uint32_t args[3] = {scratchVector(vector), 0, 1};
                run(sites.burst, CallShape::thisCall, victim, args, 3);
            }
            break;
        }
        case 8: {
            // A hit of 1000, kind 5, from the player, made through the hunter damage slot.
            const uint32_t args[4] = {std::bit_cast<uint32_t>(1000.0f), 5, player, 0};
            callSlot(hunterDamageSlot, CallShape::thisCall, victim, args, 4);
            break;
        }
        default:
            executeHunter(0);
            finisher = Finisher{};
            break;
    }
}

void finishExecution(bool severHeadToo, const char* soundName, uint32_t framesPerStep, uint32_t kind) {
    Addr player = peek<uint32_t>(L::localPlayer);
    Addr victim = player ? peek<uint32_t>(player + L::ped::executionTarget) : 0;
    if (!victim || kind < 1 || kind > 3) return;
    // Kind 1 to 3 maps to row 0 to 2, and a pace of 0 becomes 1. The first step runs on the next
    // stepFinisher call because wait starts at 0. Nothing happens without a target or with any
    // other kind.
    finisher = Finisher{victim, severHeadToo, kind - 1, {}, 1, framesPerStep ? framesPerStep : 1, 0};
    // The sound name is limited to 63 characters.
    std::strncpy(finisher.sound, soundName, sizeof(finisher.sound) - 1);
}

bool finisherRunning() { return finisher.step != 0; }

void attackHunter(Addr hunter, bool knife) {
    Addr player = peek<uint32_t>(L::localPlayer);
    if (!hunter || !player) return;
    // A knife hit does 35 damage with kind 3; any other hit does 20 with kind 1.
    const uint32_t args[4] = {std::bit_cast<uint32_t>(knife ? 35.0f : 20.0f), knife ? 3u : 1u, player, 0};
    callSlot(hunterDamageSlot, CallShape::thisCall, hunter, args, 4);
}

void fireAt(Addr ped, float amount) {
    Addr player = peek<uint32_t>(L::localPlayer);
    if (!ped || !player) return;
    const uint32_t args[4] = {std::bit_cast<uint32_t>(amount), 1, player, 0};
    // The slot is chosen by the target's class word, so the player takes player damage and every
    // other ped takes hunter damage.
    const Addr slot = peek<uint32_t>(ped) == L::playerClass ? playerDamageSlot : hunterDamageSlot;
    callSlot(slot, CallShape::thisCall, ped, args, 4);
}

void hunterHitsPlayer(Addr hunter, float amount) {
    Addr player = peek<uint32_t>(L::localPlayer);
    if (!player) return;
    // Kind 2, with the hunter as the attacker.
    const uint32_t args[4] = {std::bit_cast<uint32_t>(amount), 2, hunter, 0};
    callSlot(playerDamageSlot, CallShape::thisCall, player, args, 4);
}

void makeNoise(uint32_t kind, bool byWeapon) {
    Addr player = peek<uint32_t>(L::localPlayer);
    if (!player) return;
    Addr source = byWeapon ? heldItemOf(player) : player;
    if (!source) return;
    const uint32_t args[4] = {kind, source, 1, 0};
    // noiseTurn grows with every call, so calls 0 to 28 use sites 0 to 28 and call 29 wraps back
    // to site 0.
    run(noiseSites[noiseTurn++ % 29], CallShape::thisCall, noiseSystem, args, 4);
}

void playPlayerSound(uint32_t index, bool byWeapon) {
    Addr player = peek<uint32_t>(L::localPlayer);
    if (!player) return;
    Addr source = byWeapon ? heldItemOf(player) : player;
    if (!source) return;
    // The source is given an emitter the first time it plays a sound.
    if (!peek<uint32_t>(source + L::ped::emitter)) giveEmitter(source);
    const uint32_t args[3] = {peek<uint32_t>(source + L::ped::emitter), index, std::bit_cast<uint32_t>(1.0f)};
    run(playerSoundSite, CallShape::thisCall, playerSoundBank, args, 3);
}

uint32_t effectCount() { return effectTotal; }
// Indices past the end are clamped to the last slot.
const GameEffect& effectAt(uint32_t index) { return effects[index < maxEffects ? index : maxEffects - 1]; }
void clearEffects() { effectTotal = 0; }
void setEffectObserver(EffectObserver observer) { effectObserver = observer; }
uint32_t noiseSiteCount() { return 29; }
// The flag words here are the reverse of makeNoise's, so the recorded noise gets b = 2 instead of
// 1.
void makeNoiseAt(uint32_t site, uint32_t kind) {
    Addr player = peek<uint32_t>(L::localPlayer);
    if (!player) return;
    const uint32_t args[4] = {kind, player, 0, 1};
    run(noiseSites[site % 29], CallShape::thisCall, noiseSystem, args, 4);
}

}  // namespace mp::sim
