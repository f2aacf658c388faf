#pragma once
#include <cstdint>

#include "client/scene/SceneState.h"

// The hunter steps of the scene frame, shared by the frame and the files that hold the steps.
namespace mp {

constexpr int nativeAnimationSlots = 8;

struct HunterFrame {
    const World& world;
    const IncomingScene& scene;
    OutgoingScene& outgoing;
    bool authority;
    bool sample;          // the authority's 79 ms sample is due
    bool sequence;        // the local pose is in a host sequence
    host::Addr executionTarget;
    uint64_t now;
    host::Addr resolved[maxHunters];  // namedHunter of every track, once per frame
};

// Entity and model names compare without regard to ASCII case.
bool sameName(const char* a, const char* b);

// Fills frame.resolved for the tracks in use.
void resolveHunters(HunterFrame& frame);

extern HuntersPacket baseline[hunterGroups];
extern HunterRigPacket nativeAnimations[nativeAnimationSlots];
extern uint32_t animationCursor;

void clearCaptures();
void clearTrackBindings();

// The authority's side.
void discoverHunters(uint64_t now);
void authorityTrack(uint32_t index, HunterFrame& frame);
void captureAnimations(HunterFrame& frame);
void publishHunters(HunterFrame& frame);
void publishExecution(uint32_t index, HunterFrame& frame);

// Hunters hidden by this machine rather than by the game: a guest hides and shows through these;
// a machine that becomes the authority shows again what it hid (showHiddenHunters).
void hideHunter(host::Addr ped, const char* name);
void showHunter(host::Addr ped);
void forgetHiddenHunter(host::Addr ped);
void showHiddenHunters();
void forgetHiddenHunters();

// The (entity, name text) pairs of the host's entity pools whose entity is of the hunter class, in
// pool order, kept while the pools' pairs stay as they were (walked again at least once a second).
// Null when the pools are too large to keep; the caller then walks them itself.
struct ListedPair {
    host::Addr entity;
    host::Addr nameText;
};
const ListedPair* listedHunters(uint32_t& count, uint64_t now);

// Every other machine's side.
void adoptIdentities(const HunterFrame& frame);
void hideUnconfirmedHunters(const HunterFrame& frame);
void replicatedTrack(uint32_t index, HunterFrame& frame);
void reportDeath(uint32_t index, HunterFrame& frame);
// Player-side (execution) rigs naming this hunter win over the authority's samples.
bool applyPlayerRigs(uint32_t index, HunterFrame& frame);
void applyTrackRig(HunterTrack& track, bool authority, uint64_t now);

}  // namespace mp
