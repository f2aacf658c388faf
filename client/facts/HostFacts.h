#pragma once
#include <cstddef>
#include <cstdint>

#include "host/Host.h"

// Facts of the one host build the plug-in knows: its identity, words, routines, call sites and the
// fields of its objects. Each is valid only after the build check of installFrame has passed.
namespace mp::facts {

using host::Addr;

// The build.
constexpr Addr imageBase = 0x400000;
constexpr uint32_t timeDateStamp = 0x4992F67C;
constexpr uint32_t sizeOfImage = 0x3D9000;
constexpr uint8_t framePattern[8] = {0xE8, 0xE8, 0xD7, 0x01, 0x00, 0x8B, 0xC8, 0xE8};
constexpr Addr frameCallSite = 0x545603;
// uint32_t __cdecl frontendAccessor(void): the host's frontend object.
constexpr Addr frontendAccessor = 0x562DF0;

// Null-brain guard.
// void* __stdcall hunterBrainOf(void* hunter)
constexpr Addr hunterBrainOf = 0x42C190;
constexpr Addr brainCallSite = 0x509EC5;
constexpr Addr brainLoadSite = 0x509ECA;
constexpr uint8_t brainLoad[6] = {0x8B, 0x98, 0xB0, 0x00, 0x00, 0x00};
constexpr uint32_t brainCallDisplacement = 0xFFF222C6;
constexpr Addr brainSkipTarget = 0x509F1F;

// Skeleton rebuild call site, checked by its bytes before it is redirected.
constexpr Addr rebuildCallSite = 0x4E39E6;
constexpr uint8_t rebuildCallBytes[9] = {0xE8, 0xB5, 0xA6, 0xFC, 0xFF, 0x8B, 0x8E, 0x50, 0x01};

// Words and tables.
constexpr Addr localPlayer = 0x789490;
constexpr Addr sequenceActive = 0x78D584;
constexpr Addr levelListReady = 0x7604B0;
constexpr Addr currentLevel = 0x6ECBA0;
constexpr Addr levelCount = 0x6EC99C;
constexpr Addr levelNames = 0x6EBF90;
constexpr uint32_t levelNameSize = 20;

// Routines.
// int __cdecl levelIndexOf(const char* name)
constexpr Addr levelIndexOf = 0x4CFA50;
// void __cdecl quitLevel(void)
constexpr Addr quitLevel = 0x53E300;
constexpr uint8_t quitLevelPrologue[11] = {0xB9, 0xB8, 0xC1, 0x6F, 0x00, 0xC7, 0x05, 0xFC, 0xB6, 0x75, 0x00};
// void __cdecl finishQuit(int)
constexpr Addr finishQuit = 0x5C3BD0;
// void __cdecl runCommand(int, StringView line)
constexpr Addr runCommand = 0x55F1A0;
constexpr uint8_t runCommandPrologue[7] = {0x81, 0xEC, 0x8C, 0x00, 0x00, 0x00, 0xA1};
// void* __cdecl findEntity(const char* name)
constexpr Addr findEntity = 0x4EC530;
// bool __thiscall Frontend::pageActive(StringView page)
constexpr Addr frontendPageActive = 0x5623F0;
// void __thiscall Frontend::navigate(StringView page, int)
constexpr Addr frontendNavigate = 0x562B00;
// TextEntry* __thiscall TextTable::entry(const char* key)
constexpr Addr frontendTextEntry = 0x564040;
// void __thiscall HostString::assign(uint32_t length, const char* text)
constexpr Addr hostStringAssign = 0x5FDCF0;
// void __thiscall Head::hide(int)
constexpr Addr hideHead = 0x4E86D0;
// void __cdecl setTextColour(int r, int g, int b, int a)
constexpr Addr setTextColour = 0x53F490;
// void __cdecl printText(const char* text, float x, float y, float scaleX, float scaleY, int, int)
constexpr Addr printText = 0x5443A0;
// void __thiscall Ped::place(const float position[4], int)
constexpr Addr placePed = 0x4E8620;

// Class words.
constexpr uint32_t headClass = 0x65F7D4;

// Object fields.
namespace frontend {
constexpr uint32_t textTable = 0x8;
}
namespace textEntry {
constexpr uint32_t string = 0xC;
}
namespace ped {
constexpr uint32_t health = 0x7C;
constexpr uint32_t model = 0xB8;
constexpr uint32_t inventory = 0x1BC;
constexpr uint32_t slot = 0x1C0;
constexpr uint32_t head = 0x2B4;
}  // namespace ped
namespace head {
constexpr uint32_t flags = 0x75;  // bit 3: hidden
}
namespace inventory {
constexpr uint32_t count = 0x8;
constexpr uint32_t items = 0xC;
}  // namespace inventory
namespace item {
constexpr uint32_t definition = 0x6C;
}
namespace weaponDefinition {
constexpr uint32_t type = 0x1F4;
}
namespace model {
constexpr uint32_t frame = 0x0;
constexpr uint32_t skeleton = 0x10;
}  // namespace model
namespace frame {
constexpr uint32_t matrix = 0x40;
}

}  // namespace mp::facts
