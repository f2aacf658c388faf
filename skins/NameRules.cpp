/*
 * Checks avatar file names and catalogue paths character by character, and derives a texture file
 * name from a model file name.
 */
#include "skins/NameRules.h"

#include <cstring>

#include "platform/Text.h"

namespace mp {
namespace {

bool avatarCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

bool forbiddenInCatalogue(unsigned char c) {
    return c < 0x20 || c == 0x7F || c == '"' || c == '*' || c == ':' || c == '<' || c == '>' || c == '?' ||
           c == '\\' || c == '|';
}

}  // namespace

bool validAvatarName(const char (&name)[avatarNameField]) {
    size_t length = 0;
    while (length < avatarNameField && name[length] != 0) ++length;
    // The count stops at 40, so 40 bytes without a NUL fail. The shortest valid name is 5
    // characters: one character plus ".mdl".
    if (length < 5 || length >= avatarNameField) return false;
    if (name[0] == '.') return false;
    for (size_t i = 0; i < length; ++i) {
        if (!avatarCharacter(name[i])) return false;
        // Refuses ".." anywhere in the name, e.g. "a..b.mdl", not only as a whole segment.
        if (name[i] == '.' && i + 1 < length && name[i + 1] == '.') return false;
    }
    // A length of at least 5 keeps this pointer inside the name.
    const char* extension = name + length - 4;
    return platform::sameIgnoringCase(std::string_view(extension, 4), ".mdl");
}

bool avatarTextureName(const char (&name)[avatarNameField], char (&texture)[avatarNameField]) {
    if (!validAvatarName(name)) return false;
    size_t length = std::strlen(name);
    // Copies the stem, then ".tex" with its NUL (5 bytes); "Hero.MDL" (length 8) becomes
    // "Hero.tex".
    std::memcpy(texture, name, length - 4);
    std::memcpy(texture + length - 4, ".tex", 5);
    return true;
}

bool allowedName(std::string_view name) {
    if (name.empty() || name.size() > maxCatalogueName) return false;
    size_t start = 0;
    for (;;) {
        size_t end = name.find('/', start);
        std::string_view segment = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Each segment is checked on its own, so "skins/ a.tex", "skins/a." and "skins//a" all
        // fail.
        if (segment.empty() || segment.front() == ' ' || segment.back() == ' ' || segment.back() == '.') return false;
        for (char c : segment)
            if (forbiddenInCatalogue(static_cast<unsigned char>(c))) return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;  // a trailing '/' leaves an empty last segment
    }
}

}  // namespace mp
