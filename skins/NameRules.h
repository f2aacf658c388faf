#pragma once
#include <cstddef>
#include <string_view>

namespace mp {

constexpr size_t avatarNameField = 40;
constexpr size_t maxCatalogueName = 480;

// Avatar file names: 5 to 39 characters from ASCII letters, digits, '.', '-' and '_', NUL-terminated
// inside the 40-byte field; no leading dot, no "..", ending in ".mdl" in any case.
bool validAvatarName(const char (&name)[avatarNameField]);

// The texture that goes with a valid avatar name: NAME.mdl -> NAME.tex. False for an invalid name.
bool avatarTextureName(const char (&name)[avatarNameField], char (&texture)[avatarNameField]);

// Catalogue paths: 1 to 480 bytes of UTF-8 in '/'-separated segments. No segment is empty, starts
// with a space, or ends with a space or a dot; no control byte, DEL, or any of " * : < > ? \ |.
bool allowedName(std::string_view name);

}  // namespace mp
