#pragma once
// The datagram header, the packet kinds and the fixed length of each kind.
#include <cstddef>
#include <cstdint>

namespace mp {

constexpr uint16_t protocolVersion = 23;
constexpr size_t maxDatagram = 1200;       // receive buffer on both sides
constexpr size_t longestPacket = 1148;
constexpr char packetMagic[4] = {'K', 'R', 'V', 'P'};
constexpr uint16_t defaultRoomPort = 27920;

enum PacketKind : uint16_t {
    kDiscover = 1,
    kRoomInfo = 2,
    kHello = 3,
    kWelcome = 4,
    kState = 5,
    kWorld = 6,
    kLeave = 7,
    kRoomFull = 8,
    kChat = 9,
    kChatLog = 10,
    kAck = 11,
    kStart = 12,
    kRigUp = 13,
    kRigDown = 14,
    kPropsUp = 15,
    kPropsDown = 16,
    kHuntersUp = 17,
    kHuntersDown = 18,
    kHunterRigUp = 19,
    kHunterRigDown = 20,
    kActionsUp = 21,
    kActionsDown = 22,
    kIdentitiesUp = 23,
    kIdentitiesDown = 24,
    kWorldObjectsUp = 25,
    kWorldObjectsDown = 26,
    kInteract = 29,
    kCheckpoint = 30,
    kChallenge = 32,
    kJoinProof = 33,
    kHostCodeRefused = 34,
    kFriendlyFire = 35,
    kRendezvousReport = 36,
    kRendezvous = 37,
};
constexpr uint16_t highestKind = kRendezvous;

#pragma pack(push, 1)
// Starts every packet.
struct Header {
    char magic[4];
    uint16_t version;
    uint16_t kind;
};
#pragma pack(pop)
static_assert(sizeof(Header) == 8);
static_assert(offsetof(Header, magic) == 0);
static_assert(offsetof(Header, version) == 4);
static_assert(offsetof(Header, kind) == 6);

namespace detail {
constexpr uint16_t kindLengths[highestKind + 1] = {
    0,                                   // 0: none
    16, 59, 40, 28, 190, 1018, 190, 28,  // 1..8
    164, 880, 20, 19,                    // 9..12
    997, 997, 233, 233, 1121, 1121,      // 13..18
    1033, 1033, 1148, 1148, 989, 989,    // 19..24
    1033, 1033, 0, 0, 101, 60,           // 25..30
    0, 32, 72, 28, 21, 62, 63,           // 31..37
};
}  // namespace detail

// The one datagram length of kind; 0 for unassigned kinds.
constexpr size_t packetLength(uint16_t kind) {
    return kind <= highestKind ? detail::kindLengths[kind] : 0;
}

// The kinds that may arrive in a datagram of one length (at most four share a length).
struct KindCandidates {
    uint8_t count;
    uint16_t kinds[4];
};

namespace detail {
struct CandidateTable {
    KindCandidates byLength[longestPacket + 1];
};
constexpr CandidateTable makeCandidateTable() {
    CandidateTable table{};
    for (uint16_t kind = 1; kind <= highestKind; ++kind) {
        const size_t length = kindLengths[kind];
        if (length == 0) continue;
        KindCandidates& entry = table.byLength[length];
        entry.kinds[entry.count++] = kind;
    }
    return table;
}
inline constexpr CandidateTable candidateTable = makeCandidateTable();
inline constexpr KindCandidates noCandidates{};
}  // namespace detail

// Candidate kinds for a datagram length; count 0 when no kind has that length.
constexpr const KindCandidates& candidateKinds(size_t length) {
    return length <= longestPacket ? detail::candidateTable.byLength[length] : detail::noCandidates;
}

static_assert(candidateKinds(28).count == 3);
static_assert(candidateKinds(1033).count == 4);
static_assert(candidateKinds(1148).count == 2 && candidateKinds(1148).kinds[0] == kActionsUp);
static_assert(candidateKinds(15).count == 0 && candidateKinds(5000).count == 0);

}  // namespace mp
