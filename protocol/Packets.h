/*
 * Fixes the wire layout of each message kind: handshake records put a 64-bit nonce at offset 8,
 * while the others follow their token with sequences, map revisions and fixed tables sized by
 * Records.h. Packing to one byte leaves no padding, so every field sits at the offset the
 * static_asserts below pin down. hasKindLength checks each record against the length the kind
 * catalogue gives it. Several kinds share one record, so the header kind, not the size, tells them
 * apart.
 */
#pragma once
// Every packet of the room protocol as a packed record. Each begins with the 8-byte Header;
// every packet sent after admission carries the session token at offset 8.
#include <cstddef>
#include <cstdint>

#include "protocol/PacketKinds.h"
#include "protocol/Records.h"
#include "protocol/Tag.h"

namespace mp {

#pragma pack(push, 1)

// Kind 1: LAN room search.
struct DiscoverPacket {
    Header header;
    // Offset 8 holds a nonce in every handshake record here: discover, room info, hello,
    // challenge, join proof and welcome.
    uint64_t nonce;
};

// Kind 2: a room's answer to a search.
struct RoomInfoPacket {
    Header header;
    uint64_t nonce;
    // Forty bytes at 16..55, so the three one-byte counters land at 56, 57 and 58; validRoomName
    // wants the terminator inside those 40.
    char name[roomNameSize];
    uint8_t playerCount;
    uint8_t capacity;
    uint8_t started;
};

// Kind 3: join request.
struct HelloPacket {
    Header header;
    uint64_t nonce;
    // 24 bytes after the nonce; validPlayerName accepts only 1..23 printable bytes followed by a
    // NUL within the array.
    char name[playerNameSize];
};

// Kind 32: stateless join challenge.
struct ChallengePacket {
    Header header;
    uint64_t nonce;
    // The cookie fills 16..31; JoinProofPacket carries a Tag under the same name at 40, after the
    // player name.
    Tag cookie;
};

// Kind 33: cookie echo plus host-code proof (zero without a host code).
struct JoinProofPacket {
    Header header;
    uint64_t nonce;
    char name[playerNameSize];
    Tag cookie;
    // Name, cookie and proof fill 16..39, 40..55 and 56..71, giving 72 bytes.
    Tag proof;
};

// Kinds 4 (admitted), 8 (room full) and 34 (host code refused).
struct WelcomePacket {
    Header header;
    uint64_t nonce;
    // Kinds 4, 8 and 34 all have catalogue length 28, so only the header kind says whether token
    // and playerId carry an admission.
    uint64_t token;
    uint32_t playerId;
};

// Kinds 5 (state) and 7 (leave: only token and sequence filled).
struct StatePacket {
    Header header;
    // A kind 7 leave still occupies the full 190 bytes, since the catalogue length of kLeave
    // equals sizeof(StatePacket).
    uint64_t token;
    uint32_t stateSequence;
    uint32_t mapRevision;
    // validPose, which checks a Pose, keeps map below mapCount (16) and weapon at most maxWeapon
    // (142), and accepts an all-zero rotation.
    Pose pose;
    char name[playerNameSize];
    DoorState doors[trackedDoors];
};

// One player slot of the room snapshot; an empty slot is all zero.
struct WorldPlayer {
    // 113 bytes per slot: three 32-bit fields, a 24-byte name, then the 77-byte Pose at 36.
    uint32_t playerId;
    uint32_t arrivalTime;
    uint32_t skinRevision;
    char name[playerNameSize];
    Pose pose;
};

// Kind 6: the room snapshot sent to each player every tick.
struct World {
    Header header;
    uint64_t token;
    uint32_t tickSequence;
    uint32_t serverTime;
    uint32_t hostId;
    uint32_t mapRevision;
    uint32_t friendlyFireSequence;
    uint8_t started;
    uint8_t map;
    uint8_t storyMode;
    uint8_t roomMode;   // 0 loopback, 1 LAN, 2 internet
    uint8_t skinSharing;
    uint8_t friendlyFire;
    uint32_t publicIp;     // network byte order
    uint16_t publicPort;   // plain number
    uint8_t endpointState;
    // 13 doors of 5 bytes fill 49..113, so the player slots start at 114.
    DoorState doors[trackedDoors];
    WorldPlayer players[maxPlayers];
};

// Kind 9: one chat line.
struct ChatPacket {
    Header header;
    uint64_t token;
    uint32_t chatSequence;
    // chatText refuses a size over chatTextSize (144) and needs a NUL inside, so at most 143 text
    // bytes travel.
    char text[chatTextSize];
};

// Kind 11: chat line accepted.
struct AckPacket {
    Header header;
    uint64_t token;
    uint32_t chatSequence;
};

// One line of the chat log; sequence 0 is an empty line.
struct ChatLine {
    // 0 is also the "none" value of Sequence.h, where advanceSequence steps from 0xFFFFFFFF to 1
    // and never yields 0.
    uint32_t sequence;
    char name[playerNameSize];
    char text[chatTextSize];
};

// Kind 10: the last lines of the room's chat, oldest first.
struct ChatLogPacket {
    Header header;
    uint64_t token;
    // Five 172-byte lines start at 20, so the log is 20 + 5 * 172 = 880 bytes.
    uint32_t chatSequence;
    ChatLine lines[chatLines];
};

// Kind 12: the host starts the match.
struct StartPacket {
    Header header;
    uint64_t token;
    // One byte each at 16, 17 and 18; unlike FriendlyFirePacket, this record has no sequence
    // field.
    uint8_t map;
    uint8_t storyMode;
    uint8_t friendlyFire;
};

// Kind 35: the host sets friendly fire before the start.
struct FriendlyFirePacket {
    Header header;
    uint64_t token;
    // World reports a field of the same name at offset 32, next to its friendlyFire byte at 41.
    uint32_t friendlyFireSequence;
    uint8_t friendlyFire;
};

// Kind 36: level-exit gathering or arrival report.
struct RendezvousReportPacket {
    Header header;
    uint64_t token;
    uint32_t mapRevision;
    uint32_t stateSequence;
    uint32_t players[maxPlayers];   // ids seen at the exit, by World slot
    uint32_t arrived;               // non-zero: arrived in the next map
    uint8_t nextMap;
    uint8_t atExit;
};

// Kind 37: the room's level-exit gathering state.
struct RendezvousPacket {
    Header header;
    uint64_t token;
    uint32_t mapRevision;
    // Eight 32-bit ids fill 28..59, the same table width as RendezvousReportPacket.players at
    // 24..55.
    uint32_t committed;
    uint32_t commitTime;
    uint32_t players[maxPlayers];
    uint8_t nextMap;
    uint8_t gathered;
    uint8_t participants;
};

// Kinds 13 (up) and 14 (relayed): a player's skeleton.
struct RigPacket {
    Header header;
    uint64_t token;
    uint32_t stateSequence;
    // One record serves kinds 13 and 14, so senderId and arrivalTime sit in the record whichever
    // way it travels.
    uint32_t senderId;
    uint32_t arrivalTime;
    uint32_t mapRevision;
    // validRig rejects a zero hash or a boneCount outside 1..60, and checks only the first
    // boneCount bones.
    Rig rig;
};

// Kinds 15 and 16: prop state and swing doors of map 0.
struct PropsPacket {
    Header header;
    uint64_t token;
    uint32_t sequence;   // up: state sequence; down: server tick sequence
    uint32_t mapRevision;
    uint32_t propRevision;
    uint32_t propOwner;
    uint8_t propState;
    // Ten 20-byte swings follow the one-byte propState at 32, starting at offset 33.
    SwingState swings[swingDoors];
};

// Kinds 17 and 18: one group of 32 hunters.
struct HuntersPacket {
    Header header;
    uint64_t token;
    uint32_t stateSequence;
    uint32_t senderId;
    uint32_t arrivalTime;
    uint32_t mapRevision;
    // The hunter tables hold hunterGroups (4) groups; hunter n sits at group hunterGroupOf(n),
    // entry hunterEntryOf(n), so hunter 40 is group 1, entry 7.
    uint8_t group;
    // validHunter accepts any entry whose state is 0 without looking at its other fields.
    HunterState hunters[huntersPerGroup];
};

// Kinds 19 and 20: one hunter's state and skeleton.
struct HunterRigPacket {
    Header header;
    uint64_t token;
    uint32_t stateSequence;
    uint32_t senderId;
    uint32_t arrivalTime;
    uint32_t mapRevision;
    uint8_t hunter;   // hunter number 1..128
    uint8_t mode;     // 1 authoritative, 2 animated by the sender
    // The 34 bytes of HunterState at 34..67 put the Rig at 68.
    HunterState hunterState;
    Rig rig;
};

// Kinds 21 and 22: up to 14 actions; empty slots are all zero.
struct ActionsPacket {
    Header header;
    uint64_t token;
    uint32_t stateSequence;
    uint32_t senderId;
    uint32_t mapRevision;
    // Fourteen 80-byte actions from offset 28 make this the largest record, at 1148 bytes.
    Action actions[actionsPerPacket];
};

// Kinds 23 and 24: names of one group of 10 hunters.
struct HunterIdentityPacket {
    Header header;
    uint64_t token;
    uint32_t stateSequence;
    uint32_t hostId;
    uint32_t mapRevision;
    // Names come in identityGroups (13) groups of 10; hunter 128 is group 12, entry 7, so entries
    // 8 and 9 of group 12 stand for no hunter.
    uint8_t group;
    HunterIdentity entries[identitiesPerGroup];
};

// Kinds 25 and 26: one batch of 12 world objects.
struct WorldObjectBatch {
    Header header;
    uint64_t token;
    uint32_t sequence;   // up: state sequence; down: world snapshot sequence
    uint32_t mapRevision;
    // With worldObjectBatches at 22, the 264 world objects are covered by batches 0..21 of 12
    // objects each.
    uint8_t batch;
    WorldObject objects[objectsPerBatch];
};

// Kind 29: a guest used a world object.
struct PacketEntityInteract {
    Header header;
    uint64_t token;
    uint32_t mapRevision;
    uint32_t stateSequence;
    // The 64-byte name spans 32..95, between the hash at 24 and the revision at 96.
    uint64_t nameHash;
    char name[entityNameSize];
    uint32_t revision;
    uint8_t requestedState;
};

// Kind 30: a reached checkpoint (up) or the room's agreed checkpoint (down).
struct PacketCheckpointReached {
    Header header;
    uint64_t token;
    uint32_t mapRevision;
    uint32_t checkpointSequence;
    uint64_t checkpointId;
    Vec position;
    // validCheckpoint rejects a zero checkpointSequence or checkpointId, a mapRevision that is 0
    // or not the room's, a position out of range, and any rotation off unit length, all-zero
    // included.
    Rotation rotation;
};

#pragma pack(pop)

// Layouts, proven field by field.
static_assert(sizeof(DiscoverPacket) == 16);
// Any change to a record, or to a size in Records.h, that moves a field fails compilation here
// instead of changing the wire format unnoticed.
static_assert(offsetof(DiscoverPacket, nonce) == 8);

static_assert(sizeof(RoomInfoPacket) == 59);
static_assert(offsetof(RoomInfoPacket, nonce) == 8);
static_assert(offsetof(RoomInfoPacket, name) == 16);
static_assert(offsetof(RoomInfoPacket, playerCount) == 56);
static_assert(offsetof(RoomInfoPacket, capacity) == 57);
static_assert(offsetof(RoomInfoPacket, started) == 58);

static_assert(sizeof(HelloPacket) == 40);
static_assert(offsetof(HelloPacket, nonce) == 8);
static_assert(offsetof(HelloPacket, name) == 16);

static_assert(sizeof(ChallengePacket) == 32);
static_assert(offsetof(ChallengePacket, nonce) == 8);
static_assert(offsetof(ChallengePacket, cookie) == 16);

static_assert(sizeof(JoinProofPacket) == 72);
static_assert(offsetof(JoinProofPacket, nonce) == 8);
static_assert(offsetof(JoinProofPacket, name) == 16);
static_assert(offsetof(JoinProofPacket, cookie) == 40);
static_assert(offsetof(JoinProofPacket, proof) == 56);

static_assert(sizeof(WelcomePacket) == 28);
static_assert(offsetof(WelcomePacket, nonce) == 8);
static_assert(offsetof(WelcomePacket, token) == 16);
static_assert(offsetof(WelcomePacket, playerId) == 24);

// 24 + 77 (Pose) + 24 (name) + 13 * 5 (doors) = 190.
static_assert(sizeof(StatePacket) == 190);
static_assert(offsetof(StatePacket, token) == 8);
static_assert(offsetof(StatePacket, stateSequence) == 16);
static_assert(offsetof(StatePacket, mapRevision) == 20);
static_assert(offsetof(StatePacket, pose) == 24);
static_assert(offsetof(StatePacket, name) == 101);
static_assert(offsetof(StatePacket, doors) == 125);

static_assert(sizeof(WorldPlayer) == 113);
static_assert(offsetof(WorldPlayer, playerId) == 0);
static_assert(offsetof(WorldPlayer, arrivalTime) == 4);
static_assert(offsetof(WorldPlayer, skinRevision) == 8);
static_assert(offsetof(WorldPlayer, name) == 12);
static_assert(offsetof(WorldPlayer, pose) == 36);

// 49 bytes of header and room fields, 65 of doors, then 8 * 113 of players: 114 + 904 = 1018.
static_assert(sizeof(World) == 1018);
static_assert(offsetof(World, token) == 8);
static_assert(offsetof(World, tickSequence) == 16);
static_assert(offsetof(World, serverTime) == 20);
static_assert(offsetof(World, hostId) == 24);
static_assert(offsetof(World, mapRevision) == 28);
static_assert(offsetof(World, friendlyFireSequence) == 32);
static_assert(offsetof(World, started) == 36);
static_assert(offsetof(World, map) == 37);
static_assert(offsetof(World, storyMode) == 38);
static_assert(offsetof(World, roomMode) == 39);
static_assert(offsetof(World, skinSharing) == 40);
static_assert(offsetof(World, friendlyFire) == 41);
static_assert(offsetof(World, publicIp) == 42);
static_assert(offsetof(World, publicPort) == 46);
static_assert(offsetof(World, endpointState) == 48);
static_assert(offsetof(World, doors) == 49);
static_assert(offsetof(World, players) == 114);

static_assert(sizeof(ChatPacket) == 164);
static_assert(offsetof(ChatPacket, token) == 8);
static_assert(offsetof(ChatPacket, chatSequence) == 16);
static_assert(offsetof(ChatPacket, text) == 20);

static_assert(sizeof(AckPacket) == 20);
static_assert(offsetof(AckPacket, token) == 8);
static_assert(offsetof(AckPacket, chatSequence) == 16);

static_assert(sizeof(ChatLine) == 172);
static_assert(offsetof(ChatLine, sequence) == 0);
static_assert(offsetof(ChatLine, name) == 4);
static_assert(offsetof(ChatLine, text) == 28);

static_assert(sizeof(ChatLogPacket) == 880);
static_assert(offsetof(ChatLogPacket, token) == 8);
static_assert(offsetof(ChatLogPacket, chatSequence) == 16);
static_assert(offsetof(ChatLogPacket, lines) == 20);

static_assert(sizeof(StartPacket) == 19);
static_assert(offsetof(StartPacket, token) == 8);
static_assert(offsetof(StartPacket, map) == 16);
static_assert(offsetof(StartPacket, storyMode) == 17);
static_assert(offsetof(StartPacket, friendlyFire) == 18);

static_assert(sizeof(FriendlyFirePacket) == 21);
static_assert(offsetof(FriendlyFirePacket, token) == 8);
static_assert(offsetof(FriendlyFirePacket, friendlyFireSequence) == 16);
static_assert(offsetof(FriendlyFirePacket, friendlyFire) == 20);

// 24 + 8 * 4 = 56 for the ids; then arrived (4 bytes), nextMap and atExit end the record at 62.
static_assert(sizeof(RendezvousReportPacket) == 62);
static_assert(offsetof(RendezvousReportPacket, token) == 8);
static_assert(offsetof(RendezvousReportPacket, mapRevision) == 16);
static_assert(offsetof(RendezvousReportPacket, stateSequence) == 20);
static_assert(offsetof(RendezvousReportPacket, players) == 24);
static_assert(offsetof(RendezvousReportPacket, arrived) == 56);
static_assert(offsetof(RendezvousReportPacket, nextMap) == 60);
static_assert(offsetof(RendezvousReportPacket, atExit) == 61);

static_assert(sizeof(RendezvousPacket) == 63);
static_assert(offsetof(RendezvousPacket, token) == 8);
static_assert(offsetof(RendezvousPacket, mapRevision) == 16);
static_assert(offsetof(RendezvousPacket, committed) == 20);
static_assert(offsetof(RendezvousPacket, commitTime) == 24);
static_assert(offsetof(RendezvousPacket, players) == 28);
static_assert(offsetof(RendezvousPacket, nextMap) == 60);
static_assert(offsetof(RendezvousPacket, gathered) == 61);
static_assert(offsetof(RendezvousPacket, participants) == 62);

// 32 + 965 for the Rig (5 + 60 * 16) = 997.
static_assert(sizeof(RigPacket) == 997);
static_assert(offsetof(RigPacket, token) == 8);
static_assert(offsetof(RigPacket, stateSequence) == 16);
static_assert(offsetof(RigPacket, senderId) == 20);
static_assert(offsetof(RigPacket, arrivalTime) == 24);
static_assert(offsetof(RigPacket, mapRevision) == 28);
static_assert(offsetof(RigPacket, rig) == 32);

// 33 + 10 * 20 = 233.
static_assert(sizeof(PropsPacket) == 233);
static_assert(offsetof(PropsPacket, token) == 8);
static_assert(offsetof(PropsPacket, sequence) == 16);
static_assert(offsetof(PropsPacket, mapRevision) == 20);
static_assert(offsetof(PropsPacket, propRevision) == 24);
static_assert(offsetof(PropsPacket, propOwner) == 28);
static_assert(offsetof(PropsPacket, propState) == 32);
static_assert(offsetof(PropsPacket, swings) == 33);

// 33 + 32 * 34 = 1121.
static_assert(sizeof(HuntersPacket) == 1121);
static_assert(offsetof(HuntersPacket, token) == 8);
static_assert(offsetof(HuntersPacket, stateSequence) == 16);
static_assert(offsetof(HuntersPacket, senderId) == 20);
static_assert(offsetof(HuntersPacket, arrivalTime) == 24);
static_assert(offsetof(HuntersPacket, mapRevision) == 28);
static_assert(offsetof(HuntersPacket, group) == 32);
static_assert(offsetof(HuntersPacket, hunters) == 33);

// 68 + 965 = 1033.
static_assert(sizeof(HunterRigPacket) == 1033);
static_assert(offsetof(HunterRigPacket, token) == 8);
static_assert(offsetof(HunterRigPacket, stateSequence) == 16);
static_assert(offsetof(HunterRigPacket, senderId) == 20);
static_assert(offsetof(HunterRigPacket, arrivalTime) == 24);
static_assert(offsetof(HunterRigPacket, mapRevision) == 28);
static_assert(offsetof(HunterRigPacket, hunter) == 32);
static_assert(offsetof(HunterRigPacket, mode) == 33);
static_assert(offsetof(HunterRigPacket, hunterState) == 34);
static_assert(offsetof(HunterRigPacket, rig) == 68);

static_assert(sizeof(ActionsPacket) == 1148);
static_assert(offsetof(ActionsPacket, token) == 8);
static_assert(offsetof(ActionsPacket, stateSequence) == 16);
static_assert(offsetof(ActionsPacket, senderId) == 20);
static_assert(offsetof(ActionsPacket, mapRevision) == 24);
static_assert(offsetof(ActionsPacket, actions) == 28);

// 29 + 10 * 96 = 989.
static_assert(sizeof(HunterIdentityPacket) == 989);
static_assert(offsetof(HunterIdentityPacket, token) == 8);
static_assert(offsetof(HunterIdentityPacket, stateSequence) == 16);
static_assert(offsetof(HunterIdentityPacket, hostId) == 20);
static_assert(offsetof(HunterIdentityPacket, mapRevision) == 24);
static_assert(offsetof(HunterIdentityPacket, group) == 28);
static_assert(offsetof(HunterIdentityPacket, entries) == 29);

// 25 + 12 * 84 = 1033.
static_assert(sizeof(WorldObjectBatch) == 1033);
static_assert(offsetof(WorldObjectBatch, token) == 8);
static_assert(offsetof(WorldObjectBatch, sequence) == 16);
static_assert(offsetof(WorldObjectBatch, mapRevision) == 20);
static_assert(offsetof(WorldObjectBatch, batch) == 24);
static_assert(offsetof(WorldObjectBatch, objects) == 25);

static_assert(sizeof(PacketEntityInteract) == 101);
static_assert(offsetof(PacketEntityInteract, token) == 8);
static_assert(offsetof(PacketEntityInteract, mapRevision) == 16);
static_assert(offsetof(PacketEntityInteract, stateSequence) == 20);
static_assert(offsetof(PacketEntityInteract, nameHash) == 24);
static_assert(offsetof(PacketEntityInteract, name) == 32);
static_assert(offsetof(PacketEntityInteract, revision) == 96);
static_assert(offsetof(PacketEntityInteract, requestedState) == 100);

static_assert(sizeof(PacketCheckpointReached) == 60);
static_assert(offsetof(PacketCheckpointReached, token) == 8);
static_assert(offsetof(PacketCheckpointReached, mapRevision) == 16);
static_assert(offsetof(PacketCheckpointReached, checkpointSequence) == 20);
static_assert(offsetof(PacketCheckpointReached, checkpointId) == 24);
static_assert(offsetof(PacketCheckpointReached, position) == 32);
static_assert(offsetof(PacketCheckpointReached, rotation) == 44);

// Every kind's catalogue length is the size of the record that carries it.
template <class P>
constexpr bool hasKindLength(uint16_t kind) {
    // packetLength must be constexpr for the static_asserts below to compile; each one compares it
    // with a record size, so a catalogue or layout change that disagrees stops the build.
    return packetLength(kind) == sizeof(P);
}
// Kinds that share a record are each checked: 4, 8 and 34; 5 and 7; and every up/down pair.
static_assert(hasKindLength<DiscoverPacket>(kDiscover));
static_assert(hasKindLength<RoomInfoPacket>(kRoomInfo));
static_assert(hasKindLength<HelloPacket>(kHello));
static_assert(hasKindLength<WelcomePacket>(kWelcome) && hasKindLength<WelcomePacket>(kRoomFull) &&
              hasKindLength<WelcomePacket>(kHostCodeRefused));
static_assert(hasKindLength<StatePacket>(kState) && hasKindLength<StatePacket>(kLeave));
static_assert(hasKindLength<World>(kWorld));
static_assert(hasKindLength<ChatPacket>(kChat));
static_assert(hasKindLength<ChatLogPacket>(kChatLog));
static_assert(hasKindLength<AckPacket>(kAck));
static_assert(hasKindLength<StartPacket>(kStart));
static_assert(hasKindLength<RigPacket>(kRigUp) && hasKindLength<RigPacket>(kRigDown));
static_assert(hasKindLength<PropsPacket>(kPropsUp) && hasKindLength<PropsPacket>(kPropsDown));
static_assert(hasKindLength<HuntersPacket>(kHuntersUp) && hasKindLength<HuntersPacket>(kHuntersDown));
static_assert(hasKindLength<HunterRigPacket>(kHunterRigUp) && hasKindLength<HunterRigPacket>(kHunterRigDown));
static_assert(hasKindLength<ActionsPacket>(kActionsUp) && hasKindLength<ActionsPacket>(kActionsDown));
static_assert(hasKindLength<HunterIdentityPacket>(kIdentitiesUp) &&
              hasKindLength<HunterIdentityPacket>(kIdentitiesDown));
static_assert(hasKindLength<WorldObjectBatch>(kWorldObjectsUp) &&
              hasKindLength<WorldObjectBatch>(kWorldObjectsDown));
static_assert(hasKindLength<PacketEntityInteract>(kInteract));
static_assert(hasKindLength<PacketCheckpointReached>(kCheckpoint));
static_assert(hasKindLength<ChallengePacket>(kChallenge));
static_assert(hasKindLength<JoinProofPacket>(kJoinProof));
static_assert(hasKindLength<FriendlyFirePacket>(kFriendlyFire));
static_assert(hasKindLength<RendezvousReportPacket>(kRendezvousReport));
static_assert(hasKindLength<RendezvousPacket>(kRendezvous));

}  // namespace mp
