/*
 * Turns korva-lossy's argument list into LossyOptions and refuses anything outside the ranges the
 * usage text promises. platform::readNamedOptions first only collects the raw text of each named
 * option. parseLossyOptions then checks each one in a fixed order and stops at the first bad one,
 * leaving a console sentence in problem. The order matters: --jitter is bounded by the delay
 * already stored, so --delay is read before it. The helpers accept plain decimal text only, with
 * no signs, spaces or exponents.
 */
#include "tools/lossy/LossyOptions.h"

#include <cstring>

namespace mp::lossy {

// These numbers are written out by hand and repeat constants kept elsewhere: 2064 is slotCount,
// 2048 is smallSlotBytes, 65507 is maxLossyDatagram, 100 ms is holdLimitMs and 120 s is
// gameIdleMs; the two 16s are largeSlots and maxStreams. Changing any of those means changing this
// text too.
const char* const lossyUsageText =
    "Usage: korva-lossy --listen PORT --to HOST:PORT [--loss P] [--delay MS] [--jitter MS]\n"
    "                   [--duplicate P] [--reorder P] [--seed N]\n"
    "A UDP relay on loopback between games and a room server that drops, delays, duplicates and\n"
    "reorders datagrams by seeded chance, the same way in both directions.\n"
    "  --listen PORT    the UDP port on 127.0.0.1 that games send to (0: the system chooses; the\n"
    "                   ready line names it). Every game address gets an upstream socket of its\n"
    "                   own, so the server sees each game as a sender of its own.\n"
    "  --to HOST:PORT   the room server; HOST is an IPv4 address in 127.0.0.0/8 or localhost\n"
    "  --loss P         chance from 0 to 1 that a datagram is dropped (default 0)\n"
    "  --delay MS       base delay of every datagram, 0 to 5000 ms (default 0)\n"
    "  --jitter MS      each delay is the base plus or minus up to MS, uniformly; 0 to --delay\n"
    "  --duplicate P    chance from 0 to 1 that a datagram is sent twice, each copy with its own delay\n"
    "  --reorder P      chance from 0 to 1 that a datagram is held back until the next one of the\n"
    "                   same game and direction has gone (at most 100 ms past its own delay)\n"
    "  --seed N         seed of the link's chances, 0 to 18446744073709551615: the same seed and\n"
    "                   the same traffic give the same fates (default: drawn at start and printed)\n"
    "TCP connections to the same port number (skin sharing) are passed through to the server's\n"
    "port number untouched, at most 16 at once.\n"
    "Once ready it prints \"korva-lossy: relaying 127.0.0.1:LISTEN -> HOST:PORT\".\n"
    "Standard input (a terminal or a pipe) takes one command a line:\n"
    "  outage MS        drop everything in both directions for the next MS ms (1 to 600000)\n"
    "  stats            print the counters:\n"
    "                   korva-lossy: games N up A/B down C/D dropped E duplicated F reordered R\n"
    "                   N: games relayed now (one silent for 120 s is forgotten); A datagrams\n"
    "                   and B bytes received from games, C and D received from the server;\n"
    "                   E datagrams not delivered (chance, outage, full queue, failed send);\n"
    "                   F extra copies sent; R datagrams held back\n"
    "  games            one line per game: korva-lossy: game IP:PORT up A/B down C/D\n"
    "At most 2064 datagrams wait at once, at most 16 of them longer than 2048 bytes (up to 65507);\n"
    "more are dropped. The end of standard input, SIGINT or SIGTERM print the counters and end the\n"
    "relay with exit code 0. Bad options end it with exit code 2.\n";

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits only, up to limit.
bool parseUnsigned(const char* text, uint64_t limit, uint64_t& value) {
    value = 0;
    // An empty string, or one that starts with a sign or a space, is refused here; leading zeros
    // such as "007" pass.
    if (!isDigit(*text))
        return false;
    for (const char* at = text; *at != 0; ++at) {
        if (!isDigit(*at))
            return false;
        const uint64_t digit = uint64_t(*at - '0');
        // Refuses before value * 10 + digit could pass limit, so the number never wraps. With
        // limit 65535 and text "65536", after "6553" the bound (65535 - 6) / 10 is 6552, and 6553
        // is larger, so it is refused; for "65535" the bound is 6553 and it passes. The first test
        // keeps limit - digit from wrapping when limit is below 9, as for --jitter with a zero
        // delay, where "1" is refused.
        if (digit > limit || value > (limit - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

// "0", "0.1", ".25", "1", "1.000": a plain decimal from 0 to 1.
bool parseProbability(const char* text, double& value) {
    if (std::strlen(text) > 24)
        return false;
    const char* at = text;
    double whole = 0;
    bool digits = false;
    for (; isDigit(*at); ++at, digits = true)
        whole = whole * 10 + (*at - '0');
    double fraction = 0, scale = 1;
    if (*at == '.') {
        for (++at; isDigit(*at); ++at, digits = true) {
            scale /= 10;
            fraction += (*at - '0') * scale;
        }
    }
    value = whole + fraction;
    // At least one digit is needed on either side of the point, so "." is refused but "1." and
    // ".5" pass; trailing characters, or a value above 1 such as "1.0001", are refused.
    return digits && *at == 0 && value <= 1.0;
}

bool parseServer(const char* text, platform::SocketAddress& out) {
    const char* colon = std::strrchr(text, ':');
    if (colon == nullptr || colon - text > 15 || colon == text)
        return false;
    char host[16] = {};
    std::memcpy(host, text, size_t(colon - text));
    uint32_t ip = 0;
    // Only the exact lowercase name localhost is taken as a name, so "localhost:9000" gives
    // loopbackIp and port 9000.
    if (std::strcmp(host, "localhost") == 0)
        ip = platform::loopbackIp;
    else if (!platform::parseIpv4(host, ip))
        return false;
    uint64_t port = 0;
    // The link is a test tool: it carries traffic on this machine only.
    if (platform::octet(ip, 0) != 127 || !parseUnsigned(colon + 1, 65535, port) || port == 0)
        return false;
    out = {ip, uint16_t(port)};
    return true;
}

}  // namespace

// out is reset first, so options that are not given keep their defaults. When readNamedOptions
// reports help, that result is returned before any checking, and problem stays null.
OptionsResult parseLossyOptions(int argc, const char* const* argv, LossyOptions& out, const char*& problem) {
    out = LossyOptions{};
    problem = nullptr;
    const char* listenText = nullptr;
    const char* toText = nullptr;
    const char* lossText = nullptr;
    const char* delayText = nullptr;
    const char* jitterText = nullptr;
    const char* duplicateText = nullptr;
    const char* reorderText = nullptr;
    const char* seedText = nullptr;

    const platform::NamedOption options[] = {
        {"--listen", &listenText},       {"--to", &toText},          {"--loss", &lossText},
        {"--delay", &delayText},         {"--jitter", &jitterText},  {"--duplicate", &duplicateText},
        {"--reorder", &reorderText},     {"--seed", &seedText},
    };
    platform::OptionFault fault;
    const OptionsResult read = platform::readNamedOptions(argc, argv, options, fault);
    if (read == OptionsResult::refused)
        problem = fault == platform::OptionFault::unknown    ? "unknown option (see --help)"
                  : fault == platform::OptionFault::repeated ? "an option is given twice"
                                                             : "an option lacks its value";
    if (read != OptionsResult::ok)
        return read;

    uint64_t number = 0;
    // --listen is the only required number, and 0 is accepted as a port.
    if (listenText == nullptr || !parseUnsigned(listenText, 65535, number)) {
        problem = "--listen needs a port from 0 to 65535";
        return OptionsResult::refused;
    }
    out.listenPort = uint16_t(number);
    if (toText == nullptr || !parseServer(toText, out.to)) {
        problem = "--to needs HOST:PORT with HOST in 127.0.0.0/8 (or localhost) and PORT from 1 to 65535";
        return OptionsResult::refused;
    }
    // Its own port would send every datagram round the link again, a new game each time.
    if (out.to.ip == platform::loopbackIp && out.to.port == out.listenPort) {
        problem = "--to cannot be the link's own port";
        return OptionsResult::refused;
    }

    // One table handles the three probabilities alike. An option left out keeps its LossSettings
    // default, and a bad one stops the loop with its own sentence.
    const struct {
        const char* text;
        double* value;
        const char* problem;
    } chances[] = {
        {lossText, &out.settings.loss, "--loss needs a probability from 0 to 1"},
        {duplicateText, &out.settings.duplicate, "--duplicate needs a probability from 0 to 1"},
        {reorderText, &out.settings.reorder, "--reorder needs a probability from 0 to 1"},
    };
    for (const auto& c : chances)
        if (c.text != nullptr && !parseProbability(c.text, *c.value)) {
            problem = c.problem;
            return OptionsResult::refused;
        }

    if (delayText != nullptr) {
        if (!parseUnsigned(delayText, maxDelayMs, number)) {
            problem = "--delay needs milliseconds from 0 to 5000";
            return OptionsResult::refused;
        }
        out.settings.delayMs = uint32_t(number);
    }
    if (jitterText != nullptr) {
        // The limit is the delay as it stands after the step above: the given --delay, or the
        // LossSettings default when --delay is absent. With --delay 30, --jitter 30 passes and 31
        // is refused.
        if (!parseUnsigned(jitterText, out.settings.delayMs, number)) {
            problem = "--jitter needs milliseconds from 0 to the --delay";
            return OptionsResult::refused;
        }
        out.settings.jitterMs = uint32_t(number);
    }
    if (seedText != nullptr) {
        if (!parseUnsigned(seedText, UINT64_MAX, out.seed)) {
            problem = "--seed needs a number from 0 to 18446744073709551615";
            return OptionsResult::refused;
        }
        // seeded tells an explicit --seed 0 apart from no --seed, since both leave seed at zero.
        out.seeded = true;
    }
    return OptionsResult::ok;
}

}  // namespace mp::lossy
