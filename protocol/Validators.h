#pragma once
// Checks every received record passes before it may change any state. Pure: they read their
// input only and answer true or false. NaN fails every limit and never counts as a zero rotation.
#include <cstddef>

#include "protocol/Packets.h"
#include "protocol/Records.h"

namespace mp {

constexpr float positionLimit = 20000.0f;   // strict, per component
constexpr float healthLimit = 10000.0f;
constexpr float unitBandLow = 0.98f;
constexpr float unitBandHigh = 1.02f;
constexpr int boneOffsetLimit = 8192;
constexpr float swingSpeedLimit = 20.0f;

bool withinPositionLimit(const Vec& position);
bool withinHealthLimit(float health);
// The sum of squared components lies in [0.98, 1.02] (packed components divided by 32767).
bool unitQuaternion(const Rotation& rotation);
bool unitQuaternion(const PackedRotation& rotation);
// All four components exactly zero (-0.0 included): no rotation known.
bool zeroRotation(const Rotation& rotation);
bool zeroRotation(const PackedRotation& rotation);

bool validPose(const Pose& pose);
bool validRig(const Rig& rig);
bool validSwing(const SwingState& swing);
bool validHunter(const HunterState& hunter);
bool validHunterIdentity(const HunterIdentity& identity);
bool validWorldObject(const WorldObject& object);
bool validAction(const Action& action);

// Text fields.
bool validChat(const char* text, size_t size);
bool validEffect(const char (&name)[actionNameSize]);
bool validPropName(const char (&name)[actionNameSize]);
bool validPlayerName(const char (&name)[playerNameSize]);
bool validRoomName(const char (&name)[roomNameSize]);

// A checkpoint for the current map revision, apart from its order against a stored one.
bool validCheckpoint(const PacketCheckpointReached& packet, uint32_t mapRevision);

}  // namespace mp
