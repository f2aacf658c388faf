// KRVServer: one room per process. Start-up, the main loop and shutdown.
#include <cstdio>
#include <cstdlib>

#include "connectivity/Address.h"
#include "platform/Clock.h"
#include "platform/ConsoleInput.h"
#include "platform/Net.h"
#include "platform/Process.h"
#include "platform/Random.h"
#include "platform/StopRequest.h"
#include "protocol/Credentials.h"
#include "server/AssetRegistry.h"
#include "server/Console.h"
#include "server/ConsoleText.h"
#include "server/Handle.h"
#include "server/Room.h"
#include "server/ServerOptions.h"
#include "server/StatusReport.h"
#include "server/Tick.h"
#include "server/Traffic.h"
#include "server/web/Web.h"
#include "server/fleet/Fleet.h"

using namespace mp;

namespace {

// 512 KiB lets the system hold datagrams that arrive while the loop sleeps or ticks between reads.
constexpr int receiveBufferBytes = 524288;

// Fails both when the random source fails and when the drawn bytes give no tag.
bool drawKey(Tag& key) { return platform::randomBytes(key.bytes, sizeof key.bytes) && hasTag(key); }

// Prints the advertised endpoint whenever it changes.
void reportEndpoint(const Endpoint& endpoint, bool tunnelRoom, Endpoint& printed) {
    // A steady endpoint prints once; each change prints again.
    if (endpoint == printed)
        return;
    char line[160];
    endpointLine(endpoint, tunnelRoom, line, sizeof line);
    std::fputs(line, stdout);
    std::fflush(stdout);
    printed = endpoint;
}

// A person (or a script) typing needs no faster answer; the loop's own pace stays untouched.
constexpr uint64_t consolePeriodMs = 20;

// No flush here; pumpConsole flushes once after all commands from one read have run.
void consoleWrite(const char* line) { std::fputs(line, stdout); }

// What the operator typed since the last pass, at most one read of it; true when they asked the
// room to close. With no console (or once its input ended) this costs nothing.
bool pumpConsole(bool& open, ConsoleLines& lines, uint64_t now, uint64_t& nextRead) {
    // nextRead limits reads to one per consolePeriodMs (20 ms), however fast the loop passes.
    if (!open || now < nextRead)
        return false;
    nextRead = now + consolePeriodMs;
    char bytes[256];
    // Negative means the input ended or failed; zero means nothing is waiting.
    const long got = platform::readConsoleInput(bytes, sizeof bytes);
    bool quit = false;
    // Every command runs even after one asks to quit, and quit stays true once any command set it.
    auto run = [&](const ConsoleCommand& command) { quit = runConsoleCommand(command, now, &consoleWrite) || quit; };
    if (got < 0) {
        // finishConsole may still run a last line that had no newline before the console is given
        // up.
        finishConsole(lines, run);
        open = false;  // the room goes on without a console
    } else if (got > 0) {
        feedConsole(lines, bytes, size_t(got), run);
    } else {
        return false;
    }
    std::fflush(stdout);
    return quit;
}

// Once a second: close the traffic second and rewrite the status file. A failure is told once
// and tried again each second, the room going on meanwhile.
void reportSecond(const char* statusPath, uint64_t now, uint64_t& nextReport, bool& failing) {
    if (now < nextReport)
        return;
    // The next report is scheduled from now rather than from the last deadline, so a late pass
    // shifts later seconds instead of running several back to back.
    nextReport = now + 1000;
    rollTrafficSecond();
    if (statusPath == nullptr)
        return;
    const bool ok = writeStatusFile(statusPath, now) == platform::ReplaceResult::done;
    if (!ok && !failing)
        std::fprintf(stderr, statusLostFormat, statusPath);
    // failing keeps a lasting failure to one message; a success clears it, so a later failure is
    // told again.
    failing = !ok;
}

}  // namespace

