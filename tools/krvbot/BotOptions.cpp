/*
 * Turns krvbot's command line into BotOptions, returning false with a one-line error for the first
 * problem found. Each option's value is checked as it is read, using the protocol's own validators
 * for chat text, avatar names, room addresses and player names. The combinations are checked once
 * every argument is in. --help skips those checks, --search allows no address, --avatar or --root,
 * and any other run needs exactly one room address and names the room accepts.
 */
#include "tools/krvbot/BotOptions.h"

#include <cstdio>
#include <cstring>

#include "platform/Text.h"
#include "protocol/Credentials.h"
#include "protocol/Strings.h"
#include "protocol/Validators.h"
#include "skins/NameRules.h"

namespace mp::bot {

const char usageText[] =
    "Usage: krvbot --search\n"
    "       krvbot [options] ADDRESS      ADDRESS is IPv4[:port][/HOSTCODE]\n"
    "Options:\n"
    "  --search             list the rooms that answer a LAN search, then exit\n"
    "  --name NAME          player name (default Player)\n"
    "  --count N            N players from this process, named NAME1..NAMEN (1-32)\n"
    "  --seconds S          leave the room after S seconds (default: on Ctrl+C)\n"
    "  --walk               walk in a small circle (the match map once a match runs, else map 0)\n"
    "  --scene              with --walk, send a level's scene traffic as a game in play would: a\n"
    "                       full skeleton each tick and, as host, 32 hunters and 24 objects\n"
    "  --say TEXT           say one chat line once connected\n"
    "  --start MAP|story    as host, start the match on map 0-15 or in story mode\n"
    "  --friendly-fire      as host, turn friendly fire on\n"
    "  --root DIR           take part in the room's skin sharing: fetch the other players' skins\n"
    "                       into DIR/KORVACache\n"
    "  --avatar NAME.mdl    every bot wears the skin DIR/ModModels/NAME.mdl with NAME.tex (needs\n"
    "                       --root) and publishes it when the room shares skins\n"
    "  --bind IPv4          send from this local address (another machine's, on a loopback test)\n"
    "  --help               this text\n";

namespace {

// A decimal number within [low, high] and nothing else.
bool parseNumber(const char* text, uint32_t low, uint32_t high, uint32_t& value) {
    // Null or empty text is refused, and so are signs, spaces and any other non-digit; leading
    // zeros are accepted, so "007" with low 1 gives 7.
    if (text == nullptr || *text == 0) return false;
    uint64_t result = 0;
    for (const char* c = text; *c != 0; ++c) {
        if (*c < '0' || *c > '9') return false;
        result = result * 10 + uint64_t(*c - '0');
        // Refusing as soon as the value exceeds high, which fits in 32 bits, keeps result*10 well
        // inside 64 bits however long the text is.
        if (result > high) return false;
    }
    if (result < low) return false;
    value = uint32_t(result);
    return true;
}

bool parseRoom(const char* text, BotOptions& options) {
    char16_t wide[64];
    size_t written = 0;
    // parseRoomAddress takes UTF-16, so the text is converted into a 64-unit buffer first; a
    // failed conversion refuses the address.
    if (!platform::utf8ToUtf16(text, std::strlen(text), wide, sizeof wide / sizeof wide[0], written)) return false;
    return parseRoomAddress(wide, options.room, options.hostCode);
}

// Each bot's name must be one the room accepts: NAME alone, or NAME1..NAMEN.
bool validNames(const BotOptions& options) {
    // Only the longest name is built: NAME for a single bot, otherwise NAME with the count
    // appended, so "Player" with --count 12 checks "Player12".
    char name[playerNameSize + 8];
    if (options.count == 1) {
        std::snprintf(name, sizeof name, "%s", options.name);
    } else {
        std::snprintf(name, sizeof name, "%s%d", options.name, options.count);
    }
    // The buffer is 8 bytes longer than a name, so snprintf keeps the appended number and this
    // length check sees the full name.
    if (std::strlen(name) >= playerNameSize) return false;
    char field[playerNameSize];
    // Copied into a field of the protocol's name size, which is the form validPlayerName takes.
    copyText(field, sizeof field, name, sizeof name);
    return validPlayerName(field);
}

}  // namespace

bool parseBotOptions(int argc, const char* const* argv, BotOptions& options, const char*& error) {
    // Starts from defaults, so nothing from an earlier call survives in options.
    options = BotOptions{};
    const char* address = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // The next argument is taken as the value whatever it looks like, so "--name --walk" names
        // the bot --walk.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        auto takesValue = [&](const char* what) {
            if (value == nullptr) {
                error = what;
                return false;
            }
            // Consuming the value here makes the loop skip it as an argument.
            ++i;
            return true;
        };
        uint32_t number = 0;
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            options.help = true;
        } else if (std::strcmp(arg, "--search") == 0) {
            options.search = true;
        } else if (std::strcmp(arg, "--walk") == 0) {
            options.walk = true;
        } else if (std::strcmp(arg, "--scene") == 0) {
            options.scene = true;
        } else if (std::strcmp(arg, "--friendly-fire") == 0) {
            options.friendlyFire = true;
        } else if (std::strcmp(arg, "--name") == 0) {
            if (!takesValue("--name needs a value")) return false;
            if (std::strlen(value) >= playerNameSize) {
                error = "--name: at most 23 characters";
                return false;
            }
            std::snprintf(options.name, sizeof options.name, "%s", value);
        } else if (std::strcmp(arg, "--count") == 0) {
            if (!takesValue("--count needs a value")) return false;
            if (!parseNumber(value, 1, maxBots, number)) {
                error = "--count: a number from 1 to 32";
                return false;
            }
            options.count = int(number);
        } else if (std::strcmp(arg, "--seconds") == 0) {
            if (!takesValue("--seconds needs a value")) return false;
            // The upper bound is 31 days, which is 2,678,400 seconds.
            if (!parseNumber(value, 1, 31u * 24 * 3600, number)) {
                error = "--seconds: a whole number of seconds, at least 1";
                return false;
            }
            options.seconds = number;
        } else if (std::strcmp(arg, "--say") == 0) {
            if (!takesValue("--say needs a value")) return false;
            if (std::strlen(value) >= chatTextSize) {
                error = "--say: at most 143 bytes";
                return false;
            }
            std::snprintf(options.chat, sizeof options.chat, "%s", value);
            // The check runs on the copy in options.chat, so the validator sees exactly the text
            // the options hold.
            if (!validChat(options.chat, sizeof options.chat)) {
                error = "--say: the text must be UTF-8 without control characters, '%' or '~'";
                return false;
            }
            options.hasChat = true;
        } else if (std::strcmp(arg, "--start") == 0) {
            if (!takesValue("--start needs a value")) return false;
            if (std::strcmp(value, "story") == 0) {
                // story is stored as the storyStart marker in startMap, kept apart from the map
                // numbers 0 to mapCount - 1.
                options.startMap = storyStart;
            } else if (parseNumber(value, 0, mapCount - 1, number)) {
                options.startMap = int(number);
            } else {
                error = "--start: a map from 0 to 15, or story";
                return false;
            }
        } else if (std::strcmp(arg, "--avatar") == 0) {
            if (!takesValue("--avatar needs a value")) return false;
            if (std::strlen(value) >= sizeof options.avatar) {
                error = "--avatar: at most 39 characters";
                return false;
            }
            std::snprintf(options.avatar, sizeof options.avatar, "%s", value);
            if (!validAvatarName(options.avatar)) {
                error = "--avatar: NAME.mdl of 5 to 39 letters, digits, '.', '-' or '_', "
                        "not starting with '.' and without \"..\"";
                return false;
            }
        } else if (std::strcmp(arg, "--bind") == 0) {
            if (!takesValue("--bind needs a value")) return false;
            if (!platform::parseIpv4(value, options.bind) || options.bind == 0) {
                error = "--bind: an IPv4 address of this machine";
                return false;
            }
        } else if (std::strcmp(arg, "--root") == 0) {
            if (!takesValue("--root needs a value")) return false;
            if (*value == 0) {
                error = "--root: a folder is needed";
                return false;
            }
            options.root = value;
        } else if (arg[0] == '-' && arg[1] != 0) {
            error = "unknown option";
            return false;
        } else if (address != nullptr) {
            error = "only one room address may be given";
            return false;
        } else {
            address = arg;
        }
    }
    // --help returns before any combination check, so it succeeds even beside options that would
    // otherwise fail.
    if (options.help) return true;
    if (options.search) {
        if (address != nullptr) {
            error = "--search takes no room address";
            return false;
        }
        if (options.avatar[0] != 0 || options.root != nullptr) {
            error = "--search takes no --avatar or --root";
            return false;
        }
        return true;
    }
    // This is checked before the address, so a missing --root is reported even when the address is
    // missing too.
    if (options.avatar[0] != 0 && options.root == nullptr) {
        error = "--avatar needs --root DIR, the folder holding ModModels/NAME.mdl and NAME.tex";
        return false;
    }
    if (address == nullptr) {
        error = "a room address is needed (or --search)";
        return false;
    }
    if (!parseRoom(address, options)) {
        error = "the room address must be IPv4[:port][/32 hexadecimal digits]";
        return false;
    }
    // Names are checked last, once the address is known to parse.
    if (!validNames(options)) {
        error = "--name: letters, digits and punctuation other than '%' and '~', short enough for the numbering";
        return false;
    }
    return true;
}

}  // namespace mp::bot
