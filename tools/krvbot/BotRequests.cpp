// What krvbot asks of the room, and the pose it walks with.
#include <cmath>
#include <cstring>

#include "tools/krvbot/Bot.h"

namespace mp::bot {
namespace {

constexpr float walkRadius = 3.0f;
constexpr float lapMs = 8000.0f;
constexpr float circleSpacing = 10.0f;

}  // namespace

void pursueRequests(Bot& bot, const BotOptions& options) {
    Network& network = *bot.network;
    if (network.token == 0) return;
    if (options.hasChat && !bot.chatQueued) bot.chatQueued = network.say(options.chat);

    const World& world = network.world;
    if (world.tickSequence == 0 || !bot.wantStart) return;
    if (world.started != 0) {
        bot.wantStart = false;   // running (whoever started it); never restart after it ends
        return;
    }
    if (world.hostId != network.playerId) {
        if (world.hostId != 0 && !bot.notHostReported) {
            printLine("[%s] Not the host: the match cannot be started from here", bot.name);
            bot.notHostReported = true;
        }
        return;
    }
    if (options.friendlyFire && !bot.friendlyFireQueued) bot.friendlyFireQueued = network.setFriendlyFire(true);
    if (options.startMap != noStart && !network.pendingStart.pending)
        network.requestStart(options.startMap == storyStart ? 0 : uint8_t(options.startMap),
                             options.startMap == storyStart);
    // Friendly fire alone is done once the room has taken it.
    if (options.startMap == noStart && bot.friendlyFireQueued && !network.pendingFriendlyFire.pending)
        bot.wantStart = false;
}

Pose botPose(const Bot& bot, const BotOptions& options, uint64_t now) {
    Pose pose{};
    const Network& network = *bot.network;
    // The room counts the skin a player wears only from poses on the match map.
    std::memcpy(pose.skin, options.avatar, sizeof pose.skin);
    pose.map = network.world.started != 0 ? network.world.map : 0;
    if (!options.walk || network.token == 0) return pose;
    const float angle = float(now % uint64_t(lapMs)) / lapMs * 6.2831853f + float(bot.index);
    pose.position = Vec{float(bot.index) * circleSpacing + walkRadius * std::cos(angle), 0.0f,
                        walkRadius * std::sin(angle)};
    // Facing along the circle: a turn about the up axis.
    const float heading = angle + 1.5707963f;
    pose.rotation = Rotation{0.0f, std::sin(heading / 2.0f), 0.0f, std::cos(heading / 2.0f)};
    pose.active = 1;
    pose.health = 100.0f;
    return pose;
}

}  // namespace mp::bot
