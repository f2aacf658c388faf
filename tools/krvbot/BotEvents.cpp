// What krvbot tells the operator.
#include <cstdarg>
#include <cstdio>

#include "client/session/StatusText.h"
#include "protocol/Sequence.h"
#include "tools/krvbot/Bot.h"

namespace mp::bot {
namespace {

// Finds a player in a snapshot by id; id 0 marks an empty slot, so it never matches and gives
// null.
const WorldPlayer* playerById(const World& world, uint32_t id) {
    if (id == 0) return nullptr;
    for (const WorldPlayer& player : world.players)
        if (player.playerId == id) return &player;
    return nullptr;
}

// Compares two snapshots by id, leaving out empty slots and this bot itself: an id present now but
// not before is a join, and one present before but not now is a leave.
void reportPlayers(const Bot& bot, const World& now, const World& before) {
    const uint32_t self = bot.network->playerId;
    for (const WorldPlayer& player : now.players)
        if (player.playerId != 0 && player.playerId != self && playerById(before, player.playerId) == nullptr)
            printLine("[%s] %s joined (id %u)", bot.name, player.name, unsigned(player.playerId));
    for (const WorldPlayer& player : before.players)
        if (player.playerId != 0 && player.playerId != self && playerById(now, player.playerId) == nullptr)
            printLine("[%s] %s left (id %u)", bot.name, player.name, unsigned(player.playerId));
}

void reportHost(const Bot& bot, const World& world) {
    // A hostId of 0, or one that names no listed player, prints No host.
    const WorldPlayer* host = playerById(world, world.hostId);
    if (host == nullptr)
        printLine("[%s] No host", bot.name);
    else if (world.hostId == bot.network->playerId)
        printLine("[%s] Host: %s (id %u, this bot)", bot.name, host->name, unsigned(world.hostId));
    else
        printLine("[%s] Host: %s (id %u)", bot.name, host->name, unsigned(world.hostId));
}

void reportMatch(const Bot& bot, const World& world) {
    if (world.started == 0) {
        printLine("[%s] Match ended", bot.name);
        return;
    }
    printLine("[%s] Match started: map %u%s, friendly fire %s", bot.name, unsigned(world.map),
              world.storyMode != 0 ? " (story)" : "", world.friendlyFire != 0 ? "on" : "off");
}

void reportChat(Bot& bot) {
    const ChatLogPacket& log = bot.network->chatLog;
    for (const ChatLine& line : log.lines) {
        if (line.sequence == 0) continue;
        // The first call, with chatPrinted still 0, prints every non-empty line; later calls print
        // only the lines that isNewer finds newer than the last one printed.
        if (bot.chatPrinted != 0 && !isNewer(line.sequence, bot.chatPrinted)) continue;
        printLine("[%s] <%s> %s", bot.name, line.name, line.text);
        bot.chatPrinted = line.sequence;
    }
}

}  // namespace

void printLine(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void reportEvents(Bot& bot, uint64_t now) {
    Network& network = *bot.network;
    // Status is compared as a pointer, so a line is printed whenever network.status points at a
    // different text than last time.
    if (network.status != bot.lastStatus) {
        bot.lastStatus = network.status;
        if (network.status == statusText::connected)
            printLine("[%s] %s (id %u)", bot.name, network.status, unsigned(network.playerId));
        else
            printLine("[%s] %s", bot.name, network.status);
    }
    // Admission is the first pump with a nonzero token, and admittedAt starts the World rate shown
    // in the summary.
    if (network.token != 0 && !bot.admitted) {
        bot.admitted = true;
        bot.admittedAt = now;
    }
    if (network.token == 0) {
        // Refused, never answered, or lost: either way this bot's session is over.
        if (bot.admitted || network.joinNonce == 0) bot.failed = true;
        return;
    }

    reportChat(bot);
    const World& world = network.world;
    // An unchanged tick sequence means no new snapshot has arrived since the last report, so
    // nothing below would differ.
    if (world.tickSequence == bot.seen.tickSequence) return;
    const World& before = bot.seen;
    reportPlayers(bot, world, before);
    // The default seen snapshot has tickSequence 0, so the first report always names the host.
    if (world.hostId != before.hostId || before.tickSequence == 0) reportHost(bot, world);
    if (world.started != before.started)
        reportMatch(bot, world);
    else if (world.started != 0 && world.map != before.map)
        printLine("[%s] Match map: %u", bot.name, unsigned(world.map));
    // Copied after reporting, so the next call compares against this snapshot.
    bot.seen = world;
}

void reportSummary(const Bot& bot, uint64_t now) {
    const SessionCounters& counters = bot.network->counters;
    const uint64_t end = bot.leftAt != 0 ? bot.leftAt : now;
    // World rate: 600 snapshots accepted over the 20 s between admission and leaving (or now)
    // print as 30.0/s; a bot never admitted prints 0.
    const double seconds = bot.admitted && end > bot.admittedAt ? double(end - bot.admittedAt) / 1000.0 : 0.0;
    char roundTrip[48];
    // The chat round trip is averaged in whole milliseconds, or shown as none when no chat was
    // acknowledged, which also keeps the division off zero.
    if (counters.chatAcks != 0)
        std::snprintf(roundTrip, sizeof roundTrip, "%llu ms",
                      (unsigned long long)(counters.chatRoundTripTotalMs / counters.chatAcks));
    else
        std::snprintf(roundTrip, sizeof roundTrip, "none");
    printLine("[%s] Summary: sent %llu, received %llu, World %.1f/s, chat round trip %s", bot.name,
              (unsigned long long)counters.datagramsSent, (unsigned long long)counters.datagramsReceived,
              seconds > 0.0 ? double(counters.worldsAccepted) / seconds : 0.0, roundTrip);
}

}  // namespace mp::bot
