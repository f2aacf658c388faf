#pragma once
// One room client of krvbot: its session, what it has already reported, and what it still wants
// to do in the room.
#include <cstdint>

#include "client/session/Network.h"
#include "tools/krvbot/BotOptions.h"
#include "tools/krvbot/BotSkin.h"

namespace mp::bot {

struct Bot {
    Network* network = nullptr;
    int index = 0;                    // 0-based, places the walk circle
    char name[playerNameSize] = {};
    const char* lastStatus = nullptr;
    World seen{};                     // the snapshot last reported
    uint32_t chatPrinted = 0;         // newest chat line sequence printed
    bool admitted = false;
    bool failed = false;              // refused, timed out or lost: the bot is done
    uint64_t admittedAt = 0;
    uint64_t leftAt = 0;
    bool chatQueued = false;
    bool wantStart = false;
    bool friendlyFireQueued = false;
    bool notHostReported = false;
    SkinSync skins;
};

// Prints one line per event since the last call: status changes, players arriving and leaving,
// host changes, the match starting and ending, and new chat lines.
void reportEvents(Bot& bot, uint64_t now);
// Chat, friendly fire and the start, as far as the room allows them now.
void pursueRequests(Bot& bot, const BotOptions& options);
// The pose to send this pump: a walk along a small circle, or standing still; either way wearing
// the --avatar skin.
Pose botPose(const Bot& bot, const BotOptions& options, uint64_t now);
// --scene: queues a full skeleton and, for when the room makes this bot host, a level's hunters
// (moving along at now) and objects.
void queueScene(Bot& bot, uint64_t now);
// The exit line: datagrams, World rate and chat round trip.
void reportSummary(const Bot& bot, uint64_t now);

// One line on stdout, flushed at once (a pipe may be watching).
void printLine(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace mp::bot
