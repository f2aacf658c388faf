// The scene traffic of a level in play, for load runs: every bot sends a full skeleton with each
// state, and the bot the room makes host also sends a level's hunters (states, animation captures
// and names) and its usable objects, through the same session paths the plug-in's scene uses.
#include <cmath>
#include <cstdio>

#include "tools/krvbot/Bot.h"

namespace mp::bot {
namespace {

// A busy level: one full group of hunters, eight of them animated at once, two object batches.
constexpr uint32_t sceneHunters = huntersPerGroup;
constexpr int animatedHunters = 8;
constexpr uint32_t sceneObjects = 2 * objectsPerBatch;

Rig fullRig() {
    Rig rig{};
    rig.hash = 5;
    rig.boneCount = maxBones;
    for (int k = 0; k < maxBones; ++k) {
        rig.bones[k].id = int16_t(k);
        rig.bones[k].rotation.w = 32767;
    }
    return rig;
}

HunterState hunterAt(uint32_t n, uint64_t now) {
    HunterState hunter{};
    const float angle = float(now % 10000) / 10000.0f * 6.2831853f + float(n);
    hunter.position = Vec{3.0f * std::cos(angle) + float(n), 0.0f, 3.0f * std::sin(angle)};
    hunter.rotation.w = 32767;
    hunter.health = 100.0f;
    hunter.state = 1;
    return hunter;
}

}  // namespace

// The session clears what was queued whenever the map or the host changes, so everything is
// queued again before each pump; it is a few kilobytes of copying.
void queueScene(Bot& bot, uint64_t now) {
    static const Rig rig = fullRig();
    Network& network = *bot.network;
    network.localRig = rig;
    OutgoingScene& scene = network.outgoingScene;
    scene.hunterCount = sceneHunters;
    scene.hunterIdentityCount = sceneHunters;
    for (uint32_t n = 0; n < sceneHunters; ++n) {
        HunterIdentity& identity = scene.hunterIdentities[n];
        std::snprintf(identity.primaryName, identityNameSize, "hunter_%u", unsigned(n + 1));
        std::snprintf(identity.secondaryName, identityNameSize, "cell");
        scene.hunters[hunterGroupOf(int(n + 1))].hunters[hunterEntryOf(int(n + 1))] = hunterAt(n + 1, now);
    }
    for (int i = 0; i < animatedHunters; ++i) {
        HunterRigPacket& capture = scene.hunterRigs[i];
        capture.hunter = uint8_t(i + 1);
        capture.mode = 1;
        capture.hunterState = scene.hunters[0].hunters[i];
        capture.rig = rig;
    }
    scene.worldObjectCount = sceneObjects;
    for (uint32_t i = 0; i < sceneObjects; ++i) {
        WorldObject& object = scene.worldObjects[i];
        std::snprintf(object.name, entityNameSize, "object_%u", unsigned(i));
        object.objectClass = 1;
        // The first one changes state every other second, as a level's doors do now and then.
        object.state = i == 0 ? uint8_t(1 + now / 2000 % 2) : 1;
        object.extra = 1;
    }
}

}  // namespace mp::bot
