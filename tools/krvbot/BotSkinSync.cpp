// Each bot takes part in the room's skin sharing as the plug-in does: it publishes the skin it
// wears and fetches every skin the room shares, one transfer at a time, retrying a failed one
// 2.5 s after it ended and never repeating one that succeeded.
#include <cstdio>
#include <cstring>

#include "protocol/Strings.h"
#include "tools/krvbot/Bot.h"
#include "tools/krvbot/BotSkin.h"

namespace mp::bot {
namespace {

// Static, so a transfer thread still running when the bots are gone writes into live storage.
TransferResult transferResults[maxBots];

bool sameRow(const SkinRow& row, uint32_t player, uint32_t revision, const SkinManifest& manifest,
             const char (&name)[skinNameSize]) {
    return row.player == player && row.revision == revision && row.manifest == manifest &&
           std::strncmp(row.name, name, sizeof row.name) == 0;
}

// "upload of NAME.mdl" or "download of NAME.mdl of OWNER (rev N)".
const char* jobText(const SkinSync& sync, char (&text)[128]) {
    if (sync.job.upload)
        std::snprintf(text, sizeof text, "upload of %s", sync.job.avatar);
    else
        std::snprintf(text, sizeof text, "download of %s of %s (rev %u)", sync.job.avatar, sync.owner,
                      unsigned(sync.job.revision));
    return text;
}

void noteFinished(Bot& bot, uint64_t now) {
    SkinSync& sync = bot.skins;
    TransferResult& result = transferResults[bot.index];
    if (!result.ended.load()) {
        if (now >= sync.nextProgressAt) {
            char text[128];
            printLine("[%s] Skin transfer still running after %u s: %s", bot.name,
                      unsigned((now - sync.startedAt) / 1000), jobText(sync, text));
            sync.nextProgressAt = now + skinProgressMs;
        }
        return;
    }
    sync.running = false;
    const bool succeeded = result.exitCode.load() == 0;
    if (sync.job.token != sync.token) return;   // a job of an older session changes nothing
    const AvatarTransfer& job = sync.job;
    bool wanted = false;   // the slot still wears this skin, so a failure is tried again
    for (SkinRow& row : sync.rows) {
        if (!sameRow(row, job.player, job.revision, job.expected, job.avatar)) continue;
        row.done = succeeded;
        row.retryAt = now + skinRetryMs;
        wanted = true;
        break;
    }
    char text[128];
    if (!succeeded)
        printLine("[%s] Skin transfer failed: %s%s", bot.name, jobText(sync, text),
                  wanted ? "; trying again in 2.5 s" : "");
    else if (job.upload)
        printLine("[%s] Skin %s published", bot.name, job.avatar);
    else
        printLine("[%s] Skin %s of %s ready", bot.name, job.avatar, bot.skins.owner);
}

void startNext(Bot& bot, const BotSkin& skin, uint64_t now) {
    SkinSync& sync = bot.skins;
    const Network& network = *bot.network;
    const World& world = network.world;
    for (int i = 0; i < maxPlayers; ++i) {
        const WorldPlayer& slot = world.players[i];
        const uint32_t player = slot.playerId;
        const bool local = player == network.playerId;
        const uint32_t revision = local ? 0 : slot.skinRevision;
        const SkinManifest manifest = local ? skin.manifest : SkinManifest{};
        char name[skinNameSize];
        copyText(name, local ? skin.avatar : slot.pose.skin);

        SkinRow& row = sync.rows[i];
        if (!sameRow(row, player, revision, manifest, name)) {
            row = SkinRow{};
            row.player = player;
            row.revision = revision;
            row.manifest = manifest;
            copyText(row.name, name);
        }
        if (player == 0 || name[0] == 0 || (local ? manifest.modelSize == 0 : revision == 0) || row.done ||
            now < row.retryAt)
            continue;

        AvatarTransfer& job = sync.job;
        job = AvatarTransfer{};
        job.server = network.serverAddress;
        job.token = network.token;
        job.player = player;
        job.upload = local;
        std::memcpy(job.avatar, name, sizeof job.avatar);
        job.revision = revision;
        job.expected = manifest;
        copyText(sync.owner, local ? bot.name : slot.name);
        row.retryAt = now + skinRetryMs;
        if (!startAvatarTransfer(job, skin.root, transferResults[bot.index])) continue;
        sync.running = true;
        sync.startedAt = now;
        sync.nextProgressAt = now + skinProgressMs;
        if (local)
            printLine("[%s] Uploading skin %s", bot.name, job.avatar);
        else
            printLine("[%s] Downloading skin %s of %s (rev %u)", bot.name, job.avatar, sync.owner,
                      unsigned(job.revision));
        return;
    }
}

}  // namespace

void syncSkins(Bot& bot, const BotSkin& skin, uint64_t now) {
    if (skin.root.empty()) return;
    SkinSync& sync = bot.skins;
    const Network& network = *bot.network;
    if (network.token != sync.token) {
        sync.token = network.token;
        std::memset(sync.rows, 0, sizeof sync.rows);
    }
    if (sync.running) {
        noteFinished(bot, now);
        if (sync.running) return;
    }
    if (network.token != 0 && network.world.skinSharing != 0) startNext(bot, skin, now);
}

bool skinTransfersRunning() {
    for (const TransferResult& result : transferResults)
        if (!result.ended.load()) return true;
    return false;
}

}  // namespace mp::bot
