// The first level's sliding doors: each machine reports a local change together with the agreed
// revision it was based on, and drives doors the room changed to the agreed state.
#include <cstring>

#include "client/facts/FurnitureFacts.h"
#include "client/facts/HostFacts.h"
#include "client/scene/Furniture.h"
#include "client/scene/SceneFrame.h"
#include "client/scene/WorldEntities.h"

namespace mp {

// Indexed by slot, in the same order as the agreed and local door arrays.
const char* const asylumDoors[trackedDoors] = {
    "gate01(SD)",
    "gate02(SD)",
    "asylum_cell_door_slide01_(SD)",
    "cell1_(SD)",
    "cell2_(SD)",
    "cell4_(SD)",
    "cell5_(SD)",
    "Upt_Elevator_DoorDL_(SD)",
    "Upt_Elevator_DoorDR_(SD)",
    "Upt_Elevator_DoorIR_(SD)",
    "Upt_Elevator_DoorIL_(SD)",
    "Upt_Elevator_DoorUL_(SD)",
    "Upt_Elevator_DoorUR_(SD)",
};

namespace {

struct TrackedDoor {
    host::Addr door;
    uint32_t appliedRevision;
    uint32_t reportedRevision;
    uint8_t reportedState;  // 0: nothing to report
    bool applied;
};

TrackedDoor tracked[trackedDoors];
// A change of session token or of the host's local player object wipes every entry.
uint64_t previousSession = 0;
host::Addr previousScenePlayer = 0;

void markApplied(TrackedDoor& entry, uint32_t revision) {
    entry.applied = true;
    entry.appliedRevision = revision;
}

void syncDoor(TrackedDoor& entry, const char* name, bool isHost, const DoorState& agreed, DoorState& out) {
    host::Addr door = findNamedEntity(name);
    // An entity of another class is treated as absent.
    if (classWordOf(door) != facts::slidingDoorClass) door = 0;
    if (door != entry.door) entry = TrackedDoor{door, 0, 0, 0, false};
    if (!door) return;
    // Above 3, slidingDoorState gives no state, so the door is skipped for the frame.
    if (host::read<uint32_t>(door + facts::slidingDoor::state) > 3) return;
    const uint8_t local = slidingDoorState(door);

    // Settled means the current agreed revision was applied. A pending report is then repeated
    // unchanged each frame until the revision moves on.
    bool settled = entry.applied && entry.appliedRevision == agreed.revision;
    if (settled && entry.reportedState != 0) {
        out = DoorState{entry.reportedRevision, entry.reportedState};
        return;
    }
    if (!settled) {
        const uint8_t pending = entry.reportedState;
        entry.reportedRevision = 0;
        entry.reportedState = 0;
        // The door is driven only when the room names a state that differs both from the local one
        // and from what this machine itself reported.
        if (pending != agreed.state && agreed.state != 0 && agreed.state != local) {
            // The room moved this door: drive it there and say nothing until it arrives.
            commandSlidingDoor(door, agreed.state);
            // It is marked applied only once the door has reached the state, so later frames
            // repeat the command until it arrives.
            if (slidingDoorState(door) == agreed.state) markApplied(entry, agreed.revision);
            return;
        }
        markApplied(entry, agreed.revision);
    }
    if (local == agreed.state) {
        out = DoorState{entry.reportedRevision, entry.reportedState};
    } else if (agreed.revision != 0 || isHost) {
        entry.reportedRevision = agreed.revision;
        entry.reportedState = local;
        out = DoorState{entry.reportedRevision, entry.reportedState};
    }
}

}  // namespace

void syncDoors(uint64_t token, bool isHost, const DoorState (&agreed)[trackedDoors], DoorState (&local)[trackedDoors]) {
    // With token 0 the player reads as 0, which wipes the entries and returns.
    const host::Addr player = token ? host::read<uint32_t>(facts::localPlayer) : 0;
    if (token != previousSession || player != previousScenePlayer) {
        std::memset(tracked, 0, sizeof(tracked));
        previousSession = token;
        previousScenePlayer = player;
    }
    if (!player) return;
    for (int i = 0; i < trackedDoors; ++i) syncDoor(tracked[i], asylumDoors[i], isHost, agreed[i], local[i]);
}

}  // namespace mp