int main(int argc, char** argv) {
    ServerOptions options;
    // Exit code 2 is for a bad command line or configuration, 1 for a start-up failure, and 0 for
    // help and normal shutdown.
    switch (parseServerOptions(argc, argv, options)) {
        case OptionsResult::unknownOption:
            std::fputs(unknownOptionText, stderr);
            return 2;
        // Nothing is printed here for a bad owner.
        case OptionsResult::badOwner:
            return 2;
        case OptionsResult::usage:
            std::fputs(usageText, stderr);
            return 2;
        case OptionsResult::help:
            std::fputs(helpText, stdout);
            return 0;
        case OptionsResult::ok:
            break;
    }
    FleetSettings fleet;
    if (!fleetSettingsOf(options, std::getenv("AGONES_SDK_HTTP_PORT"), fleet)) {
        std::fputs(fleetPortText, stderr);
        return 2;
    }
    // Stop requests are watched before anything else starts, so a request made during start-up
    // ends the first loop pass.
    platform::watchStopRequests();
    // Before any socket is opened: with standard input closed, a socket could take its number. A
    // room started by the game (--owner) leaves the game's input alone.
    bool consoleOpen = !options.hasOwner && platform::openConsoleInput();
    const uint16_t port = uint16_t(options.port);
    const bool internet = internetRoom(options);

    if (!platform::startNetworking())
        return 1;
    platform::ProcessWatch owner = platform::noProcessWatch;
    if (options.hasOwner) {
        owner = platform::watchProcess(options.owner);
        if (owner == platform::noProcessWatch)
            return 1;
    }

    // The room is reset before the option fields are set, so the reset cannot overwrite them.
    resetRoom();
    room.roomMode = roomModeOf(options);
    room.relayRoom = options.relayRoom;
    room.dedicated = options.dedicated;
    room.modeName = modeNameOf(options);
    room.port = port;
    room.startedAt = platform::tickCount();
    // The first status write is fatal on failure, unlike the later ones, which reportSecond only
    // reports.
    if (options.statusPath != nullptr) {
        const platform::ReplaceResult written = writeStatusFile(options.statusPath, room.startedAt);
        if (written != platform::ReplaceResult::done) {
            std::fprintf(stderr, written == platform::ReplaceResult::noFolder ? statusNoFolderFormat : statusRefusedFormat,
                         options.statusPath);
            return 2;
        }
    }

    platform::SocketAddress advertised{};
    if (options.addressText != nullptr && !parseAdvertisedAddress(options.addressText, port, advertised)) {
        std::fputs(addressOptionText, stderr);
        return 2;
    }

    // In a dedicated tunnel room started by an owner, the host key is read from that owner instead
    // of drawn, and its code is not printed.
    const bool codeFromOwner = options.dedicated && options.tunnel && options.hasOwner;
    bool credentials = drawKey(room.cookieKey);
    if (credentials && options.dedicated)
        credentials = codeFromOwner ? readLocalRoomKey(options.owner, room.dedicatedHostKey)
                                    : drawKey(room.dedicatedHostKey);
    if (!credentials) {
        std::fputs(credentialsText, stderr);
        return 1;
    }

    const platform::Socket socket = platform::openUdp(bindAddressOf(options), port);
    if (socket == platform::invalidSocket) {
        std::fprintf(stderr, bindFailureFormat, long(port), platform::lastNetErrorCode());
        return 1;
    }
    // The result is not checked, so the room runs with whatever size the system grants.
    platform::setReceiveBuffer(socket, receiveBufferBytes);

    std::printf(bannerFormat, modeNameOf(options), long(port), unsigned(roomCapacity));
    if (options.tunnel)
        std::printf(tunnelTargetFormat, long(port));
    if (options.dedicated && !codeFromOwner) {
        char code[hostCodeTextSize];
        formatHostCode(room.dedicatedHostKey, code);
        std::printf(hostCodeFormat, code);
    }
    std::fflush(stdout);
    startFleet(fleet);

    if (options.share) {
        // A failed asset server is reported but not fatal; shareAssets stays false and joins skip
        // avatar registration.
        room.shareAssets = startAssetServer(port, platform::anyIp, options.lan);
        if (!room.shareAssets)
            std::fputs(shareFailureText, stderr);
    }

    if (!startWebSide(options.webListen, options.webTokenFile, options.tunnel))
        return 2;

    Endpoint direct{};
    // A direct internet room computes its endpoint once here; a relay room starts the relay, whose
    // endpoint is read on every pass.
    if (internet && !options.relayRoom)
        direct = directInternetEndpoint(port, advertised, options.tunnel);
    else if (options.relayRoom)
        publicRelay.start(platform::tickCount());

    LoopState loop{};
    Endpoint printed{};
    ConsoleLines consoleLines{};
    uint64_t nextConsoleRead = 0;
    uint64_t nextReport = 0;
    bool statusFailing = false;
    for (;;) {
        const uint64_t now = platform::tickCount();
        // A room tied to an owner process ends as soon as that process is gone.
        if (owner != platform::noProcessWatch && !platform::processRunning(owner))
            break;
        // The last pass finished its tick; nothing new goes out.
        if (platform::stopRequested()) {
            std::fputs(stopRequestText, stdout);
            break;
        }
        // watchFleet gets the direct endpoint only for direct internet rooms, and null otherwise.
        if (watchFleet(now, internet && !options.relayRoom ? &direct : nullptr))
            break;
        if (internet) {
            if (options.relayRoom) {
                publicRelay.pump(socket, &handle, now);
                room.endpoint = publicRelay.endpoint;
            } else {
                room.endpoint = direct;
            }
            reportEndpoint(room.endpoint, options.tunnel, printed);
        }
        // Datagrams are read on every pass, but the tick runs only once loop.nextTick is due.
        receiveDatagrams(socket, now);
        if (now >= loop.nextTick)
            tick(socket, now, loop);
        broadcastChat(socket, now, loop);
        logPlayers(now, loop);
        reportSecond(options.statusPath, now, nextReport, statusFailing);
        serveWebSide(now, &consoleWrite);
        if (pumpConsole(consoleOpen, consoleLines, now, nextConsoleRead))
            break;
        // A short sleep keeps the loop from spinning while still reading often enough for the tick
        // and console pacing.
        platform::sleepMs(2);
    }

    // Shutdown runs roughly in reverse of start-up: the socket closes before networking stops, and
    // stop handling ends last.
    stopWebSide();
    endFleet(2000);
    publicRelay.stop();
    platform::closeProcessWatch(owner);
    platform::closeSocket(socket);
    platform::stopNetworking();
    platform::stopHandled();
    return 0;
}
