// krvbot: a headless room client for operators and load tests. It searches the LAN for rooms, or
// joins one room with one or more players, walks, chats, starts matches and shares skins, and
// prints one line per event it sees.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "client/session/StatusText.h"
#include "platform/Clock.h"
#include "protocol/Strings.h"
#include "tools/krvbot/Bot.h"
#include "tools/krvbot/BotOptions.h"

namespace mp::bot {
namespace {

constexpr uint32_t pumpIntervalMs = 5;
constexpr uint64_t searchMs = 1500;
constexpr int maxRooms = 32;

volatile std::sig_atomic_t stopRequested = 0;

void onStopSignal(int) { stopRequested = 1; }

struct SearchResults {
    platform::SocketAddress rooms[maxRooms];
    int count = 0;
};

void printRoom(void* context, const platform::SocketAddress& from, const RoomInfoPacket& room) {
    SearchResults& results = *static_cast<SearchResults*>(context);
    for (int i = 0; i < results.count; ++i)
        if (results.rooms[i] == from) return;   // the same room answering broadcast and loopback
    if (results.count == maxRooms) return;
    results.rooms[results.count++] = from;
    char address[16];
    platform::formatIpv4(from.ip, address);
    printLine("Room %s:%u  %s  %u/%u players  %s", address, unsigned(from.port), room.name,
              unsigned(room.playerCount), unsigned(room.capacity), room.started != 0 ? "match running" : "waiting");
}

int runSearch() {
    static Network network;
    SearchResults results;
    network.setRoomFoundHook(printRoom, &results);
    network.discover();
    if (network.status != statusText::searchingLan) {
        std::fprintf(stderr, "krvbot: %s\n", network.status);
        return 1;
    }
    const Pose noPose{};
    const uint64_t end = platform::tickCount() + searchMs;
    for (uint64_t now = platform::tickCount(); now < end && stopRequested == 0; now = platform::tickCount()) {
        network.pump(noPose, now);
        platform::sleepMs(pumpIntervalMs);
    }
    if (results.count == 0) {
        printLine("No rooms found");
        return 1;
    }
    return 0;
}

// Opens the session's socket on one local address instead of any: the room then sees the bot
// coming from that address.
bool bindSession(Network& network, uint32_t ip) {
    if (!network.start()) return false;
    const platform::Socket bound = platform::openUdp(ip, 0);
    if (bound == platform::invalidSocket) return false;
    platform::closeSocket(network.socket);
    platform::setReceiveBuffer(bound, sessionReceiveBuffer);
    network.socket = bound;
    return true;
}

int runRoom(const BotOptions& options, const BotSkin& skin) {
    // Every session up front, in one allocation: nothing is allocated while the bots run.
    std::unique_ptr<Network[]> networks(new Network[size_t(options.count)]);
    std::unique_ptr<Bot[]> bots(new Bot[size_t(options.count)]);
    for (int i = 0; i < options.count; ++i) {
        Bot& bot = bots[i];
        bot.network = &networks[i];
        bot.index = i;
        // The options checked that every numbered name fits.
        char numbered[playerNameSize + 16];
        if (options.count == 1)
            std::snprintf(numbered, sizeof numbered, "%s", options.name);
        else
            std::snprintf(numbered, sizeof numbered, "%s%d", options.name, i + 1);
        copyText(bot.name, sizeof bot.name, numbered, sizeof numbered);
        bot.wantStart = options.startMap != noStart || options.friendlyFire;
        bot.network->setName(bot.name);
        if (options.bind != 0 && !bindSession(*bot.network, options.bind)) {
            char address[16];
            platform::formatIpv4(options.bind, address);
            std::fprintf(stderr, "krvbot: cannot send from %s\n", address);
            return 2;
        }
        bot.network->join(options.room, options.hostCode);
    }

    const uint64_t started = platform::tickCount();
    const uint64_t end = options.seconds != 0 ? started + uint64_t(options.seconds) * 1000 : 0;
    uint64_t now = started;
    for (;;) {
        now = platform::tickCount();
        int running = 0;
        for (int i = 0; i < options.count; ++i) {
            Bot& bot = bots[i];
            if (bot.failed) continue;
            if (options.scene) queueScene(bot, now);
            bot.network->pump(botPose(bot, options, now), now);
            reportEvents(bot, now);
            if (bot.failed) {
                bot.leftAt = now;
                continue;
            }
            pursueRequests(bot, options);
            syncSkins(bot, skin, now);
            ++running;
        }
        if (running == 0 || stopRequested != 0 || (end != 0 && now >= end)) break;
        platform::sleepMs(pumpIntervalMs);
    }

    bool clean = true;
    for (int i = 0; i < options.count; ++i) {
        Bot& bot = bots[i];
        if (!bot.failed && bot.network->token != 0) {
            bot.network->disconnect();   // sends the leave packet
            bot.leftAt = now;
            printLine("[%s] Left the room", bot.name);
        } else {
            clean = false;
            if (!bot.failed) printLine("[%s] Never admitted", bot.name);
        }
        reportSummary(bot, now);
    }
    return clean ? 0 : 1;
}

}  // namespace
}  // namespace mp::bot

int main(int argc, char** argv) {
    using namespace mp::bot;
    BotOptions options;
    const char* error = nullptr;
    if (!parseBotOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "krvbot: %s\nTry krvbot --help\n", error);
        return 2;
    }
    if (options.help) {
        std::fputs(usageText, stdout);
        return 0;
    }
    BotSkin skin;
    if (!prepareBotSkin(options, skin, error)) {
        std::fprintf(stderr, "krvbot: %s\n", error);
        return 2;
    }
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    const int code = options.search ? runSearch() : runRoom(options, skin);
    if (skinTransfersRunning()) {
        // A transfer thread cannot be stopped and may still be hashing or writing; ending without
        // the process's exit handlers keeps them from tearing down what it uses. A folder it
        // leaves half written has no ready file and is rewritten next time.
        std::fflush(stdout);
        std::_Exit(code);
    }
    return code;
}
