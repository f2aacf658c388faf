// Classification and every record check on arbitrary datagrams. Beyond "no crash", whatever a
// check accepts must also satisfy what its users rely on (terminated text, finite numbers).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "protocol/ActionHistory.h"
#include "protocol/CheckpointSync.h"
#include "protocol/Framing.h"
#include "protocol/Hash.h"
#include "protocol/Strings.h"
#include "protocol/Validators.h"

namespace {

using namespace mp;

// Aborts the process when a condition fails, so a broken promise shows up as a crash. Unlike
// assert, this does not depend on NDEBUG.
void require(bool condition) {
    if (!condition) std::abort();
}

// True only when none of the three components is NaN or infinite.
bool finite(const Vec& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Runs a check on a record and aborts if the check altered any of the record's bytes. It keeps a
// byte snapshot and compares all sizeof(Record) bytes, padding included, then returns the check's
// verdict.
template <class Record>
bool checkedUnchanged(const Record& record, bool (*check)(const Record&)) {
    Record copy;
    std::memcpy(&copy, &record, sizeof copy);
    const bool accepted = check(record);
    require(std::memcmp(&copy, &record, sizeof copy) == 0);
    return accepted;
}

// Only poses that validPose accepts are tested. An accepted pose must have a skin terminated
// inside its array, a finite position and health, a map index below mapCount and four finite
// rotation components.
void checkPose(const Pose& pose) {
    if (!checkedUnchanged(pose, validPose)) return;
    require(terminated(pose.skin, sizeof pose.skin));
    require(finite(pose.position) && std::isfinite(pose.health) && pose.map < mapCount);
    const Rotation& r = pose.rotation;
    require(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z) && std::isfinite(r.w));
}

// An accepted rig has between 1 and maxBones bones and a non-zero hash. Only the first boneCount
// bones are checked: each needs a non-zero rotation and an id other than -1.
void checkRig(const Rig& rig) {
    if (!checkedUnchanged(rig, validRig)) return;
    require(rig.boneCount >= 1 && rig.boneCount <= maxBones && rig.hash != 0);
    for (int i = 0; i < rig.boneCount; ++i) require(!zeroRotation(rig.bones[i].rotation) && rig.bones[i].id != -1);
}

// A hunter in state 0 is skipped even when accepted. Any other accepted hunter needs a finite
// position and health and a state of 1 or 2.
void checkHunter(const HunterState& hunter) {
    if (!checkedUnchanged(hunter, validHunter) || hunter.state == 0) return;
    require(finite(hunter.position) && std::isfinite(hunter.health) && hunter.state <= 2);
}

// Name rules apply to types 3, 4, 5 and 11. Since the type is at most 13, the position rule covers
// types 10, 12 and 13. The history is shared by all actions of one packet, so for two actions with
// id 7 the first is remembered and the second is no longer accepted, which skips the last block.
void checkAction(const Action& action, ActionHistory& history) {
    if (!checkedUnchanged(action, validAction)) return;
    require(action.id != 0 && action.type >= 1 && action.type <= 13);
    if (action.type == 3 || action.type == 4 || action.type == 5 || action.type == 11)
        require(terminated(action.name, sizeof action.name) && action.name[0] != 0);
    if (action.type >= 10 && action.type != 11) require(finite(action.position));
    if (history.accepts(action.id)) {
        history.remember(action.id);
        require(!history.accepts(action.id));
    }
}

// Accepted identity names only need termination within identityNameSize; they may be empty.
void checkIdentity(const HunterIdentity& identity) {
    if (!checkedUnchanged(identity, validHunterIdentity)) return;
    require(terminated(identity.primaryName, identityNameSize) && terminated(identity.secondaryName, identityNameSize));
}

// An accepted object needs a non-empty, terminated name, a finite position, and no '%' in the name
// up to its bounded length.
void checkObject(const WorldObject& object) {
    if (!checkedUnchanged(object, validWorldObject)) return;
    require(terminated(object.name, entityNameSize) && object.name[0] != 0 && finite(object.position));
    require(std::memchr(object.name, '%', boundedLength(object.name, entityNameSize)) == nullptr);
}

// The && order matters: strchr is only safe once termination inside the N bytes is known, so a
// printable name that is not terminated aborts before strchr runs.
template <size_t N>
void checkName(const char (&name)[N]) {
    if (printableText(name, N)) require(terminated(name, N) && std::strchr(name, '%') == nullptr);
}

// Copies exactly sizeof(P) bytes into a fresh value instead of casting the pointer, so unaligned
// input is read without misaligned access. The input must be at least that long.
template <class P>
P as(const uint8_t* data) {
    P packet;
    std::memcpy(&packet, data, sizeof packet);
    return packet;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Zero means the datagram was not recognised. Any other kind must match its packet's fixed
    // length exactly before the bytes are reinterpreted.
    const uint16_t kind = classifyDatagram(data, size);
    if (kind == 0) return 0;
    require(packetLength(kind) == size);
    // A fresh history per input keeps ids remembered in earlier inputs from changing what this
    // input's actions are allowed to do.
    ActionHistory history;
    switch (kind) {
        case kHello: checkName(as<HelloPacket>(data).name); break;
        case kJoinProof: checkName(as<JoinProofPacket>(data).name); break;
        case kRoomInfo: checkName(as<RoomInfoPacket>(data).name); break;
        // Both kinds are read as a StatePacket.
        case kState:
        case kLeave: {
            const StatePacket p = as<StatePacket>(data);
            checkPose(p.pose);
            checkName(p.name);
            break;
        }
        case kWorld: {
            const World w = as<World>(data);
            // Every player slot is checked, unused ones included.
            for (const WorldPlayer& player : w.players) {
                checkPose(player.pose);
                checkName(player.name);
            }
            break;
        }
        case kChat: {
            const ChatPacket p = as<ChatPacket>(data);
            // Accepted chat must be non-empty and terminated. It must also contain no '%' and no
            // '~'; strchr is safe because termination is checked first.
            if (validChat(p.text, sizeof p.text)) {
                require(terminated(p.text, sizeof p.text) && p.text[0] != 0);
                require(std::strchr(p.text, '%') == nullptr && std::strchr(p.text, '~') == nullptr);
            }
            break;
        }
        case kChatLog: {
            const ChatLogPacket p = as<ChatLogPacket>(data);
            // In a log, a line's text only has to be terminated when accepted; emptiness is not
            // checked here.
            for (const ChatLine& line : p.lines) {
                checkName(line.name);
                if (validChat(line.text, sizeof line.text)) require(terminated(line.text, sizeof line.text));
            }
            break;
        }
        case kRigUp:
        case kRigDown: checkRig(as<RigPacket>(data).rig); break;
        case kPropsUp:
        case kPropsDown: {
            const PropsPacket p = as<PropsPacket>(data);
            // Each swing must stay unchanged by its check, and an accepted one must have a finite
            // angular speed.
            for (const SwingState& swing : p.swings)
                if (checkedUnchanged(swing, validSwing)) require(std::isfinite(swing.angularSpeed));
            break;
        }
        case kHuntersUp:
        case kHuntersDown: {
            const HuntersPacket p = as<HuntersPacket>(data);
            for (const HunterState& hunter : p.hunters) checkHunter(hunter);
            break;
        }
        case kHunterRigUp:
        case kHunterRigDown: {
            const HunterRigPacket p = as<HunterRigPacket>(data);
            checkHunter(p.hunterState);
            checkRig(p.rig);
            break;
        }
        case kActionsUp:
        case kActionsDown: {
            const ActionsPacket p = as<ActionsPacket>(data);
            for (const Action& action : p.actions) checkAction(action, history);
            break;
        }
        case kIdentitiesUp:
        case kIdentitiesDown: {
            const HunterIdentityPacket p = as<HunterIdentityPacket>(data);
            for (const HunterIdentity& identity : p.entries) checkIdentity(identity);
            break;
        }
        case kWorldObjectsUp:
        case kWorldObjectsDown: {
            const WorldObjectBatch p = as<WorldObjectBatch>(data);
            for (const WorldObject& object : p.objects) checkObject(object);
            break;
        }
        case kInteract: {
            const PacketEntityInteract p = as<PacketEntityInteract>(data);
            checkName(p.name);
            // The hash result is discarded. The call only runs the hash over every name
            // printableText accepts.
            if (printableText(p.name, sizeof p.name)) (void)foldedNameHash64(p.name, sizeof p.name);
            break;
        }
        case kCheckpoint: {
            const PacketCheckpointReached p = as<PacketCheckpointReached>(data);
            // A fresh CheckpointSync per input makes the first accept start from an empty state.
            // Accepting must leave a checkpoint recorded, and the same packet offered again must
            // then be refused.
            CheckpointSync sync;
            if (sync.accept(p, p.mapRevision)) {
                require(finite(p.position) && unitQuaternion(p.rotation) && sync.hasCheckpoint());
                require(!sync.accept(p, p.mapRevision));   // the same sequence is not newer
            }
            break;
        }
        // Other kinds are held only to classification and exact length.
        default: break;
    }
    return 0;
}
