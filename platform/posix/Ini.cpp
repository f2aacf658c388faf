#include "platform/Ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/Text.h"

namespace mp::platform {

namespace {

// The parts of one line of a profile file, as views into the file's text.
struct Line {
    size_t begin;  // first byte of the line
    size_t end;    // one past its last byte, before the line break
    size_t next;   // first byte of the following line
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

Line lineAt(const std::string& text, size_t at) {
    size_t newline = text.find('\n', at);
    size_t next = newline == std::string::npos ? text.size() : newline + 1;
    size_t end = newline == std::string::npos ? text.size() : newline;
    if (end > at && text[end - 1] == '\r')
        --end;
    return Line{at, end, next};
}

std::string_view lineText(const std::string& text, const Line& line) {
    return std::string_view(text).substr(line.begin, line.end - line.begin);
}

// "[name]" → name (trimmed); false for any other line.
bool sectionHeader(std::string_view line, std::string_view& name) {
    line = trim(line);
    if (line.empty() || line.front() != '[')
        return false;
    size_t close = line.rfind(']');
    if (close == std::string_view::npos)
        return false;
    name = trim(line.substr(1, close - 1));
    return true;
}

// "key = value" → key and the raw value (trimmed); false for comments and other lines.
bool keyLine(std::string_view line, std::string_view& key, std::string_view& value) {
    line = trim(line);
    if (line.empty() || line.front() == ';' || line.front() == '[')
        return false;
    size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return false;
    key = trim(line.substr(0, equals));
    value = trim(line.substr(equals + 1));
    return !key.empty();
}

// Where a key sits in the text, or where its section ends.
struct Lookup {
    bool sectionFound = false;
    bool keyFound = false;
    Line keyLine{};
    std::string_view value;
    size_t sectionEnd = 0;  // after the last non-blank line of the first matching section
};

Lookup find(const std::string& text, std::string_view section, std::string_view key) {
    Lookup result;
    bool inSection = false;
    bool firstSectionDone = false;
    size_t at = 0;
    // A UTF-8 byte order mark belongs to no line.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        at = 3;
    while (at < text.size()) {
        Line line = lineAt(text, at);
        std::string_view content = lineText(text, line);
        std::string_view name, lineKey, value;
        if (sectionHeader(content, name)) {
            if (inSection)
                firstSectionDone = true;
            inSection = sameIgnoringCase(name, section);
            if (inSection && !result.sectionFound) {
                result.sectionFound = true;
                result.sectionEnd = line.next;
            }
        } else if (inSection) {
            if (!trim(content).empty() && !firstSectionDone)
                result.sectionEnd = line.next;
            if (keyLine(content, lineKey, value) && sameIgnoringCase(lineKey, key)) {
                result.keyFound = true;
                result.keyLine = line;
                result.value = value;
                return result;
            }
        }
        at = line.next;
    }
    return result;
}

bool readFile(const std::filesystem::path& file, std::string& text) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        return false;
    text.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    return !stream.bad();
}

// The stored value as the profile functions return it: one pair of matching quotes removed.
std::string_view unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// Where a value may be cut without splitting a UTF-8 sequence.
size_t wholeCharacters(std::string_view value, size_t limit) {
    if (value.size() <= limit)
        return value.size();
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

size_t copyOut(std::string_view value, char* out, size_t capacity) {
    if (out == nullptr || capacity == 0)
        return 0;
    // Callers read a C string: a stray NUL in the file ends the value.
    value = value.substr(0, value.find('\0'));
    size_t length = wholeCharacters(value, capacity - 1);
    if (length > 0)
        std::memcpy(out, value.data(), length);
    out[length] = 0;
    return length;
}

// A name or value that would break the line structure of the file (or change which section or key
// a line belongs to) is refused rather than written.
bool safeToWrite(std::string_view text, const char* forbidden) {
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == 0)
            return false;
        if (std::strchr(forbidden, c) != nullptr)
            return false;
    }
    return true;
}

// Replaces file by text: written to a temporary file beside it and renamed over it, so a crash
// leaves either the old or the new file, never half of one.
bool replaceFile(const std::filesystem::path& file, const std::string& text) {
    std::error_code error;
    std::filesystem::path target = file;
    // Keep a link in place and update what it points to.
    if (std::filesystem::is_symlink(file, error)) {
        target = std::filesystem::canonical(file, error);
        if (error)
            return false;
    }
    std::string pattern = target.string() + ".XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0)
        return false;
    struct stat info{};
    mode_t mode = stat(target.c_str(), &info) == 0 ? info.st_mode & 07777 : 0644;
    bool ok = fchmod(fd, mode) == 0;
    size_t written = 0;
    while (ok && written < text.size()) {
        ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            written += size_t(n);
    }
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(pattern.c_str(), target.c_str()) == 0;
    if (!ok)
        unlink(pattern.c_str());
    return ok;
}

}  // namespace

size_t iniReadString(const std::filesystem::path& file, const char* section, const char* key, const char* fallback,
                     char* out, size_t capacity) {
    std::string_view chosen = fallback != nullptr ? std::string_view(fallback) : std::string_view();
    std::string text;
    if (section != nullptr && key != nullptr && readFile(file, text)) {
        Lookup lookup = find(text, trim(section), trim(key));
        if (lookup.keyFound)
            return copyOut(unquote(lookup.value), out, capacity);
    }
    return copyOut(chosen, out, capacity);
}

bool iniWriteString(const std::filesystem::path& file, const char* section, const char* key, const char* value) {
    if (section == nullptr || key == nullptr || value == nullptr)
        return false;
    std::string_view sectionName = trim(section);
    std::string_view keyName = trim(key);
    if (sectionName.empty() || keyName.empty() || !safeToWrite(sectionName, "[]") || !safeToWrite(keyName, "=[;") ||
        !safeToWrite(value, ""))
        return false;

    std::string text;
    std::error_code error;
    bool exists = std::filesystem::exists(file, error);
    if (error || (exists && !readFile(file, text)))
        return false;
    const char* lineBreak = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";

    Lookup lookup = find(text, sectionName, keyName);
    if (lookup.keyFound) {
        // Keep the key as the file spells it; only the value changes.
        std::string_view content = lineText(text, lookup.keyLine);
        std::string_view existingKey = trim(content.substr(0, content.find('=')));
        std::string replacement(existingKey);
        replacement += '=';
        replacement += value;
        text.replace(lookup.keyLine.begin, lookup.keyLine.end - lookup.keyLine.begin, replacement);
    } else {
        std::string entry(keyName);
        entry += '=';
        entry += value;
        entry += lineBreak;
        size_t insertAt = text.size();
        if (lookup.sectionFound) {
            insertAt = lookup.sectionEnd;
        } else {
            std::string header = "[";
            header += sectionName;
            header += ']';
            header += lineBreak;
            entry = header + entry;
        }
        // The line before the insertion point may lack its break (the last line of the file).
        if (insertAt > 0 && text[insertAt - 1] != '\n')
            entry = lineBreak + entry;
        text.insert(insertAt, entry);
    }
    return replaceFile(file, text);
}

}  // namespace mp::platform
