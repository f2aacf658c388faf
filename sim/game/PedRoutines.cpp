// The game's ped routines the replicas use: creation from a model record, destruction, hiding
// through the ped's virtual slot, placing, heading, frames, health and inventory.
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "sim/game/Layout.h"
#include "sim/game/LayoutScene.h"
#include "sim/game/Models.h"
#include "sim/game/SceneGame.h"
#include "sim/game/State.h"

namespace mp::sim {

// Counts kept across the scene: pedsCreated and pedsDestroyed rise only on a successful create or
// destroy below, and playerRebuilds is read back by skeletonRebuilds.
SceneCounters sceneCounters;

namespace {

namespace L = layout;

// Null until setPedObserver is called; while null, report does nothing.
PedObserver observer = nullptr;

// A ped with no name text gives an empty name, and a ped without a frame gives the position (0, 0,
// 0).
void report(const char* event, Addr ped) {
    if (!observer) return;
    char name[64] = {};
    Addr text = peek<uint32_t>(ped + L::entity::name);
    if (text) readText(text, name, sizeof(name));
    float at[3] = {};
    pedPosition(ped, at);
    observer(event, name, ped, at);
}

// Returns 0 when the ped has no model or its model has no frame; callers take 0 to mean there is
// nothing to place.
Addr frameOf(Addr ped) {
    Addr model = peek<uint32_t>(ped + L::ped::model);
    return model ? peek<uint32_t>(model + L::model::frame) : 0;
}

// Judged only by the class word at offset 0, so hunters and the local player pass, but a head
// (headClass) does not.
bool isPed(Addr object) {
    uint32_t word = peek<uint32_t>(object);
    return word == L::hunterClass || word == L::playerClass;
}

// createPed(entity name, model name, position (x, y, z, 1)).
uint32_t create(const Call& call) {
    // The checks run in order: both texts must be readable, the position pointer non-null, and the
    // info must exist, be a ped model, hold a clump, and carry a name that is non-empty and not
    // yet registered. Any failure returns 0 with nothing spawned.
    char name[64];
    char model[64];
    if (!textArgument(call.args[0], name, sizeof(name)) || !textArgument(call.args[1], model, sizeof(model))) return 0;
    if (!call.args[2]) {
        fault("ped created without a position");
        return 0;
    }
    float at[4];
    // Four floats are read, but only x, y and z reach the frame, because setPedPosition writes
    // three.
    load(call.args[2], at, sizeof(at));
    Addr info = modelInfoNamed(model);
    if (!info || peek<uint32_t>(info + L::modelInfo::type) != L::modelInfo::pedModel ||
        !peek<uint32_t>(info + L::modelInfo::clump) || entity(name) || !name[0]) {
        return 0;
    }
    // Returns 0 when the hunter table is full; otherwise the ped is already named, registered and
    // given a brain.
    Addr ped = spawnHunter(name, true);
    if (!ped) return 0;
    // A clump the model loader made (an avatar) gives the ped a model of its own kind.
    const Addr clump = peek<uint32_t>(info + L::modelInfo::clump);
    // A clump the loader did not make leaves the 24-bone model that spawnHunter built.
    if (isClump(clump)) poke<uint32_t>(ped + L::ped::model, instanceModel(clump));
    dressPed(ped, info);
    setPedPosition(ped, at);
    ++sceneCounters.pedsCreated;
    report("created", ped);
    return ped;
}

uint32_t findInfo(const Call& call) {
    char name[64];
    if (!textArgument(call.args[0], name, sizeof(name))) return 0;
    return modelInfoNamed(name);
}

uint32_t destroy(const Call& call) {
    if (!isPed(call.object)) {
        fault("destroyPed on 0x%08X, which is no ped", call.object);
        return 0;
    }
    // Reported first, while the ped's name and frame can still be read.
    report("removed", call.object);
    poke<uint32_t>(call.object + L::ped::flags, peek<uint32_t>(call.object + L::ped::flags) | 2u);
    dropFromAi(call.object);
    unregisterEntity(call.object);
    // The hunter is removed by shifting later entries left, which keeps their order; a ped that is
    // not in the list, such as the player, leaves the list as it was.
    for (int i = 0; i < game.hunterCount; ++i) {
        if (game.hunters[i] != call.object) continue;
        for (int j = i + 1; j < game.hunterCount; ++j) game.hunters[j - 1] = game.hunters[j];
        --game.hunterCount;
        break;
    }
    ++sceneCounters.pedsDestroyed;
    return 0;
}

uint32_t hide(const Call& call) {
    if (!isPed(call.object)) {
        fault("setHidden on 0x%08X, which is no ped", call.object);
        return 0;
    }
    uint32_t flags = peek<uint32_t>(call.object + L::ped::flags);
    bool hidden = flags & 0x800;
    // Any non-zero argument hides the ped. Because only a change of bit 0x800 is written and
    // reported, repeating the same request is silent.
    if (call.args[0] && !hidden) {
        poke<uint32_t>(call.object + L::ped::flags, flags | 0x800);
        report("hidden", call.object);
    } else if (!call.args[0] && hidden) {
        poke<uint32_t>(call.object + L::ped::flags, flags & ~0x800u);
        report("shown", call.object);
    }
    return 0;
}

uint32_t heading(const Call& call) {
    // The argument's bits are a float in degrees. For example, 90 gives r = π/2, so sin is 1 and
    // cos is about 0, and the ped faces along +x.
    float degrees = std::bit_cast<float>(call.args[0]);
    if (!std::isfinite(degrees)) {
        fault("heading of %f degrees", double(degrees));
        return 0;
    }
    float r = degrees * 3.14159265f / 180.0f;
    facePedAlong(call.object, std::sin(r), std::cos(r));
    return 0;
}

uint32_t commitFrame(const Call& call) {
    // This only checks for a null frame and has no other effect.
    if (!call.args[0]) fault("updateFrame of a null frame");
    return 0;
}

uint32_t health(const Call& call) {
    float value = std::bit_cast<float>(call.args[0]);
    // A non-finite value is faulted but still stored.
    if (!std::isfinite(value)) fault("health %f set on 0x%08X", double(value), call.object);
    poke<float>(call.object + L::ped::health, value);
    return 0;
}

uint32_t select(const Call& call) {
    Addr inventory = peek<uint32_t>(call.object + L::ped::inventory);
    // The slot must be below the item count. For example, a fresh hunter holds one item, so slot 0
    // is accepted and slot 1 faults.
    if (call.args[0] >= peek<uint32_t>(inventory + L::inventory::count)) {
        fault("inventory slot %u selected past the items", call.args[0]);
        return 0;
    }
    poke<uint32_t>(call.object + L::ped::slot, call.args[0]);
    return 0;
}

// Returns 0 when the ped already holds 64 items.
uint32_t give(const Call& call) { return addWeaponItem(call.object, call.args[0]) ? 1 : 0; }

// weaponModelName(type, 128-byte buffer): types without a model leave the text empty.
uint32_t weaponName(const Call& call) {
    char text[128] = {};
    uint32_t type = call.args[0];
    // Types 1 to 142 get a name, except those ending in 9. For example, 25 gives "wpn_25", while
    // 29 and 143 give empty text. The whole zero-padded 128 bytes are always stored.
    if (type >= 1 && type <= 142 && type % 10 != 9) std::snprintf(text, sizeof(text), "wpn_%u", type);
    if (!call.args[1]) {
        fault("weapon model name into a null buffer");
        return 0;
    }
    store(call.args[1], text, sizeof(text));
    return 0;
}

}  // namespace

void setPedObserver(PedObserver o) { observer = o; }

bool pedPosition(Addr ped, float out[3]) {
    Addr frame = ped ? frameOf(ped) : 0;
    if (!frame) return false;
    // The translation is the fourth row of the 4×4 float matrix, 48 bytes in. Returns false for a
    // null ped or a ped without a frame.
    load(frame + L::frame::matrix + 48, out, 12);
    return true;
}

void setPedPosition(Addr ped, const float at[3]) {
    // Ignored for a ped without a frame.
    if (Addr frame = frameOf(ped)) store(frame + L::frame::matrix + 48, at, 12);
}

void facePedAlong(Addr ped, float dx, float dz) {
    Addr frame = frameOf(ped);
    float length = std::sqrt(dx * dx + dz * dz);
    // A zero-length direction is skipped, and so is a NaN, because the comparison is then false.
    if (!frame || !(length > 1e-6f)) return;
    dx /= length;
    dz /= length;
    // The rows are right (dz, 0, -dx), up (0, 1, 0) and forward (dx, 0, dz). For example, (3, 4)
    // normalises to forward (0.6, 0, 0.8) and right (0.8, 0, -0.6). Twelve floats fill the first
    // three rows and leave the translation row untouched.
    const float rows[12] = {dz, 0, -dx, 0, 0, 1, 0, 0, dx, 0, dz, 0};
    store(frame + L::frame::matrix, rows, sizeof(rows));
}

void defineSceneRoutines() {
    // Each game address is bound to its handler with a call shape and an argument count; thisCall
    // handlers find their ped in call.object.
    defineRoutine(L::createPedRoutine, "ped creation", CallShape::plainCall, 3, create);
    defineRoutine(L::findModelInfo, "model info lookup", CallShape::plainCall, 1, findInfo);
    defineRoutine(L::destroyPed, "ped destruction", CallShape::thisCall, 0, destroy);
    defineRoutine(L::setHidden, "ped hiding", CallShape::thisCall, 1, hide);
    defineRoutine(L::setPedHeading, "ped heading", CallShape::thisCall, 2, heading);
    defineRoutine(L::updateFrame, "frame update", CallShape::plainCall, 1, commitFrame);
    defineRoutine(L::setPedHealth, "ped health", CallShape::thisCall, 1, health);
    defineRoutine(L::selectInventorySlot, "inventory slot selection", CallShape::thisCall, 2, select);
    defineRoutine(L::giveWeapon, "weapon gift", CallShape::thisCall, 2, give);
    defineRoutine(L::weaponModelName, "weapon model name", CallShape::plainCall, 2, weaponName);
}

uint32_t pedsCreated() { return sceneCounters.pedsCreated; }
uint32_t pedsDestroyed() { return sceneCounters.pedsDestroyed; }

}  // namespace mp::sim
