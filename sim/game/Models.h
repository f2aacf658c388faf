#pragma once
#include <cstdint>

#include "sim/game/Memory.h"

// The game's models: a clump comes from the game's model loader (or is built in) and every ped's
// model is an instance of one. pairOf tells which files a clump, or a model made from one, was
// read from, so a test can see what a ped wears.
namespace mp::sim {

struct LoadedPair {
    char modelFile[260];    // as the loader was given them
    char textureFile[260];
    uint64_t modelHash;     // FNV-1a of the bytes read
    uint64_t textureHash;
    uint32_t modelBytes;
    uint32_t textureBytes;
    char internalName[40];
    uint32_t bones;
    bool builtIn;           // the game's own player model, its archives not installed
};
const LoadedPair* pairOf(Addr model);
bool isClump(Addr clump);
// A ped's model made from a clump: its own skeleton with the clump's bones.
Addr instanceModel(Addr clump);
uint32_t pairLoads();                           // calls of the model-pair loader
void setConstructionFails(bool fails);          // ped construction yields null while set
void setModelLoadFails(bool fails);             // the model-pair loader refuses every pair while set
Addr lastDescription();                         // the last local player description the game built

// Inside the game.
void defineModelRoutines();
// A model with a frame and, with bones, a skeleton numbered as the game numbers its bones.
Addr createModel(uint32_t boneCount);
// The clump the record's pair holds, finishing the pair as the game does after loading it.
Addr loadedPlayerClump(Addr record);
bool constructionFails();
void noteDescription(Addr description);

}  // namespace mp::sim
