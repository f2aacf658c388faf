#pragma once
// Gameplay records carried inside packets: little-endian, byte-packed, fixed sizes.
#include <cstddef>
#include <cstdint>

namespace mp {

// Table sizes shared by every user of the records.
constexpr int maxPlayers = 8;
constexpr int maxBones = 60;
constexpr int trackedDoors = 13;
constexpr int swingDoors = 10;
constexpr int maxHunters = 128;
constexpr int huntersPerGroup = 32;
constexpr int hunterGroups = maxHunters / huntersPerGroup;                                   // 4
constexpr int identitiesPerGroup = 10;
constexpr int identityGroups = (maxHunters + identitiesPerGroup - 1) / identitiesPerGroup;   // 13
constexpr int actionsPerPacket = 14;
constexpr int objectsPerBatch = 12;
constexpr int maxWorldObjects = 264;
constexpr int worldObjectBatches = maxWorldObjects / objectsPerBatch;                        // 22
constexpr int chatLines = 5;
constexpr uint8_t noMap = 255;
constexpr int mapCount = 16;
constexpr uint16_t maxWeapon = 142;

// Fixed text widths (bytes, terminator included).
constexpr size_t playerNameSize = 24;
constexpr size_t roomNameSize = 40;
constexpr size_t skinNameSize = 40;
constexpr size_t chatTextSize = 144;
constexpr size_t identityNameSize = 48;
constexpr size_t entityNameSize = 64;
constexpr size_t actionNameSize = 44;

// Hunter numbers run 1..128 (0 = none); where hunter n sits in each table.
constexpr int hunterGroupOf(int n) { return (n - 1) / huntersPerGroup; }
constexpr int hunterEntryOf(int n) { return (n - 1) % huntersPerGroup; }
constexpr int identityGroupOf(int n) { return (n - 1) / identitiesPerGroup; }
constexpr int identityEntryOf(int n) { return (n - 1) % identitiesPerGroup; }
constexpr int hunterRigSlotOf(int n) { return n - 1; }
constexpr int hunterAtIdentity(int group, int entry) { return group * identitiesPerGroup + entry + 1; }
static_assert(hunterGroupOf(128) == 3 && hunterEntryOf(128) == 31 && hunterRigSlotOf(128) == 127);
static_assert(identityGroupOf(128) == 12 && identityEntryOf(128) == 7);
static_assert(hunterAtIdentity(12, 8) > maxHunters && hunterAtIdentity(12, 7) == maxHunters);

#pragma pack(push, 1)

// A point in host world units.
struct Vec {
    float x, y, z;
};

// A unit quaternion; all zero means no rotation is known.
struct Rotation {
    float x, y, z, w;
};

// A quaternion with each component times 32767, rounded to nearest.
struct PackedRotation {
    int16_t x, y, z, w;
};

// The local player as sampled each frame.
struct Pose {
    Vec position;
    Rotation rotation;
    uint8_t active;
    float health;
    char skin[skinNameSize];
    uint16_t weapon;
    uint8_t map;
    uint8_t sequence;
};

// One bone of a skeleton snapshot; offset is the local translation times 1024.
struct Bone {
    int16_t id;
    PackedRotation rotation;
    int16_t offset[3];
};

// A skeleton snapshot; bones past boneCount are zero.
struct Rig {
    uint32_t hash;
    uint8_t boneCount;
    Bone bones[maxBones];
};

// One tracked door of map 0: state 0 unknown, 1 or 2 the two positions.
struct DoorState {
    uint32_t revision;
    uint8_t state;
};

// One swing door of map 0.
struct SwingState {
    uint32_t revision;
    uint32_t owner;
    PackedRotation rotation;
    float angularSpeed;
};

// One enemy character; state 0 is an empty entry.
struct HunterState {
    Vec position;
    PackedRotation rotation;
    float health;
    uint8_t state;
    uint16_t weapon;
    uint32_t clip;
    int16_t clipTime;
    uint8_t activity;
};

// The two host-side names identifying a hunter; both empty in an empty entry.
struct HunterIdentity {
    char primaryName[identityNameSize];
    char secondaryName[identityNameSize];
};

// A usable world entity.
struct WorldObject {
    char name[entityNameSize];
    uint32_t revision;
    Vec position;
    uint8_t objectClass;
    uint8_t state;
    uint8_t extra;
    uint8_t pending;
};

// One discrete gameplay event; the meaning of target, subject, variant and values depends on type.
struct Action {
    uint32_t id;
    uint32_t receivedAt;
    uint32_t target;
    uint8_t type;
    uint8_t subject;
    uint8_t variant;
    uint8_t flag;
    float value1;
    float value2;
    Vec position;
    char name[actionNameSize];
};

#pragma pack(pop)

static_assert(sizeof(Vec) == 12);
static_assert(offsetof(Vec, x) == 0 && offsetof(Vec, y) == 4 && offsetof(Vec, z) == 8);
static_assert(sizeof(Rotation) == 16);
static_assert(offsetof(Rotation, x) == 0 && offsetof(Rotation, y) == 4 && offsetof(Rotation, z) == 8 &&
              offsetof(Rotation, w) == 12);
static_assert(sizeof(PackedRotation) == 8);
static_assert(offsetof(PackedRotation, x) == 0 && offsetof(PackedRotation, y) == 2 &&
              offsetof(PackedRotation, z) == 4 && offsetof(PackedRotation, w) == 6);

static_assert(sizeof(Pose) == 77);
static_assert(offsetof(Pose, position) == 0);
static_assert(offsetof(Pose, rotation) == 12);
static_assert(offsetof(Pose, active) == 28);
static_assert(offsetof(Pose, health) == 29);
static_assert(offsetof(Pose, skin) == 33);
static_assert(offsetof(Pose, weapon) == 73);
static_assert(offsetof(Pose, map) == 75);
static_assert(offsetof(Pose, sequence) == 76);

static_assert(sizeof(Bone) == 16);
static_assert(offsetof(Bone, id) == 0);
static_assert(offsetof(Bone, rotation) == 2);
static_assert(offsetof(Bone, offset) == 10);

static_assert(sizeof(Rig) == 965);
static_assert(offsetof(Rig, hash) == 0);
static_assert(offsetof(Rig, boneCount) == 4);
static_assert(offsetof(Rig, bones) == 5);

static_assert(sizeof(DoorState) == 5);
static_assert(offsetof(DoorState, revision) == 0);
static_assert(offsetof(DoorState, state) == 4);

static_assert(sizeof(SwingState) == 20);
static_assert(offsetof(SwingState, revision) == 0);
static_assert(offsetof(SwingState, owner) == 4);
static_assert(offsetof(SwingState, rotation) == 8);
static_assert(offsetof(SwingState, angularSpeed) == 16);

static_assert(sizeof(HunterState) == 34);
static_assert(offsetof(HunterState, position) == 0);
static_assert(offsetof(HunterState, rotation) == 12);
static_assert(offsetof(HunterState, health) == 20);
static_assert(offsetof(HunterState, state) == 24);
static_assert(offsetof(HunterState, weapon) == 25);
static_assert(offsetof(HunterState, clip) == 27);
static_assert(offsetof(HunterState, clipTime) == 31);
static_assert(offsetof(HunterState, activity) == 33);

static_assert(sizeof(HunterIdentity) == 96);
static_assert(offsetof(HunterIdentity, primaryName) == 0);
static_assert(offsetof(HunterIdentity, secondaryName) == 48);

static_assert(sizeof(WorldObject) == 84);
static_assert(offsetof(WorldObject, name) == 0);
static_assert(offsetof(WorldObject, revision) == 64);
static_assert(offsetof(WorldObject, position) == 68);
static_assert(offsetof(WorldObject, objectClass) == 80);
static_assert(offsetof(WorldObject, state) == 81);
static_assert(offsetof(WorldObject, extra) == 82);
static_assert(offsetof(WorldObject, pending) == 83);

static_assert(sizeof(Action) == 80);
static_assert(offsetof(Action, id) == 0);
static_assert(offsetof(Action, receivedAt) == 4);
static_assert(offsetof(Action, target) == 8);
static_assert(offsetof(Action, type) == 12);
static_assert(offsetof(Action, subject) == 13);
static_assert(offsetof(Action, variant) == 14);
static_assert(offsetof(Action, flag) == 15);
static_assert(offsetof(Action, value1) == 16);
static_assert(offsetof(Action, value2) == 20);
static_assert(offsetof(Action, position) == 24);
static_assert(offsetof(Action, name) == 36);

}  // namespace mp
