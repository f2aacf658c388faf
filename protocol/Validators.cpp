/*
 * Checks decoded gameplay records against the limits in Validators.h: positions, health,
 * quaternion length, small enumerated bytes and text fields. A quaternion passes when its squared
 * length lies within [unitBandLow, unitBandHigh]; packed ones are first scaled back by 32767.
 * Several records accept an all-zero or empty form, and their validators return true early for it.
 */
#include "protocol/Validators.h"

#include "protocol/Strings.h"

namespace mp {
namespace {

float packedSquare(int16_t component) {
    // A component of 32767 gives 1.0; 16384 gives about 0.5, squared about 0.25, so four such
    // components sum to about 1.0.
    const float value = float(component) / 32767.0f;
    return value * value;
}

bool inUnitBand(float sum) { return sum >= unitBandLow && sum <= unitBandHigh; }

bool withinBoneOffset(int16_t offset) { return offset >= -boneOffsetLimit && offset <= boneOffsetLimit; }

}  // namespace

bool withinPositionLimit(const Vec& p) {
    // The bounds are strict, so a coordinate equal to ±positionLimit fails, and NaN fails every
    // comparison.
    return p.x > -positionLimit && p.x < positionLimit && p.y > -positionLimit && p.y < positionLimit &&
           p.z > -positionLimit && p.z < positionLimit;
}

bool withinHealthLimit(float health) { return health >= 0.0f && health <= healthLimit; }

bool unitQuaternion(const Rotation& r) {
    return inUnitBand(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
}

bool unitQuaternion(const PackedRotation& r) {
    return inUnitBand(packedSquare(r.x) + packedSquare(r.y) + packedSquare(r.z) + packedSquare(r.w));
}

bool zeroRotation(const Rotation& r) { return r.x == 0.0f && r.y == 0.0f && r.z == 0.0f && r.w == 0.0f; }

bool zeroRotation(const PackedRotation& r) { return r.x == 0 && r.y == 0 && r.z == 0 && r.w == 0; }

bool validPose(const Pose& pose) {
    // active and sequence act as 0/1 flags; a value of 2 in either rejects the whole pose.
    if (pose.active > 1 || pose.sequence > 1) return false;
    if (pose.map >= mapCount || pose.weapon > maxWeapon) return false;
    if (!skinText(pose.skin, sizeof pose.skin)) return false;
    if (!withinHealthLimit(pose.health)) return false;
    if (!withinPositionLimit(pose.position)) return false;
    // Zero is allowed here, unlike in validRig and validCheckpoint, which require unit length.
    return zeroRotation(pose.rotation) || unitQuaternion(pose.rotation);
}

bool validRig(const Rig& rig) {
    if (rig.boneCount < 1 || rig.boneCount > maxBones) return false;
    if (rig.hash == 0) return false;
    for (int i = 0; i < rig.boneCount; ++i) {
        const Bone& bone = rig.bones[i];
        // An id of -1 is refused; bones past boneCount are never inspected.
        if (bone.id == -1) return false;
        if (!unitQuaternion(bone.rotation)) return false;
        if (!withinBoneOffset(bone.offset[0]) || !withinBoneOffset(bone.offset[1]) || !withinBoneOffset(bone.offset[2]))
            return false;
    }
    return true;
}

bool validSwing(const SwingState& swing) {
    return unitQuaternion(swing.rotation) && swing.angularSpeed >= -swingSpeedLimit &&
           swing.angularSpeed <= swingSpeedLimit;
}

bool validHunter(const HunterState& hunter) {
    if (hunter.state == 0) return true;
    if (hunter.state > 2 || hunter.weapon > maxWeapon || hunter.activity > 8) return false;
    // A nonzero clipTime requires a nonzero clip.
    if (hunter.clip == 0 && hunter.clipTime != 0) return false;
    if (!withinPositionLimit(hunter.position) || !withinHealthLimit(hunter.health)) return false;
    return zeroRotation(hunter.rotation) || unitQuaternion(hunter.rotation);
}

bool validHunterIdentity(const HunterIdentity& identity) {
    // With both names empty the entry counts as empty; otherwise both must be non-empty printable
    // text, so a single empty name fails.
    if (identity.primaryName[0] == 0 && identity.secondaryName[0] == 0) return true;
    return printableText(identity.primaryName, sizeof identity.primaryName) &&
           printableText(identity.secondaryName, sizeof identity.secondaryName);
}

bool validWorldObject(const WorldObject& object) {
    // Unlike identities, object names may not be empty.
    if (!printableText(object.name, sizeof object.name)) return false;
    if (object.objectClass < 1 || object.objectClass > 2) return false;
    if (object.state < 1 || object.state > 2) return false;
    if (object.extra > 1) return false;
    return withinPositionLimit(object.position);
}

bool validChat(const char* text, size_t size) { return chatText(text, size); }

bool validEffect(const char (&name)[actionNameSize]) { return effectText(name, actionNameSize); }

bool validPropName(const char (&name)[actionNameSize]) { return propText(name, actionNameSize); }

bool validPlayerName(const char (&name)[playerNameSize]) { return printableText(name, playerNameSize); }

bool validRoomName(const char (&name)[roomNameSize]) { return printableText(name, roomNameSize); }

bool validCheckpoint(const PacketCheckpointReached& packet, uint32_t mapRevision) {
    // A room mapRevision of 0 means there is no map revision yet, so no checkpoint passes until
    // one exists.
    if (mapRevision == 0 || packet.mapRevision != mapRevision) return false;
    if (packet.checkpointSequence == 0 || packet.checkpointId == 0) return false;
    if (!withinPositionLimit(packet.position)) return false;
    return unitQuaternion(packet.rotation);
}

}  // namespace mp
