/*
 * Splits one operator line into a command, an optional argument and nothing more, then dispatches
 * it. stats and games print counters, and outage starts a drop window through lossyOutage.
 * Anything else, including a third word or an over-long word, gets a refusal marked as a problem.
 */
#include "tools/lossy/LossyControl.h"

#include <cstdio>
#include <cstring>

namespace mp::lossy {
namespace {

// A newline is not blank because lines arrive without their line end.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The next word of the line into word (at most capacity - 1 characters); false when it is longer.
bool nextWord(const char*& at, char* word, size_t capacity) {
    while (blank(*at))
        ++at;
    size_t length = 0;
    while (*at != 0 && !blank(*at)) {
        // One byte is kept for the terminator, so capacity 16 takes at most 15 characters. At the
        // end of the line the word comes back empty with true, so missing words read as empty.
        if (length + 1 >= capacity)
            return false;
        word[length++] = *at++;
    }
    word[length] = 0;
    return true;
}

// The bound is checked after each digit, so the value cannot overflow; "600001" fails on its last
// digit. An empty string and "0" are refused.
bool parseMs(const char* text, uint32_t& value) {
    value = 0;
    if (*text == 0)
        return false;
    for (; *text != 0; ++text) {
        if (*text < '0' || *text > '9')
            return false;
        value = value * 10 + uint32_t(*text - '0');
        if (value > maxOutageMs)
            return false;
    }
    return value > 0;
}

}  // namespace

void lossyCommand(LossyLink& link, const char* line, uint64_t now, void (*print)(const char* text, bool problem)) {
    char command[16], argument[16], rest[4];
    const char* at = line;
    // rest only needs to detect a third word: any word there either fills it or is too long and
    // fails the read, and both cases fall to the unknown-command answer.
    const bool read = nextWord(at, command, sizeof command) && nextWord(at, argument, sizeof argument) &&
                      nextWord(at, rest, sizeof rest) && rest[0] == 0;
    char text[160];
    // A blank line reads all three words as empty and prints nothing.
    if (read && command[0] == 0)
        return;
    if (read && std::strcmp(command, "stats") == 0 && argument[0] == 0) {
        formatLossyStats(link, text, sizeof text);
        print(text, false);
    } else if (read && std::strcmp(command, "games") == 0 && argument[0] == 0) {
        for (const GameLink& game : link.games)
            if (game.used) {
                formatGameStats(game, text, sizeof text);
                print(text, false);
            }
    } else if (read && std::strcmp(command, "outage") == 0) {
        uint32_t ms = 0;
        // The argument was already limited to 15 characters by nextWord; here it must also be all
        // digits within 1..600000.
        if (!parseMs(argument, ms)) {
            print("korva-lossy: outage needs milliseconds from 1 to 600000", true);
            return;
        }
        lossyOutage(link, now, ms);
        std::snprintf(text, sizeof text, "korva-lossy: outage of %u ms begins", unsigned(ms));
        print(text, false);
    } else {
        print("korva-lossy: unknown command (outage MS, stats, games)", true);
    }
}

}  // namespace mp::lossy
