#pragma once
// Skins in krvbot: the pair every bot of the process wears, and each bot's share of the room's
// skin synchronization (publishing its own skin, fetching the others' into the cache), one
// transfer at a time on a thread of its own.
#include <cstdint>
#include <filesystem>

#include "protocol/Packets.h"
#include "skins/AvatarTransfer.h"
#include "skins/SkinManifest.h"
#include "tools/krvbot/BotOptions.h"

namespace mp::bot {

constexpr uint64_t skinRetryMs = 2500;
constexpr uint64_t skinProgressMs = 5000;

struct BotSkin {
    std::filesystem::path root;      // empty: the bots take no part in skin sharing
    char avatar[skinNameSize] = {};  // empty: the bots wear no skin
    SkinManifest manifest{};         // of the worn pair
};

// One World slot's skin as last wanted; cleared when the slot's skin or the session changes.
struct SkinRow {
    uint32_t player;
    uint32_t revision;        // 0 for the bot's own skin
    SkinManifest manifest;    // the bot's own skin; all zero for another player's
    char name[skinNameSize];
    uint64_t retryAt;
    bool done;
};

struct SkinSync {
    uint64_t token = 0;               // the session the rows belong to
    SkinRow rows[maxPlayers] = {};
    AvatarTransfer job{};             // the transfer running now, or the last one
    char owner[playerNameSize] = {};  // the job's player as the room names it
    bool running = false;
    uint64_t startedAt = 0;
    uint64_t nextProgressAt = 0;
};

// Checks --root and the --avatar pair below it (the name, both files present and readable
// through real folders, valid archives) and describes the pair. False with a one-line reason.
bool prepareBotSkin(const BotOptions& options, BotSkin& skin, const char*& error);

struct Bot;
// One pass of the bot's skin synchronization: notes a finished transfer, then starts the next
// one that is due. Never waits for a transfer.
void syncSkins(Bot& bot, const BotSkin& skin, uint64_t now);

// Whether some bot's transfer thread still runs.
bool skinTransfersRunning();

}  // namespace mp::bot
