// The words of a script line, the numbers in them and the keys they name.
#include <cmath>
#include <cstdlib>

#include "client/shell/VirtualKeys.h"
#include "sim/script/ScriptParts.h"

namespace korvasim::script {

// Blanks are space, tab and carriage return. Inside quotes a backslash takes the next character as
// it is, whatever it is. For say "a \"b\"" the words are say and a "b". Empty quotes give an empty
// word. On an unterminated quote, words keeps the words before it.
bool split(const std::string& line, Words& words, std::string& error) {
    words.clear();
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
        // # ends the line only where a word would start; inside a bare word it is kept.
        if (at >= line.size() || line[at] == '#') break;
        std::string word;
        if (line[at] == '"') {
            ++at;
            bool closed = false;
            while (at < line.size()) {
                char c = line[at++];
                if (c == '\\' && at < line.size()) {
                    word += line[at++];
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    word += c;
                }
            }
            if (!closed) {
                error = "unterminated quote";
                return false;
            }
        } else {
            while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r') word += line[at++];
        }
        words.push_back(word);
    }
    return true;
}

// Spaces join words[from..to), clamped to the words there are; it is empty when from >= to.
std::string joined(const Words& words, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to && i < words.size(); ++i) {
        if (i > from) out += ' ';
        out += words[i];
    }
    return out;
}

// The whole text must be read. strtod accepts inf, nan and hex like 0x10 (16), and isfinite drops
// the first two.
bool number(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return *end == 0 && std::isfinite(out);
}

// Signs are refused because strtoull would turn -1 into 18446744073709551615; only base-10 digits
// remain.
bool count(const std::string& text, uint64_t& out) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    char* end = nullptr;
    out = std::strtoull(text.c_str(), &end, 10);
    return *end == 0;
}

namespace {

struct KeyName {
    const char* name;
    int key;
};
constexpr KeyName keyNames[] = {
    {"f7", mp::vk::f7},         {"f8", mp::vk::f8},         {"tab", mp::vk::tab},
    {"enter", mp::vk::enter},   {"escape", mp::vk::escape}, {"up", mp::vk::up},
    {"down", mp::vk::down},     {"left", mp::vk::left},     {"right", mp::vk::right},
    {"backspace", mp::vk::back}, {"delete", mp::vk::del},   {"slash", mp::vk::slash},
    {"period", mp::vk::period}, {"colon", mp::vk::semicolon}, {"minus", mp::vk::minus},
    {"shift", mp::vk::shift},   {"ctrl", mp::vk::control},  {"space", 0x20},
    {"decimal", mp::vk::decimal}, {"divide", mp::vk::divide},
};

}  // namespace

// Names are case-sensitive, so Tab is not found. Named keys come first, then single letters and
// digits, then numpad0 to numpad9.
int keyOf(const std::string& name) {
    for (const KeyName& k : keyNames)
        if (name == k.name) return k.key;
    // Letters take the upper-case code, so q (113) gives 81, the same key as Q.
    if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return name[0] - 32;
    if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') return name[0];
    if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return name[0];
    if (name.size() == 7 && name.compare(0, 6, "numpad") == 0 && name[6] >= '0' && name[6] <= '9')
        return mp::vk::numpad0 + (name[6] - '0');
    return -1;
}

// upper is set only for A-Z, whose code is returned unchanged; lower case maps to the same key
// with upper false. Characters outside the handled set give -1.
int keyForCharacter(char c, bool& upper) {
    upper = c >= 'A' && c <= 'Z';
    if (upper) return c;
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c >= '0' && c <= '9') return c;
    switch (c) {
        case '.': return mp::vk::period;
        case ':': return mp::vk::semicolon;
        case '/': return mp::vk::slash;
        case '-': return mp::vk::minus;
        case ' ': return 0x20;
        default: return -1;
    }
}

}  // namespace korvasim::script
