/*
 * Holds the fixed text of the server's usage, startup, event, fleet and console messages, and
 * declares the endpoint line builder. Strings with placeholders are printf formats filled by their
 * callers, so changing a conversion means changing the arguments passed with it. Every message but
 * roomName ends in its own newline, so writers add none.
 */
#pragma once
// The server's console messages, exactly as operators and the game's menu see them.
#include <cstddef>
#include <cstdint>

#include "connectivity/Address.h"

namespace mp {

constexpr const char* unknownOptionText = "Unknown or incomplete server option.\n";
// helpText repeats this line word for word, so an option change belongs in both.
constexpr const char* usageText =
    "Usage: KRVServer [--lan [--share] | --relay-room | --online [--share] [--dedicated] "
    "[--address IPv4[:port]] | --tunnel [--address IPv4[:port]]] [--port 27920]\n";
// "--help": the usage line, then one line per option and the console's commands.
constexpr const char* helpText =
    "Usage: KRVServer [--lan [--share] | --relay-room | --online [--share] [--dedicated] "
    "[--address IPv4[:port]] | --tunnel [--address IPv4[:port]]] [--port 27920]\n"
    "                 [--owner PID] [--status FILE] [--web [ADDRESS:]PORT [--web-token-file FILE]]\n"
    "                 [--agones] [--empty-timeout SECONDS]\n"
    "  --lan                  LAN room on all interfaces; answers searches from this network only\n"
    "  --online               internet room on all interfaces; no LAN search replies\n"
    "  --relay-room           internet room reached through the public relay set in KORVA.ini\n"
    "  --tunnel               internet room behind a UDP tunnel on this machine (dedicated)\n"
    "  --dedicated            only the holder of the printed host code becomes host\n"
    "  --no-port-map          accepted and ignored\n"
    "  --share                share players' skins over TCP on the same port (--lan or --online)\n"
    "  --address IPv4[:port]  public address (and external port) to advertise\n"
    "  --owner PID            close the room when that process ends\n"
    "  --port N               UDP port, 1-65535 (default 27920)\n"
    "  --status FILE          replace FILE once a second with the room's state as JSON\n"
    "  --web [ADDRESS:]PORT   serve the operator's page, /status.json, /metrics and /healthz over HTTP\n"
    "                         (address 127.0.0.1 unless named; port 0 takes a free one)\n"
    "  --web-token-file FILE  the page's token (16-128 visible characters); without it one is drawn\n"
    "                         and printed once\n"
    "  --agones               keep an Agones SDK sidecar informed (also when AGONES_SDK_HTTP_PORT is set)\n"
    "  --empty-timeout S      close the room once it has been empty for S seconds after a match\n"
    "  --help                 this text\n"
    "Console, when standard input is a terminal or a pipe (not with --owner):\n"
    "  status | kick ID | ban ID | unban ADDRESS | bans | quit\n";
// The three status formats take the status file's path as their only argument.
constexpr const char* statusNoFolderFormat = "--status: the folder of %s does not exist.\n";
constexpr const char* statusRefusedFormat = "--status: cannot write %s.\n";
constexpr const char* statusLostFormat = "Could not replace the status file %s; trying again every second.\n";
constexpr const char* addressOptionText =
    "--address requires a public IPv4 address with an optional external port.\n";
constexpr const char* credentialsText = "Could not initialize the room credentials.\n";
// %ld takes the port as long and %d the error code as int; other widths passed through the
// variadic call are undefined.
constexpr const char* bindFailureFormat = "Cannot bind UDP port %ld (Winsock %d).\n";
constexpr const char* shareFailureText = "Could not start TCP skin sharing.\n";
// Filled with a text, the UDP port as long and the player count as unsigned.
constexpr const char* bannerFormat = "KORVA v1.0 pre-release | %s | UDP %ld | %u players\n";
constexpr const char* tunnelTargetFormat = "UDP tunnel target: 127.0.0.1:%ld\n";
constexpr const char* hostCodeFormat = "Private host code: %s\n";
constexpr const char* matchStartedFormat = "Match started by %s (id=%u), players=%u\n";
// The first field is a 64-bit value printed with %llu; the position takes three doubles, which
// float arguments become in a variadic call.
constexpr const char* playerLogFormat = "[%llu] id=%u name=%s seq=%u ready=%u pos=%.2f,%.2f,%.2f\n";
// Has no newline, unlike the messages, since it is a name and not a line.
constexpr const char* roomName = "KORVA Co-op Room";

// Event lines.
constexpr const char* joinedFormat = "Joined: %s (id=%u) from %s\n";
// Like joinedFormat, with the reason for leaving as the last text.
constexpr const char* leftFormat = "Left: %s (id=%u) from %s (%s)\n";
constexpr const char* hostFormat = "Host: %s (id=%u)\n";
constexpr const char* noHostText = "Host: none\n";
constexpr const char* matchEndedHostLeftText = "Match ended: the host left\n";
constexpr const char* matchEndedEmptyText = "Match ended: the room is empty\n";
constexpr const char* matchMapFormat = "Match map: %u\n";

// The operator console's answers.
constexpr const char* consoleHelpText = "Commands: status | kick ID | ban ID | unban ADDRESS | bans | quit\n";
// The 256 here must follow consoleLineCapacity in Console.h.
constexpr const char* consoleTooLongText = "Refused: a console line holds at most 256 bytes.\n";
constexpr const char* consoleBadIdText = "Refused: kick and ban take one player id, as status shows it.\n";
constexpr const char* consoleBadAddressText = "Refused: unban takes one IPv4 address, as bans shows it.\n";
// Filled by writeId in Console.cpp with the id cast to unsigned.
constexpr const char* consoleNoPlayerFormat = "Refused: no player has id %u.\n";
constexpr const char* consoleBansFullText = "Refused: the ban list is full; unban an address first.\n";
// This and the next two formats take the dotted address that formatIpv4 writes.
constexpr const char* consoleBannedFormat = "Banned %s for the life of the room.\n";
constexpr const char* consoleUnbannedFormat = "Unbanned %s.\n";
constexpr const char* consoleNotBannedFormat = "Refused: %s is not banned.\n";
// Used only when no address is banned; listBans builds a nonempty list with its own "Banned:"
// prefix.
constexpr const char* consoleNoBansText = "Banned: none\n";
constexpr const char* consoleQuitText = "Closing the room.\n";

// The room in a fleet, and its end from outside.
constexpr const char* stopRequestText = "Asked to stop: closing the room.\n";
// Takes the timeout in seconds as unsigned.
constexpr const char* emptyTimeoutFormat = "Empty for %u s after a match: closing the room.\n";
// %u is the sidecar's port on the loopback address.
constexpr const char* fleetSdkFormat = "Agones: keeping the SDK sidecar on 127.0.0.1:%u informed\n";
// Takes the dotted address and the port as unsigned.
constexpr const char* fleetAddressFormat = "Room address: %s:%u (fleet)\n";
constexpr const char* fleetThreadFailedText = "Agones: could not start the SDK thread; the room runs without it.\n";
// The stated range matches the --port option's 1-65535.
constexpr const char* fleetPortText = "AGONES_SDK_HTTP_PORT must be a port number from 1 to 65535.\n";

// The line the main loop prints when the advertised endpoint changes, newline included.
// Returns the length written (the line is cut to capacity - 1 bytes).
size_t endpointLine(const Endpoint& endpoint, bool tunnelRoom, char* out, size_t capacity);

}  // namespace mp
