#pragma once
#include <cstdint>

#include "host/Host.h"
#include "protocol/Records.h"

// The plug-in's thin layer over the host game: maps and levels, the frontend, the local player's
// pose and skeleton, and the rotation mathematics the scene code shares.
namespace mp {

// Right, up and at rows of an orientation.
struct Basis {
    Vec right;
    Vec up;
    Vec at;
};

struct MapRow {
    const char* level;    // host level name, compared without regard to case
    const char* display;  // shown in the menu
};
extern const MapRow maps[mapCount];
// Per map, the scene trigger that ends the level.
extern const char* const rendezvousTriggers[mapCount];

uint8_t currentMap();
// The host's index of a level name (any letter case); negative when unknown.
int32_t levelIndexOf(const char* name);
bool nativeMapKnown(uint8_t map);
// True only when the host was told to load the level in this call.
bool startMap(uint8_t map, bool force);

bool nativePage(const char* page);
void nativeNavigate(const char* page);
void nativeText(const char* key, const char* text);

Pose sample();
Rig sampleRig();
// A skeleton snapshot of the host skeleton at skeleton (0: none, an empty rig).
Rig captureRig(host::Addr skeleton);
// Writes the blend of two rigs at fraction t (0 = from, 1 = to) onto the host skeleton.
void applyRig(host::Addr skeleton, const Rig& from, const Rig& to, float t);
// The FNV-1a hash of a host skeleton's bone ids; 0 for none.
uint32_t skeletonHashOf(host::Addr skeleton);

Rotation rotationFromBasis(const Basis& basis);
// Rows 0, 1, 2 (16 bytes apart) of a host 4x4 matrix as right, up, at.
Rotation rotationOf(host::Addr matrix);

uint16_t equippedType(host::Addr ped);
bool readableNative(host::Addr address, uint32_t length);

}  // namespace mp
