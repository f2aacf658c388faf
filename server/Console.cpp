/*
 * Turns operator lines into commands and carries them out. parseConsoleLine splits a line on
 * spaces, tabs and carriage returns and matches a fixed set of command words. It also parses the
 * single argument that kick, ban and unban take. runConsoleCommand then acts on the room or the
 * ban list and writes its answer through the write callback. Parsing never touches the room, so a
 * line can be parsed now and run later at a given time. Only quit returns true.
 */
#include "server/Console.h"

#include <cstdio>
#include <cstring>

#include "platform/Net.h"
#include "server/Bans.h"
#include "server/ConsoleText.h"
#include "server/Events.h"
#include "server/Membership.h"
#include "server/StatusReport.h"

namespace mp {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The words of a line: at most three are told apart, the rest only counted.
struct Words {
    // Only three words are stored, but count keeps rising, so a command with extra words is still
    // seen by its count and refused.
    const char* start[3];
    size_t length[3];
    int count;
};

// Spaces, tabs and carriage returns separate words: "  kick\t12\r" gives count 2, with the words
// "kick" and "12".
Words splitWords(const char* line, size_t length) {
    Words words{};
    size_t at = 0;
    while (at < length) {
        while (at < length && isBlank(line[at]))
            ++at;
        if (at == length)
            break;
        const size_t begin = at;
        while (at < length && !isBlank(line[at]))
            ++at;
        if (words.count < 3) {
            words.start[words.count] = line + begin;
            words.length[words.count] = at - begin;
        }
        ++words.count;
    }
    return words;
}

// Length is compared first, so "kicks" does not match "kick".
bool wordIs(const Words& words, int index, const char* text) {
    const size_t length = std::strlen(text);
    return words.length[index] == length && std::memcmp(words.start[index], text, length) == 0;
}

// A player id: 1..4294967295 in decimal digits and nothing else.
bool parseId(const char* text, size_t length, uint32_t& id) {
    // At most ten digits keep the value below 10^10, so the uint64 sum cannot overflow before the
    // range check. "4294967296" is refused there, and "007" reads as 7.
    if (length == 0 || length > 10)
        return false;
    uint64_t value = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + uint64_t(text[i] - '0');
    }
    if (value == 0 || value > 0xFFFFFFFFu)
        return false;
    id = uint32_t(value);
    return true;
}

bool parseAddress(const char* text, size_t length, uint32_t& ip) {
    char dotted[16];
    // A dotted IPv4 address has at most 15 characters, so longer text is refused before copying;
    // the copy gets the terminator parseIpv4 reads up to.
    if (length == 0 || length >= sizeof dotted)
        return false;
    std::memcpy(dotted, text, length);
    dotted[length] = 0;
    return platform::parseIpv4(dotted, ip);
}

void writeFormatted(ConsoleWrite write, const char* format, const char* text) {
    char line[96];
    std::snprintf(line, sizeof line, format, text);
    write(line);
}

void writeId(ConsoleWrite write, const char* format, uint32_t id) {
    char line[96];
    std::snprintf(line, sizeof line, format, unsigned(id));
    write(line);
}

bool kick(const ConsoleCommand& command, ConsoleWrite write) {
    Peer* peer = peerById(command.id);
    if (peer == nullptr) {
        writeId(write, consoleNoPlayerFormat, command.id);
        return false;
    }
    // A full ban list refuses the command before anything is removed, so the player stays.
    if (command.kind == ConsoleCommandKind::ban) {
        if (!banAddress(peer->address.ip)) {
            write(consoleBansFullText);
            return false;
        }
        char dotted[16];
        platform::formatIpv4(peer->address.ip, dotted);
        writeFormatted(write, consoleBannedFormat, dotted);
    }
    // The client learns it as it learns any loss of its slot: nothing more comes from the room.
    removePeer(*peer, command.kind == ConsoleCommandKind::ban ? LeaveReason::banned : LeaveReason::kicked);
    // Runs after every removal, since the removed player may have been the host.
    selectHost();
    return true;
}

void listBans(ConsoleWrite write) {
    const uint32_t* list = nullptr;
    const int count = bannedAddresses(list);
    if (count == 0) {
        write(consoleNoBansText);
        return;
    }
    // Each address takes at most 16 bytes (a space and 15 characters), so 64 bans need 1024 bytes.
    // With "Banned:", the newline and the terminator added, that fits within the 1104 bytes.
    char line[16 + maxBans * 17];
    size_t used = size_t(std::snprintf(line, sizeof line, "Banned:"));
    for (int i = 0; i < count; ++i) {
        char dotted[16];
        platform::formatIpv4(list[i], dotted);
        used += size_t(std::snprintf(line + used, sizeof line - used, " %s", dotted));
    }
    std::snprintf(line + used, sizeof line - used, "\n");
    write(line);
}

}  // namespace

ConsoleCommand parseConsoleLine(const char* line, size_t length) {
    ConsoleCommand command{ConsoleCommandKind::unknown, 0, 0};
    // Too long is decided on length alone, before any word is looked at.
    if (length > consoleLineCapacity) {
        command.kind = ConsoleCommandKind::tooLong;
        return command;
    }
    const Words words = splitWords(line, length);
    if (words.count == 0)
        return command;
    // Single-word commands need exactly one word: "status now" stays unknown.
    if (words.count == 1) {
        if (wordIs(words, 0, "status"))
            command.kind = ConsoleCommandKind::status;
        else if (wordIs(words, 0, "bans"))
            command.kind = ConsoleCommandKind::bans;
        else if (wordIs(words, 0, "quit"))
            command.kind = ConsoleCommandKind::quit;
    }
    // kick and ban with no id or with extra words become badId rather than unknown.
    if (wordIs(words, 0, "kick") || wordIs(words, 0, "ban")) {
        const bool ok = words.count == 2 && parseId(words.start[1], words.length[1], command.id);
        command.kind = !ok ? ConsoleCommandKind::badId
                           : wordIs(words, 0, "kick") ? ConsoleCommandKind::kick : ConsoleCommandKind::ban;
    } else if (wordIs(words, 0, "unban")) {
        const bool ok = words.count == 2 && parseAddress(words.start[1], words.length[1], command.ip);
        command.kind = ok ? ConsoleCommandKind::unban : ConsoleCommandKind::badAddress;
    }
    return command;
}

bool runConsoleCommand(const ConsoleCommand& command, uint64_t now, ConsoleWrite write) {
    char dotted[16];
    switch (command.kind) {
        case ConsoleCommandKind::status:
            writeStatusLines(now, write);
            return false;
        case ConsoleCommandKind::kick:
        case ConsoleCommandKind::ban:
            kick(command, write);
            return false;
        case ConsoleCommandKind::unban:
            // Formatted before the unban, so both possible answers name the address.
            platform::formatIpv4(command.ip, dotted);
            writeFormatted(write, unbanAddress(command.ip) ? consoleUnbannedFormat : consoleNotBannedFormat, dotted);
            return false;
        case ConsoleCommandKind::bans:
            listBans(write);
            return false;
        case ConsoleCommandKind::quit:
            write(consoleQuitText);
            return true;
        case ConsoleCommandKind::tooLong:
            write(consoleTooLongText);
            return false;
        case ConsoleCommandKind::badId:
            write(consoleBadIdText);
            return false;
        case ConsoleCommandKind::badAddress:
            write(consoleBadAddressText);
            return false;
        case ConsoleCommandKind::unknown:
            break;
    }
    // Unknown commands fall through to the help line.
    write(consoleHelpText);
    return false;
}

}  // namespace mp
