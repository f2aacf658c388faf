#pragma once
#include <cstdint>

#include "client/scene/SceneState.h"
#include "host/Host.h"
#include "protocol/Records.h"

// What the capture hooks and the replay of the room's actions share: the id counter, the flag the
// replay raises around approved damage, and the lookups both make of host peds.
namespace mp {

constexpr uint32_t pendingCapacity = 14;
constexpr uint64_t pendingLifetime = 1200;
constexpr uint64_t hurtSpan = 900;

extern uint32_t actionCounter;
extern bool applyingApprovedDamage;

// The local clock of the scene: the latest scene frame's, else the system's.
uint64_t actionClock();
host::Addr localPlayerPed();
// The hunter number (1-based) of a tracked hunter ped, 0 when it is none.
uint32_t trackedHunterNumber(host::Addr ped);
// The ghost whose live replica ped is, else null.
Ghost* ghostOfReplica(host::Addr ped);
// The first ghost of player id whose ped is its entity, else null.
Ghost* replica(uint32_t playerId);
// The held item of a ped and its weapon type (0 none), read as the sampling reads it.
host::Addr heldItem(host::Addr ped, uint32_t& type);
bool playBloodAround(host::Addr ped, const Vec& position, int32_t kind, float size);
bool executionAudioReady(int32_t value, int32_t mode);

// Read-only view of the pending list for tests: entry i (0 the oldest) and its expiry.
const Action& pendingAction(uint32_t index, uint64_t& expiry);

}  // namespace mp
