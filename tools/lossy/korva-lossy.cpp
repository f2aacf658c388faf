// korva-lossy: a UDP relay on loopback that puts a bad network between games and a room server,
// for tests and demonstrations. One loop: the listening socket, one upstream socket per game and
// the console are read in turn, and one timer queue sends what is due. TCP connections to the
// same port number (skins) pass through untouched on threads of their own.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/Clock.h"
#include "platform/ConsoleInput.h"
#include "platform/Net.h"
#include "platform/Random.h"
#include "tools/lossy/LossyControl.h"
#include "tools/lossy/LossyLink.h"
#include "tools/lossy/LossyOptions.h"
#include "tools/lossy/StreamRelay.h"

using namespace mp;

namespace {

constexpr int listenReceiveBufferBytes = 1 << 20;
constexpr int upstreamReceiveBufferBytes = 256 << 10;
constexpr int readsPerPass = 64;     // one busy game cannot hold the loop from the others
constexpr uint32_t consoleWaitMs = 20;  // how long a command can wait to be read at most
constexpr size_t consoleLineBytes = 256;

volatile std::sig_atomic_t stopRequested = 0;

void onStopSignal(int) { stopRequested = 1; }

// Handed to the link through LossyIo, so each new game's upstream socket is bound on loopback to a
// port the system chooses and gets the larger receive buffer.
platform::Socket openUpstream() {
    const platform::Socket socket = platform::openUdp(platform::loopbackIp, 0);
    if (socket != platform::invalidSocket)
        platform::setReceiveBuffer(socket, upstreamReceiveBufferBytes);
    return socket;
}

// Matches the line callback that lossyCommand takes. Problems go to standard error, and each line
// is flushed so that a pipe reader sees it at once.
void printLine(const char* text, bool problem) {
    std::FILE* stream = problem ? stderr : stdout;
    std::fputs(text, stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// Collects console bytes into lines; an over-long line is refused as a whole.
struct Console {
    char line[consoleLineBytes] = {};
    size_t length = 0;
    bool overflow = false;
};

// Bytes are collected until a newline, and at most 255 fit, leaving room for the terminator. Once
// a line overflows, its remaining bytes are dropped, and at its newline the whole line is reported
// as too long rather than run cut short. A line with no newline yet stays buffered across calls.
void feedConsole(Console& console, const char* bytes, long count, lossy::LossyLink& link, uint64_t now) {
    for (long i = 0; i < count; ++i) {
        const char c = bytes[i];
        if (c != '\n') {
            if (console.length + 1 < sizeof console.line)
                console.line[console.length++] = c;
            else
                console.overflow = true;
            continue;
        }
        console.line[console.length] = 0;
        if (console.overflow)
            printLine("korva-lossy: command line too long", true);
        else
            lossy::lossyCommand(link, console.line, now, &printLine);
        console.length = 0;
        console.overflow = false;
    }
}

}  // namespace

// Exit codes: 0 after help or a normal stop, 2 for bad options, and 1 when networking or the UDP
// port cannot be set up.
int main(int argc, char** argv) {
    lossy::LossyOptions options;
    const char* problem = nullptr;
    switch (lossy::parseLossyOptions(argc, argv, options, problem)) {
        case lossy::OptionsResult::help:
            std::fputs(lossy::lossyUsageText, stdout);
            return 0;
        case lossy::OptionsResult::refused:
            std::fprintf(stderr, "korva-lossy: %s\n%s", problem, lossy::lossyUsageText);
            return 2;
        case lossy::OptionsResult::ok:
            break;
    }
    if (!platform::startNetworking())
        return 1;
    const platform::Socket listener = platform::openUdp(platform::loopbackIp, options.listenPort);
    platform::SocketAddress bound;
    if (listener == platform::invalidSocket || !platform::localAddress(listener, bound)) {
        std::fprintf(stderr, "korva-lossy: cannot bind UDP port %u on 127.0.0.1 (error %d)\n",
                     unsigned(options.listenPort), platform::lastNetErrorCode());
        return 1;
    }
    platform::setReceiveBuffer(listener, listenReceiveBufferBytes);
    // The TCP listener takes the UDP port that was actually bound, read back above, so with
    // --listen 0 both use the number the system chose. If this fails, only the skin relay is
    // turned off.
    const platform::Socket streams = platform::tcpListen(platform::loopbackIp, bound.port, 8);
    if (streams == platform::invalidSocket)
        std::fprintf(stderr, "korva-lossy: TCP port %u is taken: TCP connections (skins) are not relayed\n",
                     unsigned(bound.port));
    if (!options.seeded)
        platform::randomBytes(&options.seed, sizeof options.seed);  // zero on failure: still a valid seed

    // static because the link holds its datagram pool inline (2048 slots of 2048 bytes and 16 of
    // 65507), which is far too large for the stack.
    static lossy::LossyLink link;
    const lossy::LossyIo io{&openUpstream, &platform::closeSocket, &platform::sendTo};
    lossy::lossyStart(link, options.settings, options.seed, options.to, listener, io);
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    const bool console = platform::openConsoleInput();

    char serverText[16];
    platform::formatIpv4(options.to.ip, serverText);
    const lossy::LossSettings& s = options.settings;
    std::printf("korva-lossy: seed %llu loss %g delay %u jitter %u duplicate %g reorder %g\n",
                (unsigned long long)options.seed, s.loss, unsigned(s.delayMs), unsigned(s.jitterMs), s.duplicate,
                s.reorder);
    std::printf("korva-lossy: relaying 127.0.0.1:%u -> %s:%u\n", unsigned(bound.port), serverText,
                unsigned(options.to.port));
    std::fflush(stdout);

    // A single buffer, larger than any UDP payload, serves every read in turn.
    static uint8_t buffer[65536];
    // Room for the listener, the TCP listener and one upstream socket per game.
    static platform::Socket waitList[2 + lossy::maxGames];
    static Console lines;
    while (!stopRequested) {
        // now is taken once per pass for the console and every received datagram; the pump below
        // reads the clock again, so the time spent receiving counts.
        const uint64_t now = platform::tickCount();
        if (console) {
            char input[512];
            const long got = platform::readConsoleInput(input, sizeof input);
            // A negative count ends the loop just as a stop signal does, so the end of standard
            // input prints the counters and exits with 0.
            if (got < 0)
                break;
            feedConsole(lines, input, got, link, now);
        }
        int moved = platform::receiveBatch(listener, readsPerPass, buffer, sizeof buffer,
                                           [&](size_t length, const platform::SocketAddress& from) {
                                               lossy::lossyFromGame(link, buffer, length, from, now);
                                           });
        for (int game = 0; game < lossy::maxGames; ++game) {
            if (!link.games[game].used)
                continue;
            moved += platform::receiveBatch(link.games[game].upstream, readsPerPass, buffer, sizeof buffer,
                                            [&](size_t length, const platform::SocketAddress& from) {
                                                lossy::lossyFromServer(link, game, buffer, length, from, now);
                                            });
        }
        if (streams != platform::invalidSocket)
            while (lossy::acceptStream(streams, options.to))
                ++moved;
        const uint64_t next = lossy::lossyPump(link, platform::tickCount());
        // Anything received or accepted means more may be waiting, so the loop goes round again
        // without sleeping.
        if (moved > 0)
            continue;
        const uint64_t later = platform::tickCount();
        // The console is not among the waited sockets, so the wait never exceeds consoleWaitMs. If
        // next is 7 ms after later, the wait is 7; if next is UINT64_MAX, it stays 20; a due time
        // already past gives 0.
        uint32_t waitMs = consoleWaitMs;
        if (next <= later)
            waitMs = 0;
        else if (next - later < waitMs)
            waitMs = uint32_t(next - later);
        size_t count = 0;
        waitList[count++] = listener;
        if (streams != platform::invalidSocket)
            waitList[count++] = streams;
        for (const lossy::GameLink& game : link.games)
            if (game.used)
                waitList[count++] = game.upstream;
        platform::waitReadable(waitList, count, waitMs);
    }

    // The final counters are printed before lossyStop gives the upstream sockets and slots back,
    // and the listener that lossyStart was handed is closed only after that.
    char text[160];
    lossy::formatLossyStats(link, text, sizeof text);
    printLine(text, false);
    lossy::lossyStop(link);
    platform::closeSocket(listener);
    if (streams != platform::invalidSocket)
        platform::closeSocket(streams);
    platform::stopNetworking();
    return 0;
}
