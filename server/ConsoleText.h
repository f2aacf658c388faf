#pragma once
// The server's console messages, exactly as operators and the game's menu see them.
#include <cstddef>
#include <cstdint>

#include "connectivity/Address.h"

namespace mp {

constexpr const char* unknownOptionText = "Unknown or incomplete server option.\n";
constexpr const char* usageText =
    "Usage: KRVServer [--lan [--share] | --relay-room | --online [--share] [--dedicated] "
    "[--address IPv4[:port]] | --tunnel [--address IPv4[:port]]] [--port 27920]\n";
constexpr const char* addressOptionText =
    "--address requires a public IPv4 address with an optional external port.\n";
constexpr const char* credentialsText = "Could not initialize the room credentials.\n";
constexpr const char* bindFailureFormat = "Cannot bind UDP port %ld (Winsock %d).\n";
constexpr const char* shareFailureText = "Could not start TCP skin sharing.\n";
constexpr const char* bannerFormat = "KORVA v1.0 pre-release | %s | UDP %ld | %u players\n";
constexpr const char* tunnelTargetFormat = "UDP tunnel target: 127.0.0.1:%ld\n";
constexpr const char* hostCodeFormat = "Private host code: %s\n";
constexpr const char* matchStartedFormat = "Match started by %s (id=%u), players=%u\n";
constexpr const char* playerLogFormat = "[%llu] id=%u name=%s seq=%u ready=%u pos=%.2f,%.2f,%.2f\n";
constexpr const char* roomName = "KORVA Co-op Room";

// The line the main loop prints when the advertised endpoint changes, newline included.
// Returns the length written (the line is cut to capacity - 1 bytes).
size_t endpointLine(const Endpoint& endpoint, bool tunnelRoom, char* out, size_t capacity);

}  // namespace mp
