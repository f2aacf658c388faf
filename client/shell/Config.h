#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "platform/Net.h"

// The plug-in's side of "KORVA.ini": what it reads at start, the keys the menu writes back, and the
// list of avatars the skin choosers show.
namespace mp {

constexpr size_t pathUnits = 260;        // longest path, terminator included
constexpr size_t remoteTextUnits = 64;
constexpr size_t nameSize = 24;
constexpr size_t avatarNameSize = 40;
constexpr uint32_t avatarRows = 65;      // row 0 is the default avatar

extern std::filesystem::path root;       // folder of the host executable
extern platform::SocketAddress favorite;  // all zero when the configured address is unusable
extern char16_t remoteText[remoteTextUnits];
extern char playerName[nameSize];        // the name the session introduces this player by
extern char selectedModel[avatarNameSize];
extern bool replicas;
extern bool autoJoin;
extern char modelFiles[avatarRows][avatarNameSize];
extern uint32_t modelCount;
extern uint32_t modelRow;

// Reads the configuration once at start; false when the executable's folder or the file's path
// cannot be formed.
bool configure();

// Full path of "KORVA.ini"; empty before configure succeeded.
std::filesystem::path configPath();

// Rebuilds the avatar list from ModModels (at most 64 avatars after the default row).
void scanAvatars();

// Stores [Client] Avatar and makes it the selected model; the empty name selects the default avatar.
bool saveAvatar(const char* name);

// Length of a path in UTF-16 units, the unit the host's paths are limited in; SIZE_MAX when the
// path cannot be expressed in them.
size_t pathLength(const std::filesystem::path& path);

// The last component of path as UTF-8 into out; false when it does not convert or fit.
bool fileNameUtf8(const std::filesystem::path& path, char* out, size_t capacity);

// Whether name is an avatar file name: 5..39 of letters, digits, '.', '-', '_', not starting with
// '.', without "..", ending in ".mdl" in any case.
bool avatarFileName(const char* name);

// Nickname rule: 1..23 bytes from space to '}' without '%'.
bool nicknameText(const char* name);

}  // namespace mp
