/*
 * Checks whether a string is exactly one JSON value, using a recursive-descent Reader that only
 * moves a cursor and builds nothing. value picks a branch from the first character and recurses
 * for object members and array items. depth counts nesting and fails beyond 64, and isJson then
 * allows only whitespace after the value.
 */
#include "support/JsonCheck.h"

#include <cstring>

namespace mp::test {
namespace {

struct Reader {
    const std::string& text;
    size_t at = 0;
    int depth = 0;

    bool end() const { return at >= text.size(); }
    char peek() const { return end() ? '\0' : text[at]; }
    void blanks() {
        while (!end() && std::strchr(" \t\r\n", text[at]) != nullptr)
            ++at;
    }
    bool take(char c) {
        if (peek() != c)
            return false;
        ++at;
        return true;
    }
    bool word(const char* w) {
        const size_t n = std::strlen(w);
        if (text.compare(at, n, w) != 0)
            return false;
        at += n;
        return true;
    }
    bool digits() {
        const size_t from = at;
        while (peek() >= '0' && peek() <= '9')
            ++at;
        return at > from;
    }
    // The integer part is a lone 0 or a 1-9 followed by more digits, so in 01 only 0 is taken and
    // isJson fails on the leftover 1. A bare minus fails, as does a dot or exponent with no
    // digits.
    bool number() {
        take('-');
        if (!take('0') && !(peek() >= '1' && peek() <= '9' && digits()))
            return false;
        if (take('.') && !digits())
            return false;
        if (take('e') || take('E')) {
            if (!take('+'))
                take('-');
            if (!digits())
                return false;
        }
        return true;
    }
    bool string() {
        if (!take('"'))
            return false;
        while (!end()) {
            const unsigned char c = static_cast<unsigned char>(text[at++]);
            if (c == '"')
                return true;
            // Raw control characters must be escaped.
            if (c < 0x20)
                return false;
            if (c != '\\')
                continue;
            const char e = peek();
            ++at;
            if (e == 'u') {
                for (int i = 0; i < 4; ++i, ++at)
                    if (end() || std::strchr("0123456789abcdefABCDEF", text[at]) == nullptr)
                        return false;
            } else if (e == '\0' || std::strchr("\"\\/bfnrt", e) == nullptr) {
                return false;
            }
        }
        return false;
    }
    bool value() {
        // The cap bounds recursion: 64 nested arrays pass, 65 fail.
        if (++depth > 64)
            return false;
        blanks();
        bool ok = false;
        const char c = peek();
        if (c == '{') {
            ++at;
            blanks();
            ok = take('}');
            // A trailing comma fails because the next key must be a string: {"a":1,} stops at the
            // closing brace.
            while (!ok) {
                blanks();
                if (!string())
                    break;
                blanks();
                if (!take(':') || !value())
                    break;
                blanks();
                if (take('}'))
                    ok = true;
                else if (!take(','))
                    break;
            }
        } else if (c == '[') {
            ++at;
            blanks();
            ok = take(']');
            while (!ok) {
                // value skips leading blanks itself, and [1,] fails because ] is not a value.
                if (!value())
                    break;
                blanks();
                if (take(']'))
                    ok = true;
                else if (!take(','))
                    break;
            }
        } else if (c == '"') {
            ok = string();
        } else if (c == 't') {
            ok = word("true");
        } else if (c == 'f') {
            ok = word("false");
        } else if (c == 'n') {
            ok = word("null");
        } else {
            ok = number();
        }
        --depth;
        return ok;
    }
};

}  // namespace

bool isJson(const std::string& text) {
    Reader reader{text};
    if (!reader.value())
        return false;
    reader.blanks();
    return reader.end();
}

}  // namespace mp::test
