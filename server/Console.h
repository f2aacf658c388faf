#pragma once
// The operator's console: lines typed (or piped) into the server and what they do to the room.
#include <cstddef>
#include <cstdint>

namespace mp {

enum class ConsoleCommandKind : uint8_t {
    status,
    kick,
    ban,
    unban,
    bans,
    quit,
    unknown,     // not a command: answered with the one line of help
    tooLong,     // longer than a console line may be
    badId,       // kick or ban without one player id
    badAddress,  // unban without one IPv4 address
};

struct ConsoleCommand {
    ConsoleCommandKind kind;
    uint32_t id;  // kick, ban
    uint32_t ip;  // unban, network byte order
};

constexpr size_t consoleLineCapacity = 256;

// One line without its newline (a trailing carriage return is ignored); any bytes at all.
ConsoleCommand parseConsoleLine(const char* line, size_t length);

// Gathers bytes into lines; a line longer than the capacity is kept only as "too long".
struct ConsoleLines {
    char line[consoleLineCapacity];
    size_t length;
    bool overlong;
};

// Feeds bytes; calls onLine(command) for every line they complete.
template <class OnLine>
void feedConsole(ConsoleLines& lines, const char* bytes, size_t count, OnLine&& onLine);
// The input has ended: a last line without its newline still counts.
template <class OnLine>
void finishConsole(ConsoleLines& lines, OnLine&& onLine);

// Carries out one command against the room at now, writing its answer line by line; true when the
// operator asked the room to close.
using ConsoleWrite = void (*)(const char* line);
bool runConsoleCommand(const ConsoleCommand& command, uint64_t now, ConsoleWrite write);

template <class OnLine>
void feedConsole(ConsoleLines& lines, const char* bytes, size_t count, OnLine&& onLine) {
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] != '\n') {
            if (lines.length < consoleLineCapacity)
                lines.line[lines.length++] = bytes[i];
            else
                lines.overlong = true;
            continue;
        }
        onLine(lines.overlong ? ConsoleCommand{ConsoleCommandKind::tooLong, 0, 0}
                              : parseConsoleLine(lines.line, lines.length));
        lines.length = 0;
        lines.overlong = false;
    }
}

template <class OnLine>
void finishConsole(ConsoleLines& lines, OnLine&& onLine) {
    if (lines.length != 0 || lines.overlong)
        feedConsole(lines, "\n", 1, onLine);
}

}  // namespace mp
